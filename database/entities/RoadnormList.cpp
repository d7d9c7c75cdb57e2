// The road-norm table's look-ups.
#include "database/entities/RoadnormList.h"

TRoadnormList Roadnorms;

const TRoadnorm* TRoadnormList::Find(int code) const {
  for (const TRoadnorm& r : Items)
    if (r.Code == code) return &r;
  return nullptr;
}

std::string TRoadnormList::GetName(int code) const {
  const TRoadnorm* r = Find(code);
  return r ? r->Name : "(код " + std::to_string(code) + ")";
}

void TRoadnormList::FillActive(TEditParamList& row) const {
  row.Items.clear();
  for (const TRoadnorm& r : Items)
    if (r.Active) row.AddItem(r.Name, r.Code);
}

bool TRoadnormList::IsActive(int code) const {
  const TRoadnorm* r = Find(code);
  return r && r->Active;
}

bool TRoadnormList::InScript(int code) const {
  const TRoadnorm* r = Find(code);
  return r && r->InScript;
}
