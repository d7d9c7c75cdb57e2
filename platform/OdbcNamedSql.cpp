// Named parameters to positional ones, skipping quotes and comments.
#include "platform/OdbcNamedSql.h"

namespace platform {
namespace {

// Byte tests of our own: the C library's depend on the locale.
bool IsNameStart(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' || u >= 0xC0 || u == 0xA8 || u == 0xB8;
}

bool IsNamePart(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// The index just past the end of the dollar-quoted text ($$...$$ or $tag$...$tag$) that starts at
// i, or i itself when no dollar quote starts there ($1 and a$b are not one).
std::size_t SkipDollarQuoted(std::string_view sql, std::size_t i) {
  if (i > 0 && (IsNamePart(sql[i - 1]) || sql[i - 1] == '$')) return i;
  std::size_t end = i + 1;
  if (end < sql.size() && IsNameStart(sql[end]))
    while (end < sql.size() && IsNamePart(sql[end])) ++end;
  if (end >= sql.size() || sql[end] != '$') return i;
  const std::string_view tag = sql.substr(i, end - i + 1);
  const std::size_t close = sql.find(tag, end + 1);
  return close == std::string_view::npos ? sql.size() : close + tag.size();
}

// The index just past the escape string (E'...', where a backslash escapes the next character)
// that starts at i, or i itself when none does.
std::size_t SkipEscapeString(std::string_view sql, std::size_t i) {
  if ((sql[i] != 'E' && sql[i] != 'e') || i + 1 >= sql.size() || sql[i + 1] != '\'') return i;
  if (i > 0 && IsNamePart(sql[i - 1])) return i;
  for (std::size_t end = i + 2; end < sql.size(); ++end) {
    if (sql[end] == '\\') {
      ++end;
    } else if (sql[end] == '\'') {
      if (end + 1 < sql.size() && sql[end + 1] == '\'') ++end;
      else return end + 1;
    }
  }
  return sql.size();
}

// The index just past the quoted text or comment that starts at i (or i itself when none does).
std::size_t SkipQuotedOrComment(std::string_view sql, std::size_t i) {
  const char c = sql[i];
  if (c == '$') return SkipDollarQuoted(sql, i);
  if (const std::size_t end = SkipEscapeString(sql, i); end != i) return end;
  if (c == '\'' || c == '"') {
    std::size_t end = i + 1;
    while (end < sql.size()) {  // a doubled quote stays inside
      if (sql[end] == c && !(end + 1 < sql.size() && sql[end + 1] == c)) return end + 1;
      end += sql[end] == c ? 2 : 1;
    }
    return sql.size();
  }
  if (sql.substr(i, 2) == "--") {
    const std::size_t end = sql.find('\n', i);
    return end == std::string_view::npos ? sql.size() : end;
  }
  if (sql.substr(i, 2) == "/*") {  // nested, as PostgreSQL and the SQL standard nest them
    int depth = 0;
    for (std::size_t end = i; end + 1 < sql.size(); ++end) {
      if (sql.substr(end, 2) == "/*") {
        ++depth;
        ++end;
      } else if (sql.substr(end, 2) == "*/") {
        ++end;
        if (--depth == 0) return end + 1;
      }
    }
    return sql.size();
  }
  return i;
}

}  // namespace

TOdbcNamedSql ParseNamedParameters(std::string_view sql) {
  TOdbcNamedSql result;
  std::size_t i = 0;
  while (i < sql.size()) {
    if (const std::size_t skipped = SkipQuotedOrComment(sql, i); skipped != i) {
      result.Sql.append(sql.substr(i, skipped - i));
      i = skipped;
    } else if (sql.substr(i, 2) == "::") {
      result.Sql += "::";
      i += 2;
    } else if (sql[i] == ':' && i + 1 < sql.size() && IsNameStart(sql[i + 1])) {
      std::size_t end = i + 1;
      while (end < sql.size() && IsNamePart(sql[end])) ++end;
      result.Names.emplace_back(sql.substr(i + 1, end - i - 1));
      result.Sql += '?';
      i = end;
    } else {
      result.Sql += sql[i++];
    }
  }
  return result;
}

}  // namespace platform
