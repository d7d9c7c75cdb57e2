#include "database/CppSQLite3Query.h"

#include <sqlite3.h>

#include <utility>

#include "core/StringTools.h"
#include "database/CppSQLite3Exception.h"
#include "database/StatementTimeLimit.h"
#include "platform/Text1251.h"

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, std::string sql, bool eof, bool ownsStatement)
    : FSql(std::move(sql)),
      FDb(db),
      FStmt(stmt),
      FEof(eof),
      FColumnCount(stmt ? sqlite3_column_count(stmt) : 0),
      FOwnsStatement(ownsStatement) {}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept { *this = std::move(other); }

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept {
  if (this == &other) return *this;
  ReleaseQuietly();
  FSql = std::move(other.FSql);
  FDb = other.FDb;
  FStmt = std::exchange(other.FStmt, nullptr);
  FEof = other.FEof;
  FColumnCount = other.FColumnCount;
  FOwnsStatement = other.FOwnsStatement;
  FUpperNames = std::move(other.FUpperNames);
  other.FUpperNames.clear();
  other.FEof = true;
  other.FOwnsStatement = false;
  return *this;
}

CppSQLite3Query::~CppSQLite3Query() { ReleaseQuietly(); }

void CppSQLite3Query::ReleaseQuietly() noexcept {
  if (FStmt && FOwnsStatement) sqlite3_finalize(FStmt);
  FStmt = nullptr;
}

void CppSQLite3Query::CheckStatement() const {
  if (!FStmt) throw CppSQLite3Exception(CPPSQLITE_ERROR, FSql, "Null Virtual Machine pointer");
}

void CppSQLite3Query::CheckIndex(int index) const {
  if (index < 0 || index >= FColumnCount)
    throw CppSQLite3Exception(
        CPPSQLITE_ERROR, FSql,
        StringTools::Format("Invalid field index (%d) requested (cols = %d)", index, FColumnCount));
}

int CppSQLite3Query::ColumnCount() const {
  CheckStatement();
  return FColumnCount;
}

int CppSQLite3Query::ColumnIndex(std::string_view name) const {
  CheckStatement();
  if (FUpperNames.empty() && FColumnCount > 0) {
    FUpperNames.reserve(static_cast<size_t>(FColumnCount));
    for (int i = 0; i < FColumnCount; ++i) {
      const char* columnName = sqlite3_column_name(FStmt, i);
      FUpperNames.push_back(platform::UpperCase1251(columnName ? columnName : ""));
    }
  }
  for (size_t i = 0; i < FUpperNames.size(); ++i) {
    const std::string& upper = FUpperNames[i];
    if (upper.size() != name.size()) continue;
    size_t k = 0;
    while (k < name.size() && platform::UpperCase1251(name[k]) == upper[k]) ++k;
    if (k == name.size()) return static_cast<int>(i);
  }
  throw CppSQLite3Exception(CPPSQLITE_ERROR, FSql,
                            StringTools::Format("Invalid field name requested '%.*s'", static_cast<int>(name.size()),
                                              name.data()));
}

std::string CppSQLite3Query::ColumnName(int index) const {
  CheckStatement();
  CheckIndex(index);
  const char* name = sqlite3_column_name(FStmt, index);
  return name ? name : "";
}

TColumnType CppSQLite3Query::ColumnType(int index) const {
  CheckStatement();
  CheckIndex(index);
  return static_cast<TColumnType>(sqlite3_column_type(FStmt, index));
}

const char* CppSQLite3Query::ColumnText(int index) const {
  CheckStatement();
  if (index < 0 || index >= FColumnCount)
    throw CppSQLite3Exception(CPPSQLITE_ERROR, FSql, "Invalid field index requested");
  return reinterpret_cast<const char*>(sqlite3_column_text(FStmt, index));
}

int CppSQLite3Query::IntColumn(int index, int nullValue) const {
  if (ColumnType(index) == TColumnType::Null) return nullValue;
  return sqlite3_column_int(FStmt, index);
}

long long CppSQLite3Query::Int64Column(int index, long long nullValue) const {
  if (ColumnType(index) == TColumnType::Null) return nullValue;
  return sqlite3_column_int64(FStmt, index);
}

double CppSQLite3Query::FloatColumn(int index, double nullValue) const {
  if (ColumnType(index) == TColumnType::Null) return nullValue;
  return sqlite3_column_double(FStmt, index);
}

std::string CppSQLite3Query::TextColumn(int index, std::string_view nullValue) const {
  if (ColumnType(index) == TColumnType::Null) return std::string(nullValue);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, index));
  const int length = sqlite3_column_bytes(FStmt, index);
  return text ? std::string(text, static_cast<size_t>(length)) : std::string();
}

TDateTime CppSQLite3Query::DateTimeColumn(int index, std::string_view format) const {
  if (ColumnType(index) == TColumnType::Null) return 0;
  TDateTime value = 0;
  StringTools::ParseToDateTime(format, TextColumn(index), value);
  return value;
}

Json::Value CppSQLite3Query::JsonColumn(int index) const {
  if (ColumnType(index) != TColumnType::Text) return Json::Value();
  return dbsupport::JsonFromText(TextColumn(index));
}

const unsigned char* CppSQLite3Query::BlobColumn(int index, int& length) const {
  CheckStatement();
  if (index < 0 || index >= FColumnCount)
    throw CppSQLite3Exception(CPPSQLITE_ERROR, FSql, "Invalid field index requested");
  const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(FStmt, index));
  length = sqlite3_column_bytes(FStmt, index);
  return data;
}

bool CppSQLite3Query::ColumnHasValue(int index) const {
  switch (ColumnType(index)) {
    case TColumnType::Null: return false;
    case TColumnType::Text: return sqlite3_column_bytes(FStmt, index) > 0;
    case TColumnType::Integer:
    case TColumnType::Float:
    case TColumnType::Blob: return true;
  }
  return true;
}

bool CppSQLite3Query::AtEnd() const {
  CheckStatement();
  return FEof;
}

void CppSQLite3Query::MoveNext() {
  CheckStatement();
  statementlimit::BeginCall();
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_DONE) {
    FEof = true;
    return;
  }
  if (rc == SQLITE_ROW) return;
  // The statement is ended either way: finalized when owned, reset and left to its owner.
  const int code = FOwnsStatement ? sqlite3_finalize(FStmt) : sqlite3_reset(FStmt);
  const std::string message = statementlimit::ErrorText(FDb);
  FStmt = nullptr;
  FEof = true;
  throw CppSQLite3Exception(code, FSql, message);
}

void CppSQLite3Query::Release() {
  if (!FStmt || !FOwnsStatement) return;
  const int rc = sqlite3_finalize(FStmt);
  FStmt = nullptr;
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, FSql, sqlite3_errmsg(FDb));
}
