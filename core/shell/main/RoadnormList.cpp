// The road norm list: look-ups by code over the norms in the order they were added.
#include "core/shell/main/RoadnormList.h"

TRoadnorm* TRoadnormList::Find(int code) {
  // This is a linear scan, so with duplicate codes the first entry wins.
  for (TRoadnorm& norm : Items)
    if (norm.Code == code) return &norm;
  return nullptr;
}

const TRoadnorm* TRoadnormList::Find(int code) const {
  // The const overload reuses the other one, which changes nothing.
  return const_cast<TRoadnormList*>(this)->Find(code);
}

std::string TRoadnormList::GetName(int code) const {
  const TRoadnorm* norm = Find(code);
  // For example, an unknown code 42 gives "(код 42)".
  return norm ? norm->Name : "(код " + std::to_string(code) + ")";
}

void TRoadnormList::FillActive(std::vector<std::pair<std::string, int>>& list) const {
  list.clear();
  // Entries keep the order of Items.
  for (const TRoadnorm& norm : Items)
    if (norm.Active) list.emplace_back(norm.Name, norm.Code);
}

bool TRoadnormList::IsActive(int code) const {
  const TRoadnorm* norm = Find(code);
  return norm && norm->Active;
}

bool TRoadnormList::InScript(int code) const {
  const TRoadnorm* norm = Find(code);
  return norm && norm->InScript;
}
