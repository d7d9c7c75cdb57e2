// TIniFile. Parsing rules: blanks around names and values are dropped; a line starting with
// '[' is a section header whose name ends at ']' (so "[name] ; note" and "[name" both name a
// section); lines starting with ';' and lines without '=' are kept but hold no key; keys
// before the first header are kept but belong to no section; a repeated section (in any
// letter case) continues the first one; a repeated key keeps its first value.
#include "core/IniFile.h"

#include "core/StringTools.h"
#include "platform/FileIO.h"
#include "platform/Files.h"
#include "platform/PrivateFiles.h"
#include "platform/Text1251.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && platform::CompareNoCase1251(a, b) == 0;
}

// A line break inside a name or value would start a new key or section in the file.
std::string OneLine(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

// What is found wrong, and which lines were said, behind a lock: the read functions are const
// and may run on several threads.
struct TIniFile::TProblems {
  std::mutex Lock;
  TProblemHandler Handler;
  std::vector<std::string> Found;  // what the handler has not heard yet (none is set)
  std::set<int> Said;              // line numbers said since the text was set

  void Say(int number, const std::string& text) {
    std::lock_guard guard(Lock);
    if (!Said.insert(number).second) return;
    if (Handler) Handler(text);
    else Found.push_back(text);
  }
};

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)), FProblems(std::make_shared<TProblems>()) {
  if (!FFileName.empty()) platform::PrepareOwnDataFile(platform::OsPath(FFileName), false);
  if (auto text = platform::ReadWholeFile(FFileName)) SetText(*text);
}

void TIniFile::MakePrivate() {
  FPrivate = true;
  if (!FFileName.empty()) platform::KeepToOwner(platform::OsPath(FFileName));
}

TIniFile::TLine TIniFile::ParseLine(std::string_view text, const TLine* previous) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  TLine line{std::string(text), TLineKind::Other, false, "", "", ""};
  if (previous) {
    line.InSection = previous->InSection;
    line.Section = previous->Section;
  }
  const std::string_view t = Trim(text);
  if (t.empty() || t.front() == ';') return line;
  if (t.front() == '[') {
    const size_t close = t.find(']');
    line.Kind = TLineKind::Section;
    line.InSection = true;
    line.Section = std::string(Trim(t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1)));
    return line;
  }
  const size_t eq = t.find('=');
  if (!line.InSection || eq == std::string_view::npos) return line;
  line.Kind = TLineKind::Key;
  line.Key = std::string(Trim(t.substr(0, eq)));
  line.Value = std::string(Trim(t.substr(eq + 1)));
  return line;
}

void TIniFile::SetText(std::string_view text) {
  FLines.clear();
  {
    std::lock_guard guard(FProblems->Lock);
    FProblems->Found.clear();
    FProblems->Said.clear();
  }
  while (!text.empty()) {
    const size_t end = text.find('\n');
    FLines.push_back(ParseLine(text.substr(0, end), FLines.empty() ? nullptr : &FLines.back()));
    FLines.back().Number = static_cast<int>(FLines.size());
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  for (const TLine& line : FLines) {
    const std::string_view t = Trim(line.Text);
    std::string why;
    if (line.Kind == TLineKind::Section && t.find(']') == std::string_view::npos)
      why = "заголовок раздела без закрывающей скобки ']'";
    else if (line.Kind == TLineKind::Other && !t.empty() && t.front() != ';')
      why = line.InSection ? "строка без '=' не задаёт ключ" : "строка до первого раздела не относится ни к одному разделу";
    else if (line.Kind == TLineKind::Key && line.Key.empty())
      why = "ключ без имени";
    if (!why.empty())
      FProblems->Say(line.Number, "строка " + std::to_string(line.Number) + ": " + why + ": \"" + std::string(t) + "\"");
  }
}

void TIniFile::SetProblemHandler(TProblemHandler handler) {
  std::lock_guard guard(FProblems->Lock);
  FProblems->Handler = std::move(handler);
  if (FProblems->Handler)
    for (const std::string& text : FProblems->Found) FProblems->Handler(text);
  FProblems->Found.clear();
}

void TIniFile::ReportNotANumber(const TLine& line, const std::string& defaultText) const {
  if (line.Number == 0) return;   // written by the program itself
  FProblems->Say(line.Number, "строка " + std::to_string(line.Number) + ": значение \"" + line.Value + "\" ключа " +
                                  line.Key + " раздела [" + line.Section + "] не число, действует " + defaultText);
}

std::string TIniFile::ToText() const {
  std::string out;
  for (const TLine& line : FLines) out += line.Text + "\r\n";
  return out;
}

bool TIniFile::UpdateFile(std::string* error) const {
  std::string reason;
  // settings are the user's alone when made; an existing file keeps the mode it was given
  const bool ok = FPrivate || !platform::FileExists(FFileName)
                      ? platform::ReplacePrivateFileContents(FFileName, ToText(), reason)
                           : platform::ReplaceFileContents(FFileName, ToText(), reason);
  if (error) *error = reason;
  return ok;
}

bool TIniFile::InSectionNamed(const TLine& line, std::string_view section) const {
  return line.InSection && SameName(line.Section, section);
}

const TIniFile::TLine* TIniFile::FindKey(std::string_view section, std::string_view key) const {
  for (const TLine& line : FLines)
    if (line.Kind == TLineKind::Key && InSectionNamed(line, section) && SameName(line.Key, key)) return &line;
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  const TLine* line = FindKey(section, key);
  return line ? line->Value : std::string(defaultValue);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const TLine* line = FindKey(section, key);
  if (!line || line->Value.empty()) return defaultValue;
  const std::string& value = line->Value;
  const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  const char* digits = value.c_str() + (hex ? 2 : 0);
  errno = 0;
  char* end = nullptr;
  // strtol would take blanks and a second sign or prefix after the one read here
  const bool plain = !(*digits == ' ' || (hex && (*digits == '-' || *digits == '+')));
  const long n = plain ? std::strtol(digits, &end, hex ? 16 : 10) : 0;
  if (!plain || end == digits || *end != '\0' || errno == ERANGE || n < INT_MIN || n > INT_MAX) {
    ReportNotANumber(*line, std::to_string(defaultValue));
    return defaultValue;
  }
  return static_cast<int>(n);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key,
                           double defaultValue) const {
  const TLine* line = FindKey(section, key);
  if (!line || line->Value.empty()) return defaultValue;
  double x = defaultValue;
  if (StringTools::TextToFloatC(line->Value, x)) return x;
  ReportNotANumber(*line, StringTools::Format("%g", defaultValue));
  return defaultValue;
}

void TIniFile::WriteString(std::string_view sectionName, std::string_view keyName, std::string_view text) {
  const std::string section = OneLine(Trim(sectionName)), key = OneLine(Trim(keyName)), value = OneLine(text);
  if (TLine* line = const_cast<TLine*>(FindKey(section, key))) {
    line->Value = value;
    line->Text = line->Key + "=" + value;   // the stored spelling of the name stays
    return;
  }
  // after the last header or key of the section, so comments and blanks that follow it stay
  // in front of the next section; a section not there yet goes at the end
  size_t last = FLines.size();
  for (size_t i = 0; i < FLines.size(); ++i)
    if (FLines[i].Kind != TLineKind::Other && InSectionNamed(FLines[i], section)) last = i;
  if (last == FLines.size()) {
    FLines.push_back(ParseLine("[" + section + "]", nullptr));
    last = FLines.size() - 1;
  }
  FLines.insert(FLines.begin() + static_cast<long>(last) + 1, ParseLine(key + "=" + value, &FLines[last]));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  WriteString(section, key, StringTools::Format("%.15g", value));
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  const auto known = [&](const std::string& name) {
    for (const std::string& n : names)
      if (SameName(n, name)) return true;
    return false;
  };
  for (const TLine& line : FLines)
    if (line.Kind == TLineKind::Section && !known(line.Section)) names.push_back(line.Section);
  return names;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> values;
  for (const TLine& line : FLines) {
    if (line.Kind != TLineKind::Key || !InSectionNamed(line, section)) continue;
    bool seen = false;
    for (const auto& [name, value] : values) seen = seen || SameName(name, line.Key);
    if (!seen) values.emplace_back(line.Key, line.Value);
  }
  return values;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> names;
  for (auto& [name, value] : ReadSectionValues(section)) names.push_back(name);
  return names;
}

bool TIniFile::SectionExists(std::string_view section) const {
  for (const TLine& line : FLines)
    if (line.Kind == TLineKind::Section && SameName(line.Section, section)) return true;
  return false;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindKey(section, key) != nullptr;
}

void TIniFile::EraseSection(std::string_view section) {
  std::erase_if(FLines, [&](const TLine& line) { return InSectionNamed(line, section); });
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  std::erase_if(FLines, [&](const TLine& line) {
    return line.Kind == TLineKind::Key && InSectionNamed(line, section) && SameName(line.Key, key);
  });
}
