// The road-norm table's look-ups.
#include "database/entities/RoadnormList.h"

#include <utility>

TRoadnormList Roadnorms;

TRoadnorm* TRoadnormList::Find(int code) {
  // This reuses the const overload's loop and returns the same first match.
  return const_cast<TRoadnorm*>(std::as_const(*this).Find(code));
}

const TRoadnorm* TRoadnormList::Find(int code) const {
  for (const TRoadnorm& r : Items)
    if (r.Code == code) return &r;
  return nullptr;
}

std::string TRoadnormList::GetName(int code) const {
  const TRoadnorm* r = Find(code);
  // An unknown code still gets a text, for example 7 gives "(код 7)".
  return r ? r->Name : "(код " + std::to_string(code) + ")";
}

void TRoadnormList::FillActive(TEditParamList& row) const {
  row.Items.clear();
  // Entries are added in the order of Items, one per active entry, even when a code appears more
  // than once.
  for (const TRoadnorm& r : Items)
    if (r.Active) row.AddItem(r.Name, r.Code);
}

void TRoadnormList::FillActive(std::vector<std::pair<std::string, int>>& list) const {
  list.clear();
  for (const TRoadnorm& r : Items)
    if (r.Active) list.emplace_back(r.Name, r.Code);
}

bool TRoadnormList::IsActive(int code) const {
  // Only the first entry with the code is checked, and an unknown code counts as inactive.
  const TRoadnorm* r = Find(code);
  return r && r->Active;
}

bool TRoadnormList::InScript(int code) const {
  const TRoadnorm* r = Find(code);
  return r && r->InScript;
}
