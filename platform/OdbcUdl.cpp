// Data-link files: UTF-16LE decoding, the connection line, and its ODBC form.
#include "platform/OdbcUdl.h"

#include "platform/FileIO.h"
#include "platform/Text1251.h"

#include <cctype>
#include <vector>

namespace platform {
namespace {

constexpr std::size_t MaxUdlBytes = 64 * 1024;  // a data link is one line; anything larger is not one

// Cuts spaces, tabs, CR and LF from both ends, so a CRLF line loses its '\r'. Text made only of
// those characters gives an empty string.
std::string Trim(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

// Each byte goes through unsigned char because passing a negative char, such as a high 1251 or
// UTF-8 byte, to std::toupper is undefined.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

struct TProperty {
  std::string Key;    // upper case, trimmed
  std::string Value;  // without its quotes
};

// OLE DB init string "Key=value;Key="quoted; value";Key='quoted'".
std::vector<TProperty> SplitInitString(std::string_view text) {
  // Splits at '=' and ';'. For example, `Provider=MSDASQL; Extended Properties="DSN=x;UID=y"`
  // gives PROVIDER → MSDASQL and EXTENDED PROPERTIES → DSN=x;UID=y, because the quoted value keeps
  // its ';'.
  std::vector<TProperty> properties;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t equals = text.find('=', at);
    // No '=' left in the rest, so trailing text is dropped.
    if (equals == std::string_view::npos) break;
    TProperty p{Upper(Trim(text.substr(at, equals - at))), {}};
    std::size_t next = equals + 1;
    while (next < text.size() && text[next] == ' ') ++next;
    if (next < text.size() && (text[next] == '"' || text[next] == '\'')) {
      const char quote = text[next];
      std::size_t i = next + 1;
      for (; i < text.size(); ++i) {
        if (text[i] != quote) {
          p.Value += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == quote) {
          p.Value += quote;  // a doubled quote stands for itself
          ++i;
        } else {
          break;
        }
      }
      // After the closing quote, anything up to the next ';' is skipped. An unclosed quote runs to
      // the end, this find then gives npos, and the loop stops.
      next = text.find(';', i);
    } else {
      const std::size_t semicolon = text.find(';', next);
      // An unquoted value is trimmed and runs to the next ';' or to the end.
      p.Value = Trim(text.substr(next, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - next));
      next = semicolon;
    }
    properties.push_back(std::move(p));
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  return properties;
}

// On a duplicated key, the first occurrence wins.
const std::string* Find(const std::vector<TProperty>& properties, std::string_view key) {
  for (const TProperty& p : properties)
    if (p.Key == key) return &p.Value;
  return nullptr;
}

// An ODBC value in braces when it holds a character that would end it.
std::string OdbcValue(const std::string& value) {
  // Braces are added only when needed, with each '}' doubled. For example, "a}b" becomes "{a}}b}",
  // while "abc" stays as it is; leading or trailing blanks also force braces.
  if (value.find_first_of(";{}") == std::string::npos && Trim(value) == value) return value;
  std::string braced = "{";
  for (char c : value) braced += c == '}' ? std::string("}}") : std::string(1, c);
  return braced + "}";
}

// A line with no provider passes unchanged if it names an ODBC source. For MSDASQL,
// "Provider=MSDASQL.1;User ID=sa;Data Source=Post" becomes "DSN=Post;UID=sa". The rfind(..., 0) is
// a prefix test, so versioned provider names match.
std::optional<std::string> OdbcForm(const std::string& line, std::string& error) {
  const std::vector<TProperty> properties = SplitInitString(line);
  const std::string* provider = Find(properties, "PROVIDER");
  if (!provider) {
    if (Find(properties, "DSN") || Find(properties, "DRIVER") || Find(properties, "FILEDSN")) return line;
    error = "the data link names neither an ODBC data source (DSN=, FILEDSN=, DRIVER=) nor a provider";
    return std::nullopt;
  }
  if (Upper(*provider).rfind("MSDASQL", 0) != 0) {
    error = "the data link names the OLE DB provider \"" + Utf8ToCp1251(*provider) +
            "\", which has no ODBC counterpart; put an ODBC connection string (DSN=... or DRIVER=...) in it";
    return std::nullopt;
  }
  std::string odbc;
  // Extended Properties, being an ODBC string already, takes precedence over Data Source. UID,
  // DATABASE and PWD are appended to whichever is chosen.
  if (const std::string* extended = Find(properties, "EXTENDED PROPERTIES"); extended && !extended->empty()) {
    odbc = *extended;
  } else if (const std::string* source = Find(properties, "DATA SOURCE"); source && !source->empty()) {
    odbc = "DSN=" + OdbcValue(*source);
  } else {
    error = "the data link of the ODBC provider names no data source";
    return std::nullopt;
  }
  if (const std::string* user = Find(properties, "USER ID")) odbc += ";UID=" + OdbcValue(*user);
  // Without it the data source's default database would be used, perhaps another one.
  if (const std::string* catalog = Find(properties, "INITIAL CATALOG"); catalog && !catalog->empty())
    odbc += ";DATABASE=" + OdbcValue(*catalog);
  if (const std::string* password = Find(properties, "PASSWORD")) odbc += ";PWD=" + OdbcValue(*password);
  return odbc;
}

}  // namespace

// The byte-order marks decide the decoding. A zero second byte is taken as UTF-16LE whose first
// character is ASCII.
std::optional<std::string> UdlConnectionString(std::string_view bytes, std::string& error) {
  std::string text;
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    text = Utf16LeToUtf8(bytes.substr(2));
  else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
    text = std::string(bytes.substr(3));
  else if (bytes.size() >= 2 && bytes[1] == '\0')  // UTF-16LE without its mark
    text = Utf16LeToUtf8(bytes);
  else
    text = std::string(bytes);
  std::size_t at = 0;
  // The `<=` lets a last line without '\n' be read. After that line, at is size+1 and the loop
  // ends.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(std::string_view(text).substr(at, end - at));
    at = end + 1;
    // Empty lines, ';' comment lines and '[' section lines are skipped. Only the first other line
    // is used, and anything after it is ignored.
    if (line.empty() || line[0] == ';' || line[0] == '[') continue;
    return OdbcForm(line, error);
  }
  error = "the data link holds no connection string";
  return std::nullopt;
}

std::optional<std::string> ReadUdlConnectionString(std::string_view fileName1251, std::string& error) {
  const std::optional<std::string> bytes = ReadFileUpTo(fileName1251, MaxUdlBytes, error);
  if (!bytes) return std::nullopt;
  std::optional<std::string> connection = UdlConnectionString(*bytes, error);
  // Only the file name is prefixed to the reason, so the string, which may hold a password, never
  // reaches the message.
  if (!connection) error = std::string(fileName1251) + ": " + error;
  return connection;
}

// Lines end in CRLF, and the FF FE mark precedes the UTF-16LE text. UdlConnectionString skips the
// "[oledb]" and ';' lines and reads the string back.
std::string MakeUdlFile(std::string_view connectionStringUtf8) {
  const std::string text = "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" +
                           std::string(connectionStringUtf8) + "\r\n";
  return "\xFF\xFE" + Utf8ToUtf16Le(text);
}

}  // namespace platform
