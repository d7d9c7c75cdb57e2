// The countries, keyed by their numeric ISO 3166 code; contractors link to one. Names and
// codes are both unique; contractors follow a country whose code is changed.
#pragma once

#include "database/entities/dictionaries/DECodedDictionary.h"

class TDECountry : public TDECodedDictionary {
 public:
  TDECountry();

  void OpenList(TDBCursor& cursor) override;
  std::string GetText() override;
  std::unique_ptr<TDatabaseEntity> New() override;
};
