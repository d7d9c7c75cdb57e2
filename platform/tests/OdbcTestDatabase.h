// An outside database for ODBC tests: a real SQLite file in a temporary folder, reached through
// the real SQLite ODBC driver by a connection string that names the driver's file, so that no
// system-wide ODBC registration is needed.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "platform/tests/TestFolder.h"

class TOdbcTestDatabase {
 public:
  explicit TOdbcTestDatabase(std::string fileName = "outside.db3") : FPath(FFolder / fileName) {}

  const std::string& Path() const { return FPath; }
  const TTestFolder& Folder() const { return FFolder; }
  // NoCreat: a missing file is a failed connection, as a server that is gone would be.
  // Timeout is the driver's wait on a locked file, in milliseconds.
  std::string ConnectionString() const {
    return std::string("DRIVER=") + RLK_SQLITE_ODBC_DRIVER + ";Database=" + FPath + ";NoCreat=1;Timeout=200";
  }

  // Runs SQL on the file directly, past ODBC (and creates the file when missing).
  void Exec(const std::string& sqlUtf8) const {
    sqlite3* db = Open();
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sqlUtf8.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(message);
  }
  // The first column of the first row as text ("NULL" for a null), read past ODBC.
  std::string Scalar(const std::string& sqlUtf8) const {
    sqlite3* db = Open();
    sqlite3_stmt* stmt = nullptr;
    std::string value = "(no row)";
    if (sqlite3_prepare_v2(db, sqlUtf8.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      value = text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
  }

 private:
  sqlite3* Open() const {
    sqlite3* db = nullptr;
    if (sqlite3_open(FPath.c_str(), &db) != SQLITE_OK) {
      sqlite3_close(db);
      throw std::runtime_error("cannot open " + FPath);
    }
    return db;
  }

  TTestFolder FFolder;
  std::string FPath;
};
