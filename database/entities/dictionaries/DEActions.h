// TDEActions5
#pragma once

#include "database/entities/dictionaries/DENamedDictionary.h"

// Measures-taken dictionary: one unique name, kept while journal records refer to it.
class TDEActions : public TDENamedDictionary {
 public:
  TDEActions();

  bool Save() override;
  bool Delete(int id) override;
  std::unique_ptr<TDatabaseEntity> New() override;
};
