// The inspector entity.
#include "database/entities/dictionaries/DEAssistant.h"

#include "database/DBCursor.h"

// Key and search fields are set in upper case, replacing the lower-case "id" and "name" the base
// constructor sets.
TDEAssistant::TDEAssistant() : TDENamedDictionary("assistant", "SELECT * FROM assistant ORDER BY name", "Ф.И.О.", 100) {
  DictConfig.BrowseTitle = "Журнал сотрудников";
  DictConfig.SelectTitle = "Выбор сотрудника";
  DictConfig.KeyField = "ID";
  DictConfig.SearchField = "NAME";
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = true;
  DictConfig.AddColumn("name", "Ф.И.О.", 1, 1);
  EditConfig.Title = "Сотрудник";
  Clear();
}

bool TDEAssistant::Save() {
  return SaveUniqueName(FTable, "SELECT count(*) as cnt FROM assistant WHERE name = :name AND id <> :id", Name,
                        "Ф.И.О. сотрудника не уникально");
}

// An inspector counts as used when a journal record names it in either of its two inspector
// columns. Either one blocks the delete, so a record with assistant2_id equal to the id is enough.
bool TDEAssistant::Delete(int id) {
  return DeleteUnused(FTable, "SELECT count(*) AS cnt FROM journal WHERE assistant_id = :id OR assistant2_id = :id",
                      "На запись ссылаются\nодна или несколько записей журнала.\nПредварительно нужно удалить их.", id);
}

std::unique_ptr<TDatabaseEntity> TDEAssistant::New() { return std::make_unique<TDEAssistant>(); }
