// The coded dictionaries' shared load, save with renumbering, and delete.
#include "database/entities/dictionaries/DECodedDictionary.h"

#include <cmath>

#include "database/DBCursor.h"
#include "database/Transaction.h"

TDECodedDictionary::TDECodedDictionary(const TCodedTable& table) : FTable(table) {}

void TDECodedDictionary::Clear() {
  TDatabaseEntity::Clear();
  Name.Clear();
  Code.Clear();
}

bool TDECodedDictionary::Load(int id) {
  TDBCursor cursor(GetDatabase());
  cursor.Prepare(FTable.LoadSql);
  cursor.BindId(std::string_view(FTable.LoadSql).find(":ID") != std::string_view::npos ? "ID" : "id", id);
  if (!cursor.Select()) return false;
  cursor.GetParam("name", Name);
  Code.SetValue(id);
  Id = id;
  IsNull = false;
  return true;
}

bool TDECodedDictionary::Save() {
  const int code = static_cast<int>(std::trunc(Code.Value));
  TDBCursor clash(GetDatabase());
  clash.Prepare(FTable.ClashSql);
  clash.BindId("id", code);
  clash.BindId("cid", Id);
  if (std::string_view(FTable.ClashSql).find(":name") != std::string_view::npos) clash.BindParam("name", Name);
  if (clash.Select() && clash.FieldInt("cnt") > 0) return Refuse(FTable.ClashRefusal);
  // The contractors move with the key only when the key itself moves: a write that finds no
  // row (the record went meanwhile) takes the renumbering back and leaves the entity as it was.
  TTransaction transaction(*GetDatabase());
  if (Id != 0 && code != Id) {
    TDBCursor renumber(GetDatabase());
    renumber.Prepare(FTable.RenumberSql);
    renumber.BindId("id", code);
    renumber.BindId("FID", Id);
    renumber.Exec();
  }
  TDBCursor write(GetDatabase());
  write.Prepare(Id != 0 ? FTable.UpdateSql : FTable.InsertSql);
  write.BindParam("name", Name);
  write.BindId("id", code);
  if (Id != 0) write.BindId("cid", Id);
  const int changed = write.Exec();
  if (FTable.NeedsOneRowChanged && changed != 1) return false;
  transaction.Commit();
  Id = code;
  IsNull = false;
  return true;
}

bool TDECodedDictionary::Delete(int id) {
  if (CountById(FTable.UsageSql, id) > 0) return Refuse(FTable.UsageRefusal);
  TDBCursor cursor(GetDatabase());
  cursor.Prepare(FTable.DeleteSql);
  cursor.BindId("id", id);
  cursor.Exec();
  return true;
}
