// The ids are read whole before the export starts, so that no read statement stays open while
// each record is loaded and the window processes its messages.
#include "journal/exports/SelectedRecords.h"

#include "database/DBCursor.h"

int SelectedRecordTotal(const std::string& countSql) {
  TDBCursor c;
  c.OpenSql(countSql);
  return c.Eof() ? 0 : c.FieldInt("total");
}

std::vector<int> SelectedRecordIds() {
  std::vector<int> ids;
  TDBCursor c;
  for (c.OpenSql("SELECT id FROM tmp_selected"); !c.Eof(); c.Next()) ids.push_back(c.FieldInt("id"));
  return ids;
}
