// Failed writes told apart and described (see the header).
#include "database/WriteFailure.h"

#include <sqlite3.h>

#include "database/CppSQLite3DB.h"
#include "platform/DiskSpace.h"
#include "platform/Text1251.h"

namespace {

int PrimaryCode(const std::exception& e) {
  const auto* sqlite = dynamic_cast<const CppSQLite3Exception*>(&e);
  return sqlite ? sqlite->Code() & 0xFF : -1;
}

// The exception's first line: the second names the statement, which the operator needs not.
std::string FirstLine(const std::exception& e) {
  const std::string text = e.what();
  return text.substr(0, text.find_first_of("\r\n"));
}

std::string FolderOfFile(const std::string& file) {
  if (file.empty()) return ".";
  const std::string::size_type slash = file.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

std::string FolderOf(const CppSQLite3DB& db) {
  const char* name = db.Handle() ? sqlite3_db_filename(db.Handle(), "main") : nullptr;
  return FolderOfFile(name ? platform::FromOsPath(name) : std::string());
}

std::string DescribeInFolder(const std::exception& e, const std::string& folder) {
  if (PrimaryCode(e) == SQLITE_FULL) {
    const auto free = platform::FreeSpace(folder);
    return "диск заполнен: папка " + folder + ", свободно " +
           (free ? std::to_string(*free / 1024) + " КБ" : std::string("неизвестно"));
  }
  return FirstLine(e);
}

}  // namespace

bool IsPassingWriteFailure(const std::exception& e) {
  switch (PrimaryCode(e)) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
      return true;
    default:
      return false;
  }
}

std::string DescribeWriteFailure(const std::exception& e, const CppSQLite3DB& db) {
  return DescribeInFolder(e, FolderOf(db));
}

std::string DescribeWriteFailure(const std::exception& e, const std::string& databaseFile) {
  return DescribeInFolder(e, FolderOfFile(databaseFile));
}

