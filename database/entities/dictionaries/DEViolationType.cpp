// The violation kind entity.
#include "database/entities/dictionaries/DEViolationType.h"

TDEViolationType::TDEViolationType()
    : TDENamedDictionary("violation", "SELECT * FROM violation ORDER BY id", "вид нарушения", 50) {
  DictConfig.BrowseTitle = "Справочник видов нарушения";
  DictConfig.SelectTitle = "Выбор вида нарушения";
  // The kinds are fixed: the entity neither saves nor deletes, so the browser offers neither.
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = DictConfig.CanRemoveAll = false;
  EditConfig.Title = "Характер нарушения";
  EditConfig.PictureHeight = 110;
  Clear();
}
