// In-memory ini file, read and written as both programs' settings files expect: sections of
// "key=value" lines, names found without regard to case (1251 case tables), integers in
// decimal or 0x hexadecimal. Every line that is not changed stays as it was (comments,
// spacing, hand-edited keys, keys before the first section), since operators edit these
// files by hand. Texts are 1251 bytes and pass unchanged; the file is read with LF or CR LF
// and written with CR LF. The disk is touched only by the constructor and UpdateFile.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TIniFile {
 public:
  // Loads the file; a missing or unreadable file gives an empty object. Settings are the
  // user's: an existing file of the user loses the access of others (group access stays).
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return FFileName; }

  // A missing key gives the default; an empty value is an empty text.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // Decimal or "0x" hexadecimal integers; a missing key or a value that is not one gives the
  // default.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  // True when the integer value is not 0.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
  // '.' as the decimal point.
  double ReadFloat(std::string_view section, std::string_view key, double defaultValue) const;

  // Replaces the value in its line, or adds the key after the last key of its section (and
  // the section at the end of the file when needed).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"
  void WriteFloat(std::string_view section, std::string_view key, double value);

  // Names in file order, each once, as first spelt.
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;  // its key names
  // Its keys with their values, in file order.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Removes every line of the section, its header included.
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  // The whole content in file form.
  std::string ToText() const;
  // Replaces the content with a file's text.
  void SetText(std::string_view text);
  // Replaces FileName with the whole content: a temporary file beside it, synced to the disk,
  // renamed over it. False (with the reason in *error) when that failed; the file is then as
  // it was.
  bool UpdateFile(std::string* error = nullptr) const;
  // The file is readable by the user alone from now on (group and others lose their access at
  // once, and UpdateFile writes it with mode 0600): for settings that hold passwords, such as
  // camera addresses.
  void MakePrivate();

  // Lines the file holds that set nothing though they look meant to (a section header without
  // its ']', a line without '=' or a key without a name inside a section, a line before the first
  // section), and numbers read from a value that is not one: each is handed once, with its line
  // number in the file as read, to the handler (the program's log). Setting a handler first hands
  // it the lines found so far. Texts are 1251.
  using TProblemHandler = std::function<void(const std::string& text)>;
  void SetProblemHandler(TProblemHandler handler);

 private:
  enum class TLineKind { Other, Section, Key };  // Other: blank, comment, or not a key
  struct TLine {
    std::string Text;     // the line as read or last written, without its line break
    TLineKind Kind = TLineKind::Other;
    bool InSection = false;  // after the first section header
    std::string Section;     // the section it lies in
    std::string Key;         // of a key line
    std::string Value;
    int Number = 0;          // its line number in the file as read; 0 for a line written since
  };
  struct TProblems;
  static TLine ParseLine(std::string_view text, const TLine* previous);
  bool InSectionNamed(const TLine& line, std::string_view section) const;
  const TLine* FindKey(std::string_view section, std::string_view key) const;
  // Says once that the number read from the line is not one and the default stands.
  void ReportNotANumber(const TLine& line, const std::string& defaultText) const;

  std::string FFileName;
  std::vector<TLine> FLines;
  bool FPrivate = false;
  std::shared_ptr<TProblems> FProblems;  // shared by copies; read functions report through it
};
