// TDEBrand5
#pragma once

#include "database/entities/dictionaries/DENamedDictionary.h"

// Brand dictionary whose clear and load also tell registered listeners of the change.
class TDEBrand : public TDENamedDictionary {
 public:
  TDEBrand();

  // Both notify the brand's listeners.
  void Clear() override;
  bool Load(int id) override;
  bool Save() override;
  bool Delete(int id) override;
  std::unique_ptr<TDatabaseEntity> New() override;
};
