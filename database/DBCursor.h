// The cursor through which entities and windows run their SQL: one statement, named
// parameters bound by type, the current row read by column name, and the bridge between
// columns and record-editor rows. Errors of the SQLite layer are logged once and rethrown.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include <json/value.h>

#include "database/CppSQLite3DB.h"
#include "database/EditConfig.h"

// A piece the program itself puts into SQL text: a number, or an identifier
// (table or column name, optionally qualified as alias.name). Outside text never is one.
class TSqlFragment {
 public:
  TSqlFragment(int value) : FValue(static_cast<long long>(value)) {}
  TSqlFragment(long long value) : FValue(value) {}
  TSqlFragment(unsigned value) : FValue(static_cast<long long>(value)) {}
  TSqlFragment(double value) : FValue(value) {}
  static TSqlFragment Identifier(std::string_view name);

  bool IsNumber() const { return !std::holds_alternative<std::string>(FValue); }
  std::string Text() const;

 private:
  explicit TSqlFragment(std::string identifier) : FValue(std::move(identifier)) {}
  std::variant<long long, double, std::string> FValue;
};

class TDBCursor {
 public:
  // The connection of cursors made without one (the main connection once it is set up).
  static CppSQLite3DB* DefaultDatabase;

  TDBCursor() : FDb(DefaultDatabase) {}
  explicit TDBCursor(CppSQLite3DB* db) : FDb(db) {}
  TDBCursor(const TDBCursor&) = delete;
  TDBCursor& operator=(const TDBCursor&) = delete;

  // Compiles a constant statement. A failed compile leaves no statement behind.
  void Prepare(const std::string& sql);
  // Compiles a statement whose %d places take numbers and %s places identifiers, in order.
  void PrepareFormatted(std::string_view format, std::initializer_list<TSqlFragment> args);

  // dml: runs a change statement and returns the rows changed; otherwise a query,
  // returning 1 when a first row is there.
  int Run(bool dml);
  int Select() { return Run(false); }
  int Exec() { return Run(true); }
  // A query when the statement returns columns (SELECT, WITH, VALUES, PRAGMA reads and
  // anything with RETURNING), else a change.
  int Open();
  int ExecSql(const std::string& sql) { Prepare(sql); return Run(true); }
  int OpenSql(const std::string& sql) { Prepare(sql); return Open(); }
  int ExecSqlFormatted(std::string_view format, std::initializer_list<TSqlFragment> args) {
    PrepareFormatted(format, args);
    return Run(true);
  }
  int OpenSqlFormatted(std::string_view format, std::initializer_list<TSqlFragment> args) {
    PrepareFormatted(format, args);
    return Open();
  }
  void Next() { FQuery.MoveNext(); }
  bool Eof() const { return FQuery.AtEnd(); }

  int LastInsertId() const { return FDb ? FDb->InsertedRowId() : 0; }
  void GetLastInsertId(int& out) const { out = LastInsertId(); }
  void GetLastInsertId(unsigned& out) const { out = static_cast<unsigned>(LastInsertId()); }

  void BindText(std::string_view name, const std::string& value);
  void BindInt(std::string_view name, int value);
  void BindId(std::string_view name, int value) { BindInt(name, value); }
  void BindFloat(std::string_view name, double value);
  void BindBool(std::string_view name, bool value);
  void BindJson(std::string_view name, const Json::Value& value);
  void BindDate(std::string_view name, TDateTime value, std::string_view format);
  void BindNull(std::string_view name);
  void BindIntOrNull(std::string_view name, int value, bool isNull);
  void BindIdOrNull(std::string_view name, int value, bool isNull) { BindIntOrNull(name, value, isNull); }
  void BindBlob(std::string_view name, const void* data, int length);
  // Binds an editor row by its type; a null row binds NULL.
  void BindParam(std::string_view name, const TEditParam& row);

  void GetText(std::string_view name, std::string& out) const { out = FQuery.TextColumn(name); }
  void GetInt(std::string_view name, int& out) const { out = FQuery.IntColumn(name, 0); }
  void GetIntOr(std::string_view name, int& out, int nullValue) const { out = FQuery.IntColumn(name, nullValue); }
  void GetFloat(std::string_view name, double& out) const { out = FQuery.FloatColumn(name, 0.0); }
  TDateTime GetDate(std::string_view name, TDateTime& out, std::string_view format) const {
    out = FQuery.DateTimeColumn(name, format);
    return out;
  }
  void GetJson(std::string_view name, Json::Value& out) const { out = FQuery.JsonColumn(name); }
  int FieldInt(std::string_view name) const { return FQuery.IntColumn(name, 0); }
  bool FieldBool(std::string_view name) const { return FQuery.IntColumn(name, 0) != 0; }
  std::string FieldText(std::string_view name) const { return FQuery.TextColumn(name); }
  TDateTime FieldDate(std::string_view name, std::string_view format) const {
    return FQuery.DateTimeColumn(name, format);
  }
  bool FieldIsNull(std::string_view name) const { return FQuery.ColumnIsNull(name); }
  // Loads an editor row from the column by the row's type; NULL clears the row.
  void GetParam(std::string_view name, TEditParam& row) const;

  const std::string& Sql() const { return FSql; }
  const CppSQLite3Query& Query() const { return FQuery; }
  CppSQLite3DB* Database() const { return FDb; }

 private:
  void Compile(std::string sql);
  void PrepareForBind();
  [[noreturn]] void LogAndRethrow(const CppSQLite3Exception& e) const;

  std::string FSql;
  CppSQLite3DB* FDb;  // not owned
  CppSQLite3Statement FStatement;
  CppSQLite3Query FQuery;  // borrows FStatement: declared after it, destroyed before it
  bool FStepped = false;   // the statement was stepped and must be reset before a new bind
};
