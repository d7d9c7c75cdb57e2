// Stand-in link to a named record of a dictionary table.
#include "database/entities/NamedLink.h"

TNamedLink::TNamedLink(std::string table) : FTable{std::move(table), {{"name", &Name}}, false} { Clear(); }

void TNamedLink::Clear() {
  TDatabaseEntity::Clear();
  Name.Clear();
}

bool TNamedLink::Load(int id) {
  if (LoadRecord(FTable, id)) return true;
  Id = 0;
  return false;
}
