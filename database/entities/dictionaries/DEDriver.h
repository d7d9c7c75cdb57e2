// The drivers of weighed vehicles. A driver that journal records use is never changed in
// place: an edit hides the old row and stores a new one. A save whose seven fields equal a
// stored, fully filled record reuses that record (and lists it again when it was hidden).
#pragma once

#include "database/entities/DatabaseEntity.h"

class TDEDriver : public TDatabaseEntity {
 public:
  TDEDriver();

  void Clear() override;
  void SetSearchText(const std::string& text) override { Name.SetValue(text); }
  bool Load(int id) override;
  // Never refused.
  bool Save() override;
  bool Delete(int id) override;
  void OpenList(TDBCursor& cursor) override;
  std::string GetText() override { return IsNull ? std::string() : Name.Value; }
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TDEDriver>(); }

  TEditParamText Name;
  TEditParamText License;
  TEditParamText Address;
  TEditParamText Passport;
  TEditParamDate Birthday;  // kept with the record, not shown in the editor
  TEditParamText Phone;     // likewise
  TEditParamText Job;       // likewise

 private:
  TEntityTable FTable;
};
