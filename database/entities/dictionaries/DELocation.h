// TDELocation5
#pragma once

#include "database/entities/dictionaries/DENamedDictionary.h"

// Post locations: unique names, kept while a condition row refers to them.
class TDELocation : public TDENamedDictionary {
 public:
  TDELocation();

  bool Save() override;
  bool Delete(int id) override;
  std::unique_ptr<TDatabaseEntity> New() override;
};
