// The ODBC wrapper beside the bare ODBC calls it wraps, both on the SQLite ODBC driver and a
// real file: a prepared insert run once per row inside one transaction (as an export of journal
// records runs), then the rows read back. Prints the wrapper's time over the bare calls' time.
#include "platform/OdbcConnection.h"
#include "platform/OdbcStatement.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Each iteration inserts and reads back this many rows; SetItemsProcessed reports the same count
// per iteration.
constexpr int Rows = 2000;
constexpr const char* InsertSql = "INSERT INTO r (id, plate, weight, stamp) VALUES (?, ?, ?, ?)";
constexpr const char* SelectSql = "SELECT id, plate, weight, stamp FROM r";

// Made once through a static lambda: mkstemp creates a unique empty file, its descriptor is closed
// at once, and only the name is kept, so both benchmarks open the same file.
std::string DatabasePath() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "rlk-odbc-bench-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) ::close(fd);
    return pattern;
  }();
  return path;
}

std::string ConnectionString() { return std::string("DRIVER=") + RLK_SQLITE_ODBC_DRIVER + ";Database=" + DatabasePath(); }

// Dropping and recreating gives every iteration an empty table; both benchmarks call it with
// timing paused, so it stays out of the figures.
void ResetTable(platform::TOdbcConnection& connection) {
  connection.ExecuteDirect("DROP TABLE IF EXISTS r");
  connection.ExecuteDirect("CREATE TABLE r (id INTEGER, plate TEXT, weight REAL, stamp TIMESTAMP)");
}

void BM_WrapperInsertAndRead(benchmark::State& state) {
  platform::TOdbcConnection connection(ConnectionString(), 5);
  const std::string plate = "А123ВС77";
  for (auto _ : state) {
    state.PauseTiming();
    ResetTable(connection);
    state.ResumeTiming();
    // With autocommit off, all the inserts form one transaction, ended by the Commit below;
    // autocommit is turned back on before the read.
    connection.SetAutoCommit(false);
    platform::TOdbcStatement insert(connection, InsertSql);
    for (int i = 0; i < Rows; ++i) {
      insert.BindInt64(1, i);
      insert.BindText(2, plate);
      insert.BindDouble(3, i * 0.001);
      // The minute cycles through i % 60, so it stays within 0 to 59 for any row count.
      insert.BindTimestamp(4, {2026, 12, 12, 10, i % 60, 0, 0});
      insert.Execute();
    }
    connection.Commit();
    connection.SetAutoCommit(true);
    platform::TOdbcStatement select(connection);
    select.ExecuteDirect(SelectSql);
    double sum = 0;
    while (select.Fetch()) sum += *select.Int64(0) + *select.Double(2) + select.Text(1).size();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Rows);
}

// The same work in bare ODBC calls: parameters bound once to fixed buffers.
void BM_BareOdbcInsertAndRead(benchmark::State& state) {
  platform::TOdbcConnection connection(ConnectionString(), 5);
  // The bare calls run on the wrapper's own connection handle, so both benchmarks pay the same
  // connect cost outside the timed loop.
  auto* dbc = static_cast<SQLHDBC>(connection.NativeHandle());
  const std::string plate = "\xD0\x90" "123" "\xD0\x92\xD0\xA1" "77";  // UTF-8, as the driver takes it
  for (auto _ : state) {
    state.PauseTiming();
    ResetTable(connection);
    state.ResumeTiming();
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLPrepare(stmt, (SQLCHAR*)InsertSql, SQL_NTS);
    SQLBIGINT id = 0;
    double weight = 0;
    SQL_TIMESTAMP_STRUCT stamp{2026, 12, 12, 10, 0, 0, 0};
    // plateLength is both the buffer length and the length indicator; zero is the indicator of the
    // fixed-size parameters, a non-negative value marking them as not NULL.
    SQLLEN plateLength = static_cast<SQLLEN>(plate.size()), zero = 0;
    // Parameters are bound once to these variables' addresses; the loop only changes the
    // variables, and each SQLExecute reads them when it runs.
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &id, 0, &zero);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, plate.size(), 0, (SQLPOINTER)plate.data(),
                     plateLength, &plateLength);
    SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &weight, 0, &zero);
    // Column size 19 fits "YYYY-MM-DD HH:MM:SS", and 0 decimal digits leaves no fractional
    // seconds.
    SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &stamp, 0, &zero);
    for (int i = 0; i < Rows; ++i) {
      id = i;
      weight = i * 0.001;
      stamp.minute = static_cast<SQLUSMALLINT>(i % 60);
      SQLExecute(stmt);
    }
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    // Unbinding the insert's parameters lets the same statement handle run the SELECT, which has
    // no parameter markers.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLExecDirect(stmt, (SQLCHAR*)SelectSql, SQL_NTS);
    double sum = 0;
    // The loop stops at SQL_NO_DATA, or at any error or warning return.
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      SQLBIGINT readId = 0;
      double readWeight = 0;
      char text[64];
      SQL_TIMESTAMP_STRUCT readStamp;
      SQLLEN indicator = 0;
      SQLGetData(stmt, 1, SQL_C_SBIGINT, &readId, 0, &indicator);
      SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &indicator);
      SQLGetData(stmt, 3, SQL_C_DOUBLE, &readWeight, 0, &indicator);
      SQLGetData(stmt, 4, SQL_C_TYPE_TIMESTAMP, &readStamp, sizeof readStamp, &indicator);
      sum += readId + readWeight + indicator;
    }
    // Freeing the handle also closes the SELECT's cursor before the next iteration recreates the
    // table.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Rows);
}

// MinTime(2.0) adds "/min_time:2.000" to each benchmark's name, which is the key main looks its
// time up by.
BENCHMARK(BM_WrapperInsertAndRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareOdbcInsertAndRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.RealMs["BM_WrapperInsertAndRead/min_time:2.000"];
  const double anchor = reporter.RealMs["BM_BareOdbcInsertAndRead/min_time:2.000"];
  // Removed only after both benchmarks have run, since they share the file.
  std::filesystem::remove(DatabasePath());
  // If either time is not positive, for example when a filter left a benchmark out, no ratio is
  // printed.
  if (ours > 0 && anchor > 0) {
    std::printf("%d rows inserted and read: wrapper %.2f ms, bare ODBC calls %.2f ms\n", Rows, ours, anchor);
    PrintRatioLine("odbc_bench: wrapper time / bare ODBC time", ours / anchor, {false, 1.25});
  }
  benchmark::Shutdown();
  return 0;
}
