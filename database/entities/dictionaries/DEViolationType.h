// The fixed list of violation kinds that a journal record can name: it only loads and lists.
#pragma once

#include "database/entities/dictionaries/DENamedDictionary.h"

class TDEViolationType : public TDENamedDictionary {
 public:
  TDEViolationType();

  bool Save() override { return false; }
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TDEViolationType>(); }
};
