#include "database/CppSQLite3Statement.h"

#include <sqlite3.h>

#include <cmath>
#include <utility>

#include "core/StringTools.h"
#include "database/CppSQLite3Exception.h"
#include "database/StatementTimeLimit.h"

CppSQLite3Statement::CppSQLite3Statement(sqlite3* db, sqlite3_stmt* stmt, std::string sql,
                                         std::shared_ptr<TStatementCache> cache)
    : FSql(std::move(sql)), FDb(db), FStmt(stmt), FCache(std::move(cache)) {}

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept { *this = std::move(other); }

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept {
  if (this == &other) return *this;
  FinalizeQuietly();
  FSql = std::move(other.FSql);
  FDb = other.FDb;
  FStmt = std::exchange(other.FStmt, nullptr);
  FCache = std::move(other.FCache);
  FParameterCache = std::move(other.FParameterCache);
  other.FParameterCache.clear();
  return *this;
}

CppSQLite3Statement::~CppSQLite3Statement() { FinalizeQuietly(); }

void CppSQLite3Statement::FinalizeQuietly() noexcept {
  if (FStmt && FCache) FCache->Give(FSql, FStmt);
  else if (FStmt) sqlite3_finalize(FStmt);
  FStmt = nullptr;
  FCache.reset();
  FParameterCache.clear();
}

void CppSQLite3Statement::CheckOpen() const {
  if (!FDb) throw CppSQLite3Exception(CPPSQLITE_ERROR, FSql, "Database not open");
}

void CppSQLite3Statement::CheckStatement() const {
  if (!FStmt) throw CppSQLite3Exception(CPPSQLITE_ERROR, FSql, "Null Virtual Machine pointer");
}

void CppSQLite3Statement::ThrowAfterReset() {
  const int code = sqlite3_reset(FStmt);
  throw CppSQLite3Exception(code, FSql, statementlimit::ErrorText(FDb));
}

int CppSQLite3Statement::Execute() {
  CheckOpen();
  CheckStatement();
  statementlimit::BeginCall();
  const int rc = sqlite3_step(FStmt);
  if (rc != SQLITE_DONE) ThrowAfterReset();
  const int changes = sqlite3_changes(FDb);
  Reset();
  return changes;
}

CppSQLite3Query CppSQLite3Statement::ExecuteQuery() {
  CheckOpen();
  CheckStatement();
  statementlimit::BeginCall();
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_DONE) return CppSQLite3Query(FDb, FStmt, FSql, true, false);
  if (rc == SQLITE_ROW) return CppSQLite3Query(FDb, FStmt, FSql, false, false);
  ThrowAfterReset();
}

int CppSQLite3Statement::ParameterIndex(std::string_view name) const {
  CheckStatement();
  for (const auto& [known, knownIndex] : FParameterCache)
    if (known == name) return knownIndex;
  // SQLite's parameter names keep their prefix, so a bare name can only match as ":name".
  char buffer[128];
  const bool bare = name.empty() || (name[0] != ':' && name[0] != '@' && name[0] != '$' && name[0] != '?');
  const size_t length = name.size() + (bare ? 1 : 0);
  std::string heap;
  char* text = buffer;
  if (length >= sizeof buffer) {
    heap.resize(length + 1);
    text = heap.data();
  }
  size_t at = 0;
  if (bare) text[at++] = ':';
  name.copy(text + at, name.size());
  text[length] = '\0';
  const int index = sqlite3_bind_parameter_index(FStmt, text);
  if (index == 0)
    throw CppSQLite3Exception(CPPSQLITE_ERROR, FSql,
                              StringTools::Format("Error binding param: '%.*s' not found", static_cast<int>(name.size()),
                                                name.data()));
  FParameterCache.emplace_back(std::string(name), index);
  return index;
}

void CppSQLite3Statement::CheckBind(int rc, const char* message, int index) const {
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, FSql, StringTools::Format(message, index));
}

void CppSQLite3Statement::Bind(int index, const char* text) {
  CheckStatement();
  const int rc = text ? sqlite3_bind_text(FStmt, index, text, -1, SQLITE_TRANSIENT) : sqlite3_bind_null(FStmt, index);
  CheckBind(rc, "Error binding string param (%d)", index);
}

void CppSQLite3Statement::Bind(int index, const std::string& text) {
  CheckStatement();
  CheckBind(sqlite3_bind_text(FStmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
            "Error binding AnsiString param (%d)", index);
}

void CppSQLite3Statement::Bind(int index, int value) {
  CheckStatement();
  CheckBind(sqlite3_bind_int(FStmt, index, value), "Error binding int param (%d)", index);
}

void CppSQLite3Statement::BindInt64(int index, long long value) {
  CheckStatement();
  CheckBind(sqlite3_bind_int64(FStmt, index, value), "Error binding int param (%d)", index);
}

void CppSQLite3Statement::Bind(int index, bool value) {
  CheckStatement();
  CheckBind(sqlite3_bind_int(FStmt, index, value ? 1 : 0), "Error binding bool param (%d)", index);
}

void CppSQLite3Statement::Bind(int index, double value) {
  CheckStatement();
  CheckBind(sqlite3_bind_double(FStmt, index, value), "Error binding double param (%d)", index);
}

void CppSQLite3Statement::Bind(int index, const void* blob, int length) {
  CheckStatement();
  CheckBind(sqlite3_bind_blob(FStmt, index, blob, length, SQLITE_TRANSIENT), "Error binding blob param (%d)",
            index);
}

void CppSQLite3Statement::BindDateTime(int index, TDateTime value, std::string_view format) {
  CheckStatement();
  int rc;
  if (std::trunc(value) == 0) {
    rc = sqlite3_bind_null(FStmt, index);
  } else {
    const std::string text = FormatDateTime(format, value);
    rc = sqlite3_bind_text(FStmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  CheckBind(rc, "Error binding datetime param (%d)", index);
}

void CppSQLite3Statement::BindJson(int index, const Json::Value& value) {
  CheckStatement();
  int rc;
  if (value.empty()) {
    rc = sqlite3_bind_null(FStmt, index);
  } else {
    const std::string text = dbsupport::JsonToCompactText(value);
    rc = sqlite3_bind_text(FStmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  CheckBind(rc, "Error binding JSON param (%d)", index);
}

void CppSQLite3Statement::BindNull(int index) {
  CheckStatement();
  CheckBind(sqlite3_bind_null(FStmt, index), "Error binding NULL param (%d)", index);
}

int CppSQLite3Statement::ColumnCount() const { return FStmt ? sqlite3_column_count(FStmt) : 0; }

void CppSQLite3Statement::Reset() {
  if (!FStmt) return;
  const int rc = sqlite3_reset(FStmt);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, FSql, sqlite3_errmsg(FDb));
}

void CppSQLite3Statement::Release() {
  if (!FStmt) return;
  const int rc = sqlite3_finalize(FStmt);
  FStmt = nullptr;
  FParameterCache.clear();
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, FSql, sqlite3_errmsg(FDb));
}
