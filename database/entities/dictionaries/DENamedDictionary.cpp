// The one-name dictionaries' shared rows and reads.
#include "database/entities/dictionaries/DENamedDictionary.h"

#include "database/DBCursor.h"

// FListSql keeps the pointer, not a copy, so the list text must outlive the entity; each caller
// passes a string literal.
TDENamedDictionary::TDENamedDictionary(const char* table, const char* listSql, const char* caption, int maxLength)
    : FTable{table, {{"name", &Name}}, false}, FListSql(listSql) {
  Name.Caption = caption;
  Name.MaxLength = maxLength;
  Name.Required = true;
  DictConfig.KeyField = "id";
  DictConfig.SearchField = "name";
  CurrentEditList = &EditConfig.Rows;
  CurrentEditList->push_back(&Name);
}

void TDENamedDictionary::Clear() {
  TDatabaseEntity::Clear();
  Name.Clear();
}

void TDENamedDictionary::SetSearchText(const std::string& text) { Name.SetValue(text); }

bool TDENamedDictionary::Load(int id) {
  // A failed read forces Id to 0, and the result follows Id.
  if (!LoadRecord(FTable, id)) Id = 0;
  return Id != 0;
}

// Runs the list query given to the constructor unchanged.
void TDENamedDictionary::OpenList(TDBCursor& cursor) { cursor.OpenSql(FListSql); }
