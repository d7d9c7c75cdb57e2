// The road norms the map windows offer and name. The list itself belongs to the core, which
// hands it over at start-up through SetRoadnormProvider; until then the list is empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace RoadMap {

struct TRoadnormEntry {
  int32_t Code = 0;
  bool Active = false;
  std::string Name;  // 1251
};

using TRoadnormProvider = std::function<std::vector<TRoadnormEntry>()>;

// Installs the source of the list (an empty one leaves the list empty); returns the previous one.
TRoadnormProvider SetRoadnormProvider(TRoadnormProvider provider);
// The road norms in list order.
std::vector<TRoadnormEntry> RoadnormEntries();
// The name of the norm with the code, or "(код " + code + ")" when the list has none.
std::string RoadnormName(int32_t code);

}  // namespace RoadMap
