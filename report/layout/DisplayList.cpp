// Font and name tables of a prepared report.
#include "report/layout/DisplayList.h"

namespace Report {

int TPreparedReport::FontIndex(const TFont& font) {
  TFont key = font;
  // Colour is cleared before the linear search, so fonts that differ only in colour share one
  // entry.
  key.Color = ColorBlack;
  for (std::size_t i = 0; i < Fonts.size(); ++i)
    if (Fonts[i] == key) return int(i);
  Fonts.push_back(key);
  return int(Fonts.size()) - 1;
}

int TPreparedReport::NameIndex(const std::string& name) {
  // emplace inserts only a new name, with the index Names will give it; a repeated name returns
  // its first index and is not pushed again.
  auto [it, added] = FNameIndexes.emplace(name, int(Names.size()));
  if (added) Names.push_back(name);
  return it->second;
}

const std::string& TPreparedReport::NameOf(const TDrawItem& item) const {
  static const std::string none;
  // A negative or out-of-range index yields the empty static string rather than failing.
  return item.NameIndex >= 0 && item.NameIndex < int(Names.size()) ? Names[std::size_t(item.NameIndex)] : none;
}

}  // namespace Report
