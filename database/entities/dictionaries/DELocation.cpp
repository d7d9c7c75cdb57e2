// The post location entity.
#include "database/entities/dictionaries/DELocation.h"

#include "database/DBCursor.h"

// Names may be up to 150 characters, longer than the other named dictionaries allow.
TDELocation::TDELocation() : TDENamedDictionary("location", "SELECT * FROM location ORDER BY name", "наименование", 150) {
  DictConfig.BrowseTitle = "Пункты дислокации ";
  DictConfig.SelectTitle = "Выбор дислокации";
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = true;
  DictConfig.AddColumn("name", "дислокация", 1, 1);
  EditConfig.Title = "Дислокация";
  Clear();
}

bool TDELocation::Save() {
  return SaveUniqueName(FTable, "SELECT count(*) AS cnt FROM location WHERE name = :name AND id <> :id", Name,
                        "наименование не уникально");
}

// Usage is checked in the condition table's location column, not the journal; any row there blocks
// the delete.
bool TDELocation::Delete(int id) {
  return DeleteUnused(FTable, "SELECT count(*) AS cnt FROM condition WHERE location = :id", "Запись используется.", id);
}

std::unique_ptr<TDatabaseEntity> TDELocation::New() { return std::make_unique<TDELocation>(); }
