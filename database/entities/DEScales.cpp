// The scales verification journal entry.
#include "database/entities/DEScales.h"

#include "core/StringTools.h"
#include "database/DBCursor.h"

namespace {

// An entry counts as used when any of a condition's three scales columns points at it.
constexpr const char* UsageCountSql =
    "SELECT count(*) AS cnt FROM condition WHERE scales = :id OR scales1 = :id OR scales2 = :id";

}  // namespace

TDEScales::TDEScales() {
  // A maxLength of 0 skips the cast to a text row, which is how the date row is added.
  auto add = [this](TEditParam& row, const char* caption, int maxLength) {
    row.Caption = caption;
    row.Required = true;
    if (maxLength) static_cast<TEditParamText&>(row).MaxLength = maxLength;
    EditConfig.Rows.push_back(&row);
  };
  add(Name, "наименование модели", 50);
  add(SerialNumber, "заводской номер", 20);
  add(Certificate, "№ свидетельства о поверке", 20);
  add(CalibrationDate, "дата поверки", 0);
  EditConfig.Title = "Данные поверки весов";
  EditConfig.PictureHeight = 70;
  DictConfig.BrowseTitle = "Журнал поверки весов";
  DictConfig.SelectTitle = "Выбор оборудования";
  DictConfig.SearchHint = "поиск по номеру весов";
  DictConfig.KeyField = "id";
  DictConfig.SearchField = "sn";
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = true;
  DictConfig.AddColumn("name", "наименование", 1, 1);
  DictConfig.AddColumn("sn", "заводской номер весов", 1, 1);
  DictConfig.AddColumn("calibr_date", "дата поверки", 1, 1);
  DictConfig.AddColumn("calibr_certif", "№ свидетельства", 1, 1);
  Clear();
}

void TDEScales::Clear() {
  TDatabaseEntity::Clear();
  Name.Clear();
  SerialNumber.Clear();
  Certificate.Clear();
  CalibrationDate.Clear();
}

bool TDEScales::Load(int id) {
  // A failed load sets Id to 0, so callers can test the Id.
  if (LoadRecord(FTable, id)) return true;
  Id = 0;
  return false;
}

bool TDEScales::Save() {
  TDBCursor cursor(GetDatabase());
  // Looks only at listed entries, and excludes the entry itself so a resave does not clash with
  // its own row.
  cursor.Prepare("SELECT count(*) AS cnt FROM scales WHERE sn = :sn AND id <> :id AND hidden = 0");
  cursor.BindParam("sn", SerialNumber);
  cursor.BindId("id", Id);
  if (cursor.Select() && cursor.FieldInt("cnt") >= 1) return Refuse("заводской номер не уникален");
  SaveVersioned(FTable, UsageCountSql);
  return true;
}

bool TDEScales::Delete(int id) { return DeleteOrHide(FTable, UsageCountSql, id); }

void TDEScales::OpenList(TDBCursor& cursor) {
  cursor.Prepare("SELECT * FROM scales WHERE hidden = 0 ORDER BY sn, calibr_date");
  cursor.Select();
}

std::string TDEScales::GetText() {
  if (IsNull) return {};
  std::string text = "весы ";
  if (!Name.IsNull) text += Name.Value + " ";
  text += "з/н " + SerialNumber.Value + " ";
  if (CalibrationDate.IsNull) return text + "(нет данных о поверке)";
  return text + "поверены " + FormatDateTime("dd.mm.yyyy", CalibrationDate.Value) + " св. № " + Certificate.Value;
}

// An empty serial unbinds: the result is false when the entry was already null, true when it was
// cleared.
bool TDEScales::BindSerial(const std::string& serial) {
  if (serial.empty()) {
    if (IsNull) return false;
    Clear();
    return true;
  }
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("SELECT * FROM scales WHERE sn = :sn AND hidden = 0");
  cursor.BindText("sn", serial);
  const bool listed = cursor.Select();
  // Counts as unchanged only when the trimmed own serial matches and the listed row has the same
  // Id; otherwise the entry is reloaded.
  if (!IsNull && std::string(StringTools::Trim(SerialNumber.Value)) == serial && listed &&
      cursor.FieldInt("id") == Id)
    return false;  // already bound
  Clear();
  if (listed) {
    // Every column of FTable is copied from the found row into its edit row.
    for (const TEntityColumn& c : FTable.Columns) cursor.GetParam(c.Name, *c.Row);
    Id = cursor.FieldInt("id");
    IsNull = false;
  } else {
    SerialNumber.SetValue(serial);
    Save();  // cannot clash: no listed entry has this serial
  }
  // True when an entry was found, or was saved and got an Id.
  return Id != 0;
}

bool TDEScales::IsComplete() const {
  return !IsNull && !Name.IsNull && !SerialNumber.IsNull && !Certificate.IsNull && !CalibrationDate.IsNull;
}
