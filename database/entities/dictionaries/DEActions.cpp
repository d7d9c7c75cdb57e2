// The measures-taken entity. Its browser offers no add, edit or delete.
#include "database/entities/dictionaries/DEActions.h"

#include "database/DBCursor.h"

// Browse and select titles and one name column are set, but none of the CanAdd, CanEdit or
// CanDelete flags are, unlike the other named dictionaries here.
TDEActions::TDEActions() : TDENamedDictionary("actions", "SELECT * FROM actions ORDER BY name", "текст", 50) {
  DictConfig.BrowseTitle = "Варианты принятых мер";
  DictConfig.SelectTitle = "Выбор принятых мер";
  DictConfig.AddColumn("name", "принятые меры", 1, 1);
  EditConfig.Title = "Принятые меры";
  EditConfig.PictureHeight = 80;
  Clear();
}

// Counts other rows (id <> :id) with the same name and refuses on any match. Otherwise it UPDATEs
// the loaded record when Id is set, or INSERTs a new one when Id is 0.
bool TDEActions::Save() {
  TDBCursor count(GetDatabase());
  count.Prepare("SELECT count(*) as cnt FROM actions WHERE name = :name AND id <> :id");
  count.BindParam("name", Name);
  count.BindId("id", Id);
  if (count.Select() && count.FieldInt("cnt") > 0) return Refuse("наименование не уникально");
  TDBCursor write(GetDatabase());
  if (Id != 0) {
    write.Prepare("UPDATE actions SET name = :name WHERE id = :id");
    write.BindId("id", Id);
  } else {
    write.Prepare("INSERT INTO actions (name) VALUES (:name)");
  }
  write.BindParam("name", Name);
  const int changed = write.Exec();
  // Only a new record that was actually inserted takes the generated key; a failed insert leaves
  // Id at 0.
  if (Id == 0 && changed > 0) Id = write.LastInsertId();
  if (changed > 0) IsNull = false;
  // An UPDATE whose id no longer exists changes no rows, so the save reports false and IsNull
  // stays as it was.
  return changed > 0;
}

// Journal rows whose actions_id names this record block the delete with the message below.
bool TDEActions::Delete(int id) {
  return DeleteUnused(FTable, "SELECT count(*) as cnt FROM journal WHERE actions_id = :id",
                      "На данную запись ссылаются\nодна или несколько других записей.\nПредварительно нужно удалить их.",
                      id);
}

std::unique_ptr<TDatabaseEntity> TDEActions::New() { return std::make_unique<TDEActions>(); }
