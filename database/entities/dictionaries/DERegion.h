// The regions of the country, keyed by their numeric code; contractors link to one. A region
// shows as its code and name; contractors follow a region whose code is changed.
#pragma once

#include "database/entities/dictionaries/DECodedDictionary.h"

class TDERegion : public TDECodedDictionary {
 public:
  TDERegion();

  void OpenList(TDBCursor& cursor) override;
  // "77 Москва"; empty while null.
  std::string GetText() override;
  std::unique_ptr<TDatabaseEntity> New() override;
};
