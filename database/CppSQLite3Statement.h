// One compiled statement with its parameters; owns the compiled statement and finalizes it, or
// hands it back to its connection's statement cache for the next user of the same text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <json/value.h>

#include "database/CppSQLite3Query.h"
#include "database/DbSupport.h"
#include "database/StatementCache.h"

class CppSQLite3Statement {
 public:
  CppSQLite3Statement() = default;
  // With a cache, the statement goes back to it when this object is done with it.
  CppSQLite3Statement(sqlite3* db, sqlite3_stmt* stmt, std::string sql,
                      std::shared_ptr<TStatementCache> cache = nullptr);
  CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
  CppSQLite3Statement& operator=(CppSQLite3Statement&& other) noexcept;
  CppSQLite3Statement(const CppSQLite3Statement&) = delete;
  CppSQLite3Statement& operator=(const CppSQLite3Statement&) = delete;
  virtual ~CppSQLite3Statement();

  // Runs a statement that yields no row; returns the rows changed and leaves it reset.
  int Execute();
  // Steps once; the query borrows this statement and must not outlive it.
  CppSQLite3Query ExecuteQuery();

  // Index of ":name" given as "name" or ":name".
  int ParameterIndex(std::string_view name) const;

  void Bind(int index, const char* text);
  void Bind(int index, const std::string& text);
  void Bind(int index, int value);
  void BindInt64(int index, long long value);
  void Bind(int index, bool value);
  void Bind(int index, double value);
  void Bind(int index, const void* blob, int length);
  // NULL when the value truncated toward zero is 0, else the value as text in the format.
  void BindDateTime(int index, TDateTime value, std::string_view format);
  // NULL for a null value and an empty array or object, else compact JSON text.
  void BindJson(int index, const Json::Value& value);
  void BindNull(int index);

  void Bind(std::string_view name, const char* text) { Bind(ParameterIndex(name), text); }
  void Bind(std::string_view name, const std::string& text) { Bind(ParameterIndex(name), text); }
  void Bind(std::string_view name, int value) { Bind(ParameterIndex(name), value); }
  void BindInt64(std::string_view name, long long value) { BindInt64(ParameterIndex(name), value); }
  void Bind(std::string_view name, bool value) { Bind(ParameterIndex(name), value); }
  void Bind(std::string_view name, double value) { Bind(ParameterIndex(name), value); }
  void Bind(std::string_view name, const void* blob, int length) { Bind(ParameterIndex(name), blob, length); }
  void BindDateTime(std::string_view name, TDateTime value, std::string_view format) {
    BindDateTime(ParameterIndex(name), value, format);
  }
  void BindJson(std::string_view name, const Json::Value& value) { BindJson(ParameterIndex(name), value); }
  void BindNull(std::string_view name) { BindNull(ParameterIndex(name)); }

  void Reset();
  void Release();
  bool HasStatement() const { return FStmt != nullptr; }
  // Columns of the rows the statement returns; 0 for a statement that returns none.
  int ColumnCount() const;
  const std::string& Sql() const { return FSql; }

 private:
  void CheckOpen() const;
  void CheckStatement() const;
  void CheckBind(int rc, const char* message, int index) const;
  void FinalizeQuietly() noexcept;
  [[noreturn]] void ThrowAfterReset();

  std::string FSql;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FStmt = nullptr;
  std::shared_ptr<TStatementCache> FCache;  // shared: a statement may outlive its connection's close
  // Names already resolved, as the caller spelled them; entities bind the same few each row.
  mutable std::vector<std::pair<std::string, int>> FParameterCache;
};
