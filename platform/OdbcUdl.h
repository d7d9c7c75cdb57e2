// Data-link files (".udl"): the post's configuration names an outside database in one. The file
// is UTF-16LE text: a "[oledb]" line, a comment line and the connection string. An ODBC
// connection string there (DSN=, FILEDSN= or DRIVER=) is used as it stands; the OLE DB provider
// for ODBC ("Provider=MSDASQL") gives its ODBC part; other OLE DB providers have no use here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The ODBC connection string of the file (UTF-8, as TOdbcConnection takes it), or nullopt with
// the reason in `error`. Neither the reason nor anything else here repeats the string: it can
// hold a password.
std::optional<std::string> ReadUdlConnectionString(std::string_view fileName1251, std::string& error);
// The same for the file's bytes; UTF-8 files (with or without a byte-order mark) are accepted too.
std::optional<std::string> UdlConnectionString(std::string_view fileBytes, std::string& error);
// The bytes of a data-link file that holds the connection string (UTF-8), as Windows writes one.
std::string MakeUdlFile(std::string_view connectionStringUtf8);

}  // namespace platform
