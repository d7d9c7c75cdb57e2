// One SQLite connection. Texts pass through as 1251 bytes; file names are converted for the
// operating system. Every error is thrown as CppSQLite3Exception.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "database/CppSQLite3Exception.h"
#include "database/CppSQLite3Query.h"
#include "database/CppSQLite3Statement.h"
#include "database/StatementCache.h"

struct sqlite3;

// Connections opened while this is set log every statement they run.
extern std::atomic<bool> SqlTraceEnabled;

class CppSQLite3DB {
 public:
  CppSQLite3DB() = default;
  CppSQLite3DB(const CppSQLite3DB&) = delete;
  CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
  virtual ~CppSQLite3DB();

  // Opens (and, unless createMissing is false, creates) the file given as a 1251 name, through
  // the named SQLite file layer or the default one.
  void OpenFile(const std::string& path, bool createMissing = true, const char* vfs = nullptr);
  void CloseFile();
  bool IsOpen() const { return FDb != nullptr; }
  // Attaches a database file under an alias; the file name is bound, never pasted into SQL.
  void AttachFile(const std::string& file, const std::string& alias);
  void DetachFile(const std::string& alias);

  void BeginTransaction() { Execute("BEGIN"); }
  void CommitTransaction() { Execute("COMMIT"); }

  // A compiled statement, reused from the connection's cache when the same text ran before.
  CppSQLite3Statement PrepareStatement(const std::string& sql);
  // Runs a script of statements separated by semicolons; returns the changes of the last.
  int Execute(const std::string& sql);
  CppSQLite3Query ExecuteQuery(const std::string& sql);
  // The first column of the first row as an integer; NULL gives 0.
  int ExecuteScalar(const std::string& sql);

  bool HasTable(const std::string& name);
  bool HasColumn(const std::string& table, const std::string& column);
  int InsertedRowId() const;
  void SetBusyWait(int ms);
  // Stops any single step or script that runs longer than ms (0: no limit); for files from outside.
  void SetStatementTimeLimit(int ms);
  int StatementTimeLimit() const { return FStatementLimitMs; }
  void EnableTrace();
  // Runs a stored procedure of the schema script on this connection.
  void RunProcedure(const std::string& name);

  sqlite3* Handle() const { return FDb; }

 private:
  void CheckOpen() const;
  sqlite3_stmt* CompileSql(const std::string& sql);
  int ExecuteEachLimited(const std::string& sql);

  sqlite3* FDb = nullptr;
  std::shared_ptr<TStatementCache> FStatements;  // of FDb; closed before FDb is
  int FBusyTimeoutMs = 60000;
  int FStatementLimitMs = 0;   // read by the connection's progress handler
};

// The identifier rule for names the program puts into SQL text itself (aliases, tables).
bool IsSqlIdentifier(std::string_view name);
