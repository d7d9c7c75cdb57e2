// The post condition.
#include "database/entities/DECondition.h"

#include "database/DBCursor.h"

TDECondition::TDECondition() {
  Location.Caption = "Дислокация";
  Location.Required = true;
  Location.LinkMode = 0;
  PostCode.Caption = "Код (номер) ПВК";
  PostCode.MaxLength = 50;
  PostCode.Required = true;
  EditConfig.Rows = {&Location, &PostCode};
  EditConfig.Title = "Пост весового контроля";
  EditConfig.PictureHeight = 80;
  Clear();
}

// PostCode is not reset here; Load reads it again from settings.
void TDECondition::Clear() {
  TDatabaseEntity::Clear();
  Scales.Clear();
  Scales1.Clear();
  Scales2.Clear();
  Location.Clear();
}

void TDECondition::SetDatabase(CppSQLite3DB* database) {
  // The four linked entities are given the same database, so their own queries run against it.
  TDatabaseEntity::SetDatabase(database);
  for (TDatabaseEntity* e : std::initializer_list<TDatabaseEntity*>{&Scales, &Scales1, &Scales2, &Location})
    e->SetDatabase(database);
}

bool TDECondition::Load(int id) {
  Clear();
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("SELECT * FROM condition WHERE id = :id");
  cursor.BindId("id", id);
  // Id and IsNull are set only when the condition row exists.
  if (cursor.Select()) {
    cursor.GetParam("scales", Scales);
    cursor.GetParam("scales1", Scales1);
    cursor.GetParam("scales2", Scales2);
    cursor.GetParam("location", Location);
    Id = id;
    IsNull = false;
  }
  TDBCursor settings(GetDatabase());
  settings.Prepare("SELECT * FROM settings");
  // The post code is read from the settings row even when no condition row was found.
  if (settings.Select()) settings.GetParam("rlk_code", PostCode);
  // Succeeds only when Id is nonzero, that is, when a row was found.
  return Id != 0;
}

bool TDECondition::Save() {
  TDBCursor cursor(GetDatabase());
  // A row the journal still uses is kept; either way a new row is inserted, so existing journal
  // records keep their old condition and Id becomes the new row.
  if (CountById("SELECT count(*) AS cnt FROM journal WHERE condition_id = :id", Id) == 0) {
    cursor.Prepare("DELETE FROM condition WHERE id = :id");  // no journal record needs the row
    cursor.BindId("id", Id);
    cursor.Exec();
  }
  cursor.Prepare("INSERT INTO condition (scales, scales1, scales2, location) VALUES (:scales, :scales1, :scales2, :location)");
  cursor.BindParam("scales", Scales);
  cursor.BindParam("scales1", Scales1);
  cursor.BindParam("scales2", Scales2);
  cursor.BindParam("location", Location);
  cursor.Exec();
  Id = cursor.LastInsertId();
  cursor.Prepare("SELECT count(*) AS cnt FROM settings");
  const bool hasRow = cursor.Select() && cursor.FieldInt("cnt") != 0;
  // Settings holds one row: it is updated when any row exists and inserted otherwise.
  cursor.Prepare(hasRow ? "UPDATE settings SET rlk_code = :rlk_code" : "INSERT INTO settings (rlk_code) VALUES (:rlk_code)");
  cursor.BindParam("rlk_code", PostCode);
  cursor.Exec();
  IsNull = false;
  return true;
}

bool TDECondition::IsScalesInfoComplete() const {
  // At least one of the two scales must be present, and each present one must be complete.
  if (Scales1.IsNull && Scales2.IsNull) return false;
  for (const TDEScales* s : {&Scales1, &Scales2})
    if (!s->IsNull && !s->IsComplete()) return false;
  return true;
}

bool TDECondition::UpdateScales() {
  const bool changed1 = Scales1.BindSerial(ReportedSerial1);
  const bool changed2 = Scales2.BindSerial(ReportedSerial2);  // both always run
  // A single Save covers a change to either scales.
  if (changed1 || changed2) Save();
  return changed1 || changed2;
}

bool TDECondition::SetConnectedScales(const std::string& scalesName, int serial1, int serial2) {
  ReportedName = scalesName;
  // A serial of 0 means none and becomes an empty string.
  ReportedSerial1 = serial1 != 0 ? std::to_string(serial1) : "";
  ReportedSerial2 = serial2 != 0 ? std::to_string(serial2) : "";
  // Equal serials collapse into one; for example, 5 and 5 give "5" and "". When both are 0 they
  // are both empty, and the next line puts the scales name in the first place.
  if (ReportedSerial1 == ReportedSerial2) ReportedSerial2.clear();
  if (ReportedSerial1.empty() && ReportedSerial2.empty()) ReportedSerial1 = ReportedName;
  return UpdateScales();
}

std::string TDECondition::GetScalesText() {
  std::string text;
  // Each present scales adds its text plus a newline; with neither present the result is empty.
  for (TDEScales* s : {&Scales1, &Scales2})
    if (!s->IsNull) text += s->GetText() + "\n";
  return text;
}
