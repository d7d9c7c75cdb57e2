// Macro expansion, text replacement and variable lists over the template model.
#include "journal/reports/TemplateTools.h"

#include "core/StringTools.h"

#include <vector>

namespace TemplateTools {
namespace {

constexpr std::string_view MacroMark = "//MACRO";

template <typename F>
void ForEachObject(Report::TTemplate& report, F f) {
  // Page by page, band objects are visited before the page's own objects.
  for (Report::TPage& page : report.Pages) {
    for (Report::TBand& band : page.Bands)
      for (Report::TReportObject& object : band.Objects) f(object);
    for (Report::TReportObject& object : page.Objects) f(object);
  }
}

std::string FirstLine(const std::string& text) {
  const std::size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

// The macro's block from position p of the macros text, placeholders filled from the words
// of the calling line (word 0 is "//MACRO", word 1 the name, word 2 on the arguments).
std::string CopyMacro(const std::string& macros, std::size_t p, const std::vector<std::string>& words) {
  std::string out;
  for (; p < macros.size(); ++p) {
    out += macros[p];
    const std::size_t n = out.size();
    // The copy starts at the block's own "//MACRO name", which is exactly MacroMark long at n ==
    // 7, so it is not taken as the end; the next "//MACRO" ends the block and is cut off.
    if (n > MacroMark.size() && out.ends_with(MacroMark)) {
      out.resize(n - MacroMark.size());
      break;
    }
    // "{0}" becomes word 2, the first argument, and "{1}" the second; a missing argument leaves
    // the placeholder as is, and placeholders within the first ten characters are not replaced.
    if (n > 10 && out[n - 3] == '{' && out[n - 2] >= '0' && out[n - 2] <= '9' && out[n - 1] == '}') {
      const std::size_t word = static_cast<std::size_t>(out[n - 2] - '0') + 2;
      if (word < words.size()) out.replace(n - 3, 3, words[word]);
    }
  }
  return out;
}

void ExpandObject(Report::TReportObject& object, const std::string& macros) {
  // Only visible memo objects with a script are expanded.
  if (!object.Visible || object.Kind != Report::TObjectKind::Memo || object.Script.empty()) return;
  const std::string line = FirstLine(object.Script);
  if (!line.starts_with(MacroMark)) return;
  std::vector<std::string> words;
  StringTools::Split(line, " ", words, false);
  // The script is cleared once its first line starts with the mark, so a call with no name, or a
  // name not found in the macros text, leaves it empty.
  object.Script.clear();
  if (words.size() < 2) return;
  // The first occurrence of the mark, a space and the name in the macros text marks the block.
  const std::size_t p = macros.find(std::string(MacroMark) + " " + words[1]);
  if (p != std::string::npos) object.Script = CopyMacro(macros, p, words);
}

}  // namespace

void ExpandMacros(Report::TTemplate& report, const std::string& macros) {
  ForEachObject(report, [&](Report::TReportObject& object) { ExpandObject(object, macros); });
}

int ReplaceInObjects(Report::TTemplate& report, const std::string& find, const std::string& replace) {
  if (find.empty()) return 0;
  int changed = 0;
  ForEachObject(report, [&](Report::TReportObject& object) {
    if (!object.Visible) return;
    std::string text = object.Memo;
    bool replaced = false;
    // The search resumes after the inserted text, so a replacement that contains find is not
    // replaced again: "a" to "aa" on "a" gives "aa".
    for (std::size_t p = text.find(find); p != std::string::npos; p = text.find(find, p + replace.size())) {
      text.replace(p, find.size(), replace);
      replaced = true;
    }
    // The count is of objects changed, not of occurrences.
    if (replaced) object.Memo = std::move(text), ++changed;
  });
  return changed;
}

void LoadVariableList(Report::TTemplate& report, const std::string& text) {
  report.Values.clear();
  std::vector<std::string> lines = Report::SplitLines(text);
  report.Variables = Report::JoinLines(lines);
  for (const std::string& line : lines)
    if (line.size() > 1 && line[0] == ' ') report.Values.push_back({line.substr(1), ""});
}

}  // namespace TemplateTools
