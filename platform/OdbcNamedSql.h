// Statements written with named parameters (":name", as the post's installers write them for
// ADO) turned into ODBC's positional form ('?').
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TOdbcNamedSql {
  std::string Sql;                 // the text with each ":name" replaced by '?'
  std::vector<std::string> Names;  // one per '?', in order; a name used twice is listed twice
};

// A name starts with a letter (Latin or 1251) or '_' and goes on with letters, digits and '_'.
// Nothing inside '...' or "..." quotes, E'...' escape strings, $$...$$ or $tag$...$tag$ dollar
// quotes or -- and /* */ comments (nested) is a parameter, nor is "::" (a type cast), nor a colon
// followed by anything else.
TOdbcNamedSql ParseNamedParameters(std::string_view sql1251);

}  // namespace platform
