#include "database/CppSQLite3DB.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

#include "core/StringTools.h"
#include "database/DbSupport.h"
#include "database/StatementTimeLimit.h"
#include "platform/PrivateFiles.h"
#include "platform/Text1251.h"

std::atomic<bool> SqlTraceEnabled{false};

namespace {

// Statement trace: the text with its placeholders, never the bound values.
int TraceCallback(unsigned kind, void*, void* p, void* x) {
  if (!dbsupport::LogWanted(dbsupport::TLogLevel::Trace)) return 0;
  if (kind == SQLITE_TRACE_STMT) {
    // The statement as written, or the "-- TRIGGER name" line of a trigger it fires.
    const auto* text = static_cast<const char*>(x);
    dbsupport::Log(dbsupport::TLogLevel::Trace, "SQL;       ; %s", text ? text : "");
    return 0;
  }
  auto* stmt = static_cast<sqlite3_stmt*>(p);
  const char* sql = stmt ? sqlite3_sql(stmt) : nullptr;
  if (!sql) sql = "";
  if (kind == SQLITE_TRACE_PROFILE) {
    const long long ns = *static_cast<const sqlite3_int64*>(x);
    dbsupport::Log(dbsupport::TLogLevel::Trace, "SQL; %6lld; %s", ns / 1000000, sql);
  }
  return 0;
}

bool EqualsNoCaseAscii(const char* a, const std::string& b) {
  const size_t n = std::strlen(a);
  if (n != b.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string ValueText(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text ? std::string(text, static_cast<size_t>(sqlite3_value_bytes(value))) : std::string();
}

// RegNumberLike(plate, text): 1 when the normal form of text occurs inside that of plate.
// A plate search runs it once per journal row, so a row costs no allocation.
void RegNumberLikeFunc(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 2) {
    sqlite3_result_int(context, 0);
    return;
  }
  // The search text is constant over a query: SQLite keeps its normal form between rows.
  const auto* needle = static_cast<const std::string*>(sqlite3_get_auxdata(context, 1));
  std::string local;
  if (!needle) {
    local = StringTools::NormalizeRegNumber(ValueText(argv[1]));
    sqlite3_set_auxdata(context, 1, new std::string(local), [](void* p) { delete static_cast<std::string*>(p); });
    needle = &local;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const size_t bytes = text ? static_cast<size_t>(sqlite3_value_bytes(argv[0])) : 0;
  // The normal form is never longer than the text, so a shorter plate cannot hold the needle.
  if (needle->empty() || bytes < needle->size()) {
    sqlite3_result_int(context, 0);
    return;
  }
  char buffer[64];
  std::string large;
  char* form = buffer;
  if (bytes > sizeof buffer) {
    large.resize(bytes);
    form = large.data();
  }
  const std::string_view plate(form, StringTools::NormalizeRegNumber(std::string_view(text, bytes), form));
  sqlite3_result_int(context, plate.find(*needle) != std::string_view::npos ? 1 : 0);
}

}  // namespace

bool IsSqlIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

CppSQLite3DB::~CppSQLite3DB() { CloseFile(); }

void CppSQLite3DB::OpenFile(const std::string& path, bool createMissing, const char* vfs) {
  const std::string osPath = platform::OsPath(path);
  // A database is the user's alone: SQLite would make a new one (and its journals, which
  // take the database's mode) readable by every user.
  if (!osPath.empty() && osPath[0] != ':' && osPath.rfind("file:", 0) != 0)
    platform::PrepareOwnDataFile(osPath, createMissing);
  sqlite3* db = nullptr;
  // A connection belongs to one thread at a time, so SQLite need not lock it on every call.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (createMissing ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(osPath.c_str(), &db, flags, vfs);
  if (rc != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw CppSQLite3Exception(rc, path, message);
  }
  CloseFile();   // an object opened again leaves its old connection only once the new one is open
  FDb = db;
  // A file may come from anywhere: its schema's triggers, views and defaults run as plain data,
  // never with functions that have side effects, and no statement can corrupt the file on purpose.
  sqlite3_db_config(FDb, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(FDb, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  statementlimit::Install(FDb, &FStatementLimitMs);
  FStatements = std::make_shared<TStatementCache>();
  if (SqlTraceEnabled) EnableTrace();
  sqlite3_create_function(FDb, "RegNumberLike", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, RegNumberLikeFunc,
                          nullptr, nullptr);
  SetBusyWait(FBusyTimeoutMs);
}

void CppSQLite3DB::SetStatementTimeLimit(int ms) {
  FStatementLimitMs = ms > 0 ? ms : 0;
  if (FDb) statementlimit::Install(FDb, &FStatementLimitMs);
}

void CppSQLite3DB::CloseFile() {
  if (!FDb) return;
  if (FStatements) FStatements->Close();
  FStatements.reset();
  sqlite3_close_v2(FDb);
  FDb = nullptr;
}

void CppSQLite3DB::AttachFile(const std::string& file, const std::string& alias) {
  if (!IsSqlIdentifier(alias))
    throw CppSQLite3Exception(CPPSQLITE_ERROR, alias, "Invalid database alias");
  CppSQLite3Statement stmt = PrepareStatement("ATTACH DATABASE ? AS \"" + alias + "\"");
  const std::string osPath = platform::OsPath(file);
  stmt.Bind(1, osPath);
  stmt.Execute();
}

void CppSQLite3DB::DetachFile(const std::string& alias) {
  if (!IsSqlIdentifier(alias))
    throw CppSQLite3Exception(CPPSQLITE_ERROR, alias, "Invalid database alias");
  Execute("DETACH DATABASE \"" + alias + "\"");
}

void CppSQLite3DB::CheckOpen() const {
  if (!FDb) throw CppSQLite3Exception(CPPSQLITE_ERROR, "", "Database not open");
}

sqlite3_stmt* CppSQLite3DB::CompileSql(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(FDb, sql.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, sql, sqlite3_errmsg(FDb));
  return stmt;
}

CppSQLite3Statement CppSQLite3DB::PrepareStatement(const std::string& sql) {
  CheckOpen();
  if (sqlite3_stmt* cached = FStatements->Take(sql)) return CppSQLite3Statement(FDb, cached, sql, FStatements);
  return CppSQLite3Statement(FDb, CompileSql(sql), sql, FStatements);
}

int CppSQLite3DB::Execute(const std::string& sql) {
  CheckOpen();
  if (FStatementLimitMs > 0) return ExecuteEachLimited(sql);
  char* error = nullptr;
  const int rc = sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, sql, error ? error : sqlite3_errmsg(FDb), error != nullptr);
  return sqlite3_changes(FDb);
}

// What sqlite3_exec does, one statement at a time, so that the time limit counts per statement
// and not for a whole script (an upgrade procedure holds many).
int CppSQLite3DB::ExecuteEachLimited(const std::string& sql) {
  const char* rest = sql.c_str();
  while (*rest) {
    sqlite3_stmt* stmt = nullptr;
    const char* next = nullptr;
    int rc = sqlite3_prepare_v2(FDb, rest, -1, &stmt, &next);
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, sql, sqlite3_errmsg(FDb));
    rest = next;
    if (!stmt) continue;   // blanks or a comment
    statementlimit::BeginCall();
    do rc = sqlite3_step(stmt);
    while (rc == SQLITE_ROW);
    if (rc != SQLITE_DONE) {
      const std::string message = statementlimit::ErrorText(FDb);
      sqlite3_finalize(stmt);
      throw CppSQLite3Exception(rc, sql, message);
    }
    sqlite3_finalize(stmt);
  }
  return sqlite3_changes(FDb);
}

CppSQLite3Query CppSQLite3DB::ExecuteQuery(const std::string& sql) {
  CheckOpen();
  sqlite3_stmt* stmt = CompileSql(sql);
  // A text without a statement compiles to nothing; stepping that would report "not an error".
  if (!stmt) throw CppSQLite3Exception(CPPSQLITE_ERROR, sql, "Null Virtual Machine pointer");
  statementlimit::BeginCall();
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) return CppSQLite3Query(FDb, stmt, sql, true, true);
  if (rc == SQLITE_ROW) return CppSQLite3Query(FDb, stmt, sql, false, true);
  const int code = sqlite3_finalize(stmt);
  throw CppSQLite3Exception(code, sql, statementlimit::ErrorText(FDb));
}

int CppSQLite3DB::ExecuteScalar(const std::string& sql) {
  CppSQLite3Query query = ExecuteQuery(sql);
  if (query.AtEnd() || query.ColumnCount() < 1)
    throw CppSQLite3Exception(CPPSQLITE_ERROR, sql, "Invalid scalar query");
  const char* text = query.ColumnText(0);
  return text ? static_cast<int>(std::atol(text)) : 0;
}

bool CppSQLite3DB::HasTable(const std::string& name) {
  CppSQLite3Statement stmt =
      PrepareStatement("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND lower(name)=lower(?1)");
  stmt.Bind(1, name);
  CppSQLite3Query query = stmt.ExecuteQuery();
  return !query.AtEnd() && query.IntColumn(0) > 0;
}

bool CppSQLite3DB::HasColumn(const std::string& table, const std::string& column) {
  if (!HasTable(table)) return false;
  CppSQLite3Statement stmt = PrepareStatement("SELECT name FROM pragma_table_info(?1)");
  stmt.Bind(1, table);
  for (CppSQLite3Query query = stmt.ExecuteQuery(); !query.AtEnd(); query.MoveNext()) {
    const char* name = query.ColumnText(0);
    if (name && EqualsNoCaseAscii(name, column)) return true;
  }
  return false;
}

// SQLite itself would crash on a closed handle.
int CppSQLite3DB::InsertedRowId() const { return FDb ? static_cast<int>(sqlite3_last_insert_rowid(FDb)) : 0; }

void CppSQLite3DB::SetBusyWait(int ms) {
  FBusyTimeoutMs = ms;
  if (FDb) sqlite3_busy_timeout(FDb, ms);
}

void CppSQLite3DB::EnableTrace() {
  if (FDb) sqlite3_trace_v2(FDb, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, TraceCallback, nullptr);
}
