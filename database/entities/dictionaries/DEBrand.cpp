// The vehicle brand entity.
#include "database/entities/dictionaries/DEBrand.h"

#include "database/DBCursor.h"

TDEBrand::TDEBrand() : TDENamedDictionary("brand", "SELECT * FROM brand ORDER BY name", "наименование", 50) {
  DictConfig.BrowseTitle = "Справочник марок";
  DictConfig.SelectTitle = "Выбор марки";
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = true;
  DictConfig.AddColumn("name", "наименование", 1, 1);
  EditConfig.Title = "Марка";
  Clear();
}

// Listeners are told after the base clear, so they see the empty name and Id.
void TDEBrand::Clear() {
  TDENamedDictionary::Clear();
  NotifyListeners();
}

// A miss clears the entity, which also notifies, and returns false. A hit reads the name, takes
// the id and notifies, so each outcome reaches the listeners once.
bool TDEBrand::Load(int id) {
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("SELECT * FROM brand WHERE id = :id");
  cursor.BindId("id", id);
  if (!cursor.Select()) {
    Clear();
    return false;
  }
  cursor.GetParam("name", Name);
  Id = id;
  IsNull = false;
  NotifyListeners();  // the vehicle model's editor follows its brand row
  return Id != 0;
}

bool TDEBrand::Save() {
  return SaveUniqueName(FTable, "SELECT count(*) as cnt FROM brand WHERE name = :name AND id <> :id", Name,
                        "наименование не уникально");
}

// No usage query runs before the row goes, unlike the inspectors or measures; the result is true
// when at least one row was deleted.
bool TDEBrand::Delete(int id) { return DeleteRecord(FTable, id) > 0; }

std::unique_ptr<TDatabaseEntity> TDEBrand::New() { return std::make_unique<TDEBrand>(); }
