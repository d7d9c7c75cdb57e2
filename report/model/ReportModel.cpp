// Lookups and name tables of the template model.
#include "report/model/ReportModel.h"

#include <array>
#include <cstring>

namespace Report {
namespace {

// Indexed by the enum's numeric value; the name lookups below cast the index back to the enum.
constexpr std::array<const char*, 9> BandNames = {"ReportTitle", "PageHeader", "ColumnHeader", "MasterData",
                                                  "GroupHeader", "GroupFooter", "MasterFooter", "ReportSummary",
                                                  "PageFooter"};
constexpr std::array<const char*, 8> ObjectNames = {"memo", "picture", "line", "shape",
                                                    "checkbox", "barcode", "richtext", "chart"};

// First object whose name matches exactly, case-sensitive; the result keeps the container's
// constness, null when none.
template <class TObjects>
auto FindIn(TObjects& objects, const std::string& name) -> decltype(&objects.front()) {
  for (auto& object : objects)
    if (object.Name == name) return &object;
  return nullptr;
}

}  // namespace

// Delegates to the const overload and casts the constness away.
TReportObject* TTemplate::FindObject(const std::string& name) {
  return const_cast<TReportObject*>(static_cast<const TTemplate*>(this)->FindObject(name));
}

// Within each page, band objects are searched before the page's own objects.
const TReportObject* TTemplate::FindObject(const std::string& name) const {
  for (const TPage& page : Pages) {
    for (const TBand& band : page.Bands)
      if (auto* found = FindIn(band.Objects, name)) return found;
    if (auto* found = FindIn(page.Objects, name)) return found;
  }
  return nullptr;
}

// Creates a page named "Page1" when the template has none; the memo joins the first page's own
// objects and starts hidden.
TReportObject& TTemplate::CreateMemo(const std::string& name) {
  if (Pages.empty()) Pages.emplace_back().Name = "Page1";
  TReportObject& memo = Pages.front().Objects.emplace_back();
  memo.Name = name;
  memo.Visible = false;
  return memo;
}

const char* BandKindName(TBandKind kind) { return BandNames[static_cast<int>(kind)]; }
const char* ObjectKindName(TObjectKind kind) { return ObjectNames[static_cast<int>(kind)]; }

bool BandKindFromName(const std::string& name, TBandKind& out) {
  for (std::size_t i = 0; i < BandNames.size(); ++i)
    if (name == BandNames[i]) return out = static_cast<TBandKind>(i), true;
  return false;
}

bool ObjectKindFromName(const std::string& name, TObjectKind& out) {
  for (std::size_t i = 0; i < ObjectNames.size(); ++i)
    if (name == ObjectNames[i]) return out = static_cast<TObjectKind>(i), true;
  return false;
}

// Splits on LF, dropping a CR before it. Examples: "a\r\nb\n" gives {"a","b"}; "" gives none; "\n"
// gives one empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      std::size_t end = i;
      if (end > start && text[end - 1] == '\r') --end;
      lines.push_back(text.substr(start, end - start));
      start = i + 1;
    }
  }
  if (!text.empty() && text.back() == '\n') lines.pop_back();  // a final line end opens no line
  return lines;
}

// CRLF between lines, none after the last.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += "\r\n";
    text += lines[i];
  }
  return text;
}

}  // namespace Report
