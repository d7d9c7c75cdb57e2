// Base of the dictionaries keyed by an editable numeric code (regions, countries): a name and
// a code row, the code as the entity's Id, and a save that renumbers the contractors that
// point to the old code before the key itself changes.
#pragma once

#include "database/entities/DatabaseEntity.h"

class TDECodedDictionary : public TDatabaseEntity {
 public:
  void Clear() override;
  // Reads the name of the record with that code; the code row takes the code. A miss leaves
  // the entity unchanged.
  bool Load(int id) override;
  bool Save() override;
  bool Delete(int id) override;

  TEditParamText Name;
  TEditParamNum Code;

  // The statements and texts of one coded table.
  struct TCodedTable {
    const char* LoadSql;
    const char* ClashSql;        // :id the new code, :cid the current key, :name (the name and the code are unique)
    const char* ClashRefusal;
    const char* RenumberSql;     // :id the new code, :FID the old one
    const char* UpdateSql;       // :name, :id the new code, :cid the old one
    const char* InsertSql;       // :id, :name
    const char* UsageSql;        // :id
    const char* UsageRefusal;
    const char* DeleteSql;       // :id
    bool NeedsOneRowChanged;     // the save succeeds only when the write changed exactly one row
  };

 protected:
  explicit TDECodedDictionary(const TCodedTable& table);

 private:
  const TCodedTable& FTable;
};
