/*
 * Keeps one replaceable function that supplies the road norm list. Names are looked up by code in
 * its result, with a code text when none matches or no provider is set.
 */
#include "roadmap/windows/Roadnorms.h"

#include <utility>

namespace RoadMap {
namespace {

TRoadnormProvider& Provider() {
  static TRoadnormProvider provider;
  return provider;
}

}  // namespace

// The previous provider is handed back so the caller can restore it.
TRoadnormProvider SetRoadnormProvider(TRoadnormProvider provider) {
  std::swap(Provider(), provider);
  return provider;
}

std::vector<TRoadnormEntry> RoadnormEntries() { return Provider() ? Provider()() : std::vector<TRoadnormEntry>{}; }

std::string RoadnormName(int32_t code) {
  for (const TRoadnormEntry& entry : RoadnormEntries())
    if (entry.Code == code) return entry.Name;
  return "(код " + std::to_string(code) + ")";
}

}  // namespace RoadMap
