// The law article entity.
#include "database/entities/dictionaries/DELaw.h"

#include "database/DBCursor.h"

// Part is required with a range of 0 to 9999. No CanAdd, CanEdit or CanDelete flag and no editor
// title are set.
TDELaw::TDELaw() {
  Name.Caption = "наименование";
  Name.MaxLength = 50;
  Name.Required = true;
  Section.Caption = "статья";
  Section.MaxLength = 10;
  Section.Required = true;
  Hint.Caption = "подсказка";
  Hint.MaxLength = 50;
  Part.Caption = "часть";
  Part.Min = 0;
  Part.Max = 9999;
  Part.Digits = 0;
  Part.Precision = 4;
  Part.Required = true;
  DictConfig.BrowseTitle = "Законодательная база";
  DictConfig.SelectTitle = "Выбор статьи";
  DictConfig.KeyField = "id";
  DictConfig.SearchField = "name";
  DictConfig.AddColumn("name", "закон", 1, 1);
  CurrentEditList = &EditConfig.Rows;
  for (TEditParam* row : {static_cast<TEditParam*>(&Name), static_cast<TEditParam*>(&Section),
                          static_cast<TEditParam*>(&Hint), static_cast<TEditParam*>(&Part)})
    CurrentEditList->push_back(row);
  Clear();
}

// The text rows are set to empty strings through SetValue rather than cleared. Part is cleared and
// then given 0, so it holds a number.
void TDELaw::Clear() {
  TDatabaseEntity::Clear();
  for (TEditParamText* row : {&Name, &Section, &Hint}) row->SetValue("");
  Part.Clear();
  Part.SetValue(0);
}

// A failed read forces Id to 0, so the result is false.
bool TDELaw::Load(int id) {
  if (!LoadRecord(FTable, id)) Id = 0;
  return Id != 0;
}

// Lists every law row by name; this table has no hidden filter.
void TDELaw::OpenList(TDBCursor& cursor) { cursor.OpenSql("SELECT * FROM law ORDER BY name"); }
