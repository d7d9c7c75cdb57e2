// TDEAssistant5
#pragma once

#include "database/entities/dictionaries/DENamedDictionary.h"

// Inspectors dictionary: unique full names, kept while any journal record names them.
class TDEAssistant : public TDENamedDictionary {
 public:
  TDEAssistant();

  bool Save() override;
  bool Delete(int id) override;
  std::unique_ptr<TDatabaseEntity> New() override;
};
