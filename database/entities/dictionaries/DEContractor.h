// The organisations and persons on a journal record (owner, freighter, consignee), with
// address, phone, taxpayer number, country and region. A contractor that journal records use
// is kept: an edit hides the old row and stores a new one, a delete hides it. Listed names
// are unique.
#pragma once

#include "database/entities/DatabaseEntity.h"
#include "database/entities/dictionaries/DECountry.h"
#include "database/entities/dictionaries/DERegion.h"

class TDEContractor : public TDatabaseEntity {
 public:
  static constexpr int DefaultCountryCode = 643;

  TDEContractor();

  // Also presets the country (DefaultCountryCode) and empties the region.
  void Clear() override;
  void SetDatabase(CppSQLite3DB* database) override;
  void SetSearchText(const std::string& text) override { Name.SetValue(text); }
  bool Load(int id) override;
  bool Save() override;
  bool Delete(int id) override;
  void OpenList(TDBCursor& cursor) override;
  std::string GetText() override { return IsNull ? std::string() : Name.Value; }
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TDEContractor>(); }
  // One line for documents: name, address, country, region, ", ИНН " number, ", тел. " phone
  // and the comment, each only when set.
  std::string GetDetails();

  TEditParamList Person;
  TEditParamText Name;
  TEditParamText Address;
  TEditParamText Phone;
  TEditParamText Inn;
  TDECountry Country;
  TDERegion Region;
  TEditParamText Comment;  // stored with the record, not shown in the editor

 private:
  TEntityTable FTable;
};
