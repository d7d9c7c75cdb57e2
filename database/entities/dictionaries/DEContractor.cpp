// The contractor entity with its embedded country and region.
#include "database/entities/dictionaries/DEContractor.h"

#include "database/DBCursor.h"

namespace {

// Covers all three roles a journal record gives a contractor, so any one of them keeps the
// contractor from being changed in place or deleted.
const char* const UsageSql =
    "SELECT count(*) as cnt FROM journal WHERE owner_id = :id OR freighter_id = :id OR consignee_id = :id";

}  // namespace

// The region and country columns map to the embedded TDERegion and TDECountry entities rather than
// to plain value rows.
TDEContractor::TDEContractor()
    : FTable{"contractor",
             {{"person", &Person}, {"name", &Name}, {"address", &Address}, {"phone", &Phone}, {"inn", &Inn},
              {"region", &Region}, {"country", &Country}, {"comments", &Comment}}} {
  Person.Caption = "тип";
  Person.AddItem("юридическое лицо", 1);
  Person.AddItem("физическое лицо", 2);
  Name.Caption = "наименование / ФИО";
  Name.Required = true;
  Name.MaxLength = 100;
  Address.Caption = "адрес";
  Address.MaxLength = 150;
  Phone.Caption = "телефон";
  Phone.MaxLength = 20;
  Inn.Caption = "ИНН";
  Inn.MaxLength = 15;
  Country.Caption = "страна";
  Region.Caption = "код субъекта";
  DictConfig.BrowseTitle = "Справочник контрагентов";
  DictConfig.SelectTitle = "Выбор контрагента";
  DictConfig.KeyField = "id";
  DictConfig.SearchField = "name";
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = true;
  DictConfig.AddColumn("name", "наименование", 1, 1);
  EditConfig.Title = "Контрагент";
  // Comment is left out of the editor rows, and the country row comes before the region.
  CurrentEditList = &EditConfig.Rows;
  for (TEditParam* row : {static_cast<TEditParam*>(&Person), static_cast<TEditParam*>(&Name),
                          static_cast<TEditParam*>(&Address), static_cast<TEditParam*>(&Phone),
                          static_cast<TEditParam*>(&Inn), static_cast<TEditParam*>(&Country),
                          static_cast<TEditParam*>(&Region)})
    CurrentEditList->push_back(row);
  Clear();
}

// Person and Comment are not cleared here, only the four text rows and the embedded entities.
void TDEContractor::Clear() {
  TDatabaseEntity::Clear();
  for (TEditParamText* row : {&Name, &Address, &Phone, &Inn}) row->Clear();
  Country.Clear();  // a cleared contractor never keeps another's country
  // The default country is loaded only when a database is set; without one the country stays
  // cleared.
  if (GetDatabase()) Country.Load(DefaultCountryCode);
  Region.Clear();
}

// The embedded country and region get the same database, so their own loads, including the default
// country in Clear, read from it.
void TDEContractor::SetDatabase(CppSQLite3DB* database) {
  TDatabaseEntity::SetDatabase(database);
  Country.SetDatabase(database);
  Region.SetDatabase(database);
}

bool TDEContractor::Load(int id) {
  // A failed read forces Id to 0, so the result is false whatever LoadRecord left behind.
  if (!LoadRecord(FTable, id)) Id = 0;
  return Id != 0;
}

// Only listed rows (hidden = 0) other than this one count as clashes, so a hidden old version with
// the same name never blocks a save. Once the name passes, the result is true; what SaveVersioned
// returns is not looked at.
bool TDEContractor::Save() {
  TDBCursor clash(GetDatabase());
  clash.Prepare("SELECT count(*) AS cnt FROM contractor WHERE hidden = 0 AND name = :name AND id <> :id");
  clash.BindParam("name", Name);
  clash.BindId("id", Id);
  if (clash.Select() && clash.FieldInt("cnt") >= 1) return Refuse("наименование / ФИО не уникально");
  SaveVersioned(FTable, UsageSql);
  return true;
}

bool TDEContractor::Delete(int id) { return DeleteOrHide(FTable, UsageSql, id); }

void TDEContractor::OpenList(TDBCursor& cursor) {
  cursor.OpenSql("SELECT * FROM contractor WHERE hidden = 0 ORDER BY name");
}

// Parts join with ", ". The tagged parts put their prefix only after earlier text: name "Vostok"
// with INN "7700" and nothing else gives "Vostok, ИНН 7700", while an INN alone gives just "7700".
std::string TDEContractor::GetDetails() {
  if (IsNull) return {};
  std::string text;
  auto add = [&text](const std::string& part) {
    if (!text.empty()) text += ", ";
    text += part;
  };
  auto addTagged = [&text](const char* prefix, const std::string& part) {
    if (!text.empty()) text += prefix;
    text += part;
  };
  if (!Name.IsNull) add(Name.Value);
  if (!Address.IsNull) add(Address.Value);
  if (!Country.IsNull) add(Country.Name.Value);
  if (!Region.IsNull) add(Region.Name.Value);
  if (!Inn.IsNull) addTagged(", ИНН ", Inn.Value);
  if (!Phone.IsNull) addTagged(", тел. ", Phone.Value);
  // Tested by emptiness rather than IsNull, so an empty comment adds nothing.
  if (!Comment.Value.empty()) add(Comment.Value);
  return text;
}
