// The cargo entity: its rows, list query and the versioned save of the shared rules.
#include "database/entities/dictionaries/DECargo.h"

#include "database/DBCursor.h"

namespace {

// Shared by Save and Delete: a cargo named by any journal record is versioned on edit and hidden
// on delete rather than changed or removed.
const char* const UsageSql = "SELECT count(*) as cnt FROM journal WHERE cargo_id = :id";

// Gives each size row the same bounds, 0 to 999999, with its own caption.
void SetUpSize(TEditParamNum& row, const char* caption) {
  row.Caption = caption;
  row.Min = 0;
  row.Max = 999999;
  row.Digits = 0;
  row.Precision = 6;
}

}  // namespace

TDECargo::TDECargo()
    : FTable{"cargo",
             {{"name", &Name}, {"kind", &Kind}, {"category", &Category}, {"weight", &Weight},
              {"gabarit_width", &Width}, {"gabarit_height", &Height}, {"gabarit_length", &Length}}} {
  Name.Caption = "наименование";
  Name.Required = true;
  Name.MaxLength = 60;
  Kind.Caption = "характер";
  // The stored kind codes are 1 to 3; OpenList turns them into text through the cargo_kind table.
  Kind.AddItem("делимый", 1);
  Kind.AddItem("неделимый", 2);
  Kind.AddItem("спецавтотранспорт", 3);
  Category.Caption = "категория";
  const char* const roman[] = {"I", "II", "III", "IV", "V"};
  // Code i + 1 gets the i-th numeral, so i = 0 stores 1 shown as "I" and i = 4 stores 5 shown as
  // "V".
  for (int i = 0; i < 5; ++i) Category.AddItem(roman[i], i + 1);
  SetUpSize(Weight, "вес, кг");
  Dimensions.Caption = "габариты";
  Dimensions.Expanded = true;
  SetUpSize(Width, "ширина, мм");
  SetUpSize(Height, "высота, мм");
  SetUpSize(Length, "длина, мм");

  ReadLinkMode("Cargo");
  Clear();

  DictConfig.BrowseTitle = "Справочник грузов";
  DictConfig.SelectTitle = "Выбор груза";
  DictConfig.KeyField = "id";
  DictConfig.SearchField = "name";
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = true;
  DictConfig.AddColumn("name", "наименование", 1, 1);
  // kind_str is not a cargo column; it is the alias OpenList's join produces.
  DictConfig.AddColumn("kind_str", "характер", 110, 0);
  DictConfig.AddColumn("category", "категория", 62, 0);
  EditConfig.Title = "Груз";

  // The top-level rows end with the Dimensions node. Width, height and length go into the node's
  // Children instead, so the editor shows them beneath "габариты" rather than beside the weight.
  CurrentEditList = &EditConfig.Rows;
  for (TEditParam* row : {static_cast<TEditParam*>(&Name), static_cast<TEditParam*>(&Kind),
                          static_cast<TEditParam*>(&Category), static_cast<TEditParam*>(&Weight),
                          static_cast<TEditParam*>(&Dimensions)})
    CurrentEditList->push_back(row);
  CurrentEditList = &Dimensions.Children;
  for (TEditParam* row : {&Width, &Height, &Length}) CurrentEditList->push_back(row);
}

void TDECargo::Clear() {
  TDatabaseEntity::Clear();
  // Dimensions is not cleared here; only the seven value rows that map to table columns are.
  for (TEditParam* row : {static_cast<TEditParam*>(&Name), static_cast<TEditParam*>(&Kind),
                          static_cast<TEditParam*>(&Category), static_cast<TEditParam*>(&Weight),
                          static_cast<TEditParam*>(&Height), static_cast<TEditParam*>(&Width),
                          static_cast<TEditParam*>(&Length)})
    row->Clear();
}

void TDECargo::SetSearchText(const std::string& text) { Name.SetValue(text); }

bool TDECargo::Load(int id) { return LoadRecord(FTable, id); }

bool TDECargo::Save() {
  SaveVersioned(FTable, UsageSql);  // names need not be unique: never refused
  return true;
}

// Uses the same usage query as Save, so the rule that keeps a cargo on edit also keeps it on
// delete.
bool TDECargo::Delete(int id) { return DeleteOrHide(FTable, UsageSql, id); }

// The outer join keeps a cargo whose kind has no cargo_kind row, with kind_str null. The hidden =
// 0 filter drops hidden cargoes and replaced versions.
void TDECargo::OpenList(TDBCursor& cursor) {
  cursor.OpenSql("SELECT c.*, ck.name AS kind_str FROM cargo c LEFT OUTER JOIN cargo_kind ck ON ck.id = c.kind "
                 "WHERE hidden = 0 ORDER BY name");
}

// Weight is kept in kilograms, so 8000 becomes ShortNumberText(8) followed by " т". A null weight
// leaves only the name.
std::string TDECargo::GetText() {
  std::string text = Name.Value;
  if (!Weight.IsNull) text += ", " + ShortNumberText(Weight.Value / 1000) + " т";
  return text;
}

std::unique_ptr<TDatabaseEntity> TDECargo::New() { return std::make_unique<TDECargo>(); }
