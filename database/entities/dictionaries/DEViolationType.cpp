// The violation kind entity.
#include "database/entities/dictionaries/DEViolationType.h"

TDEViolationType::TDEViolationType()
    : TDENamedDictionary("violation", "SELECT * FROM violation ORDER BY id", "вид нарушения", 50) {
  DictConfig.BrowseTitle = "Справочник видов нарушения";
  DictConfig.SelectTitle = "Выбор вида нарушения";
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = true;
  EditConfig.Title = "Характер нарушения";
  EditConfig.PictureHeight = 110;
  Clear();
}
