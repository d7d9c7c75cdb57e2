// Inserting and reading back 200,000 rows through TDBCursor beside the same work on the
// raw SQLite C API; prints the ratio raw / cursor (1.0 = no cost, goal >= 0.8).
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "database/DBCursor.h"

namespace {

// Both benchmarks write and read this many rows, so their times can be compared directly.
constexpr int RowCount = 200000;
// Row i gets Texts[i & 3], the same as i % 4, so row 6 gets the third text; the texts are
// multi-byte UTF-8, so the lengths summed on read are byte counts.
const char* const Texts[] = {"А123ВС77", "Щебень", "Иванов Иван", "КАМАЗ 65115"};
// Both bests start far above any real run, so the first iteration's time always replaces them
// through std::min.
double BestRawSeconds = 1e9;
double BestCursorSeconds = 1e9;

// The folder is made by mkdtemp only on the first call, because a function-local static is
// initialised once, and every later call reuses it; any file left at the path is removed first, so
// each iteration starts on an empty database.
std::string TempFile(const char* name) {
  static std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "rlkbenchXXXXXX").string();
    return std::string(mkdtemp(pattern.data()));
  }();
  const std::string path = dir + "/" + name;
  std::filesystem::remove(path);
  return path;
}

const char* const Schema = "CREATE TABLE m (id INTEGER PRIMARY KEY, weight INTEGER, speed REAL, reg TEXT)";

// The clock covers the whole iteration, from open to close, and only the fastest of the iterations
// is kept.
void RawWork(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    // The same open flags as the layer, so that only the layer itself is measured.
    sqlite3_open_v2(TempFile("raw.db3").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db, Schema, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    // The named parameters are bound by position, 1 to 3, in the order they appear in the SQL
    // text.
    sqlite3_prepare_v2(db, "INSERT INTO m (weight, speed, reg) VALUES (:weight, :speed, :reg)", -1, &ins, nullptr);
    for (int i = 0; i < RowCount; ++i) {
      sqlite3_bind_int(ins, 1, i);
      sqlite3_bind_double(ins, 2, i * 0.5);
      // SQLITE_TRANSIENT makes SQLite take its own copy of the text before the call returns.
      sqlite3_bind_text(ins, 3, Texts[i & 3], -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, weight, speed, reg FROM m", -1, &sel, nullptr);
    long long sum = 0;
    while (sqlite3_step(sel) == SQLITE_ROW) {
      sum += sqlite3_column_int(sel, 1) + static_cast<long long>(sqlite3_column_double(sel, 2));
      const auto* reg = reinterpret_cast<const char*>(sqlite3_column_text(sel, 3));
      // The text is copied into a std::string by its byte count, so the raw path pays a string
      // copy for each row just as the cursor's text read does.
      std::string text(reg, static_cast<size_t>(sqlite3_column_bytes(sel, 3)));
      sum += static_cast<long long>(text.size());
    }
    sqlite3_finalize(sel);
    sqlite3_close(db);
    benchmark::DoNotOptimize(sum);
    // The fastest of the five iterations is kept, which damps one-off stalls such as a slow file
    // creation.
    BestRawSeconds = std::min(BestRawSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void CursorWork(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CppSQLite3DB db;
    db.OpenFile(TempFile("cursor.db3"));
    db.Execute(Schema);
    db.BeginTransaction();
    TDBCursor ins(&db);
    ins.Prepare("INSERT INTO m (weight, speed, reg) VALUES (:weight, :speed, :reg)");
    for (int i = 0; i < RowCount; ++i) {
      ins.BindInt("weight", i);
      ins.BindFloat("speed", i * 0.5);
      ins.BindText("reg", Texts[i & 3]);
      ins.Exec();
    }
    db.CommitTransaction();
    TDBCursor sel(&db);
    long long sum = 0;
    // The loop reads until Eof, moving one row per Next.
    for (sel.OpenSql("SELECT id, weight, speed, reg FROM m"); !sel.Eof(); sel.Next()) {
      sum += sel.FieldInt("weight");
      double speed = 0;
      // GetFloat writes the column's value into speed through its reference argument.
      sel.GetFloat("speed", speed);
      sum += static_cast<long long>(speed);
      sum += static_cast<long long>(sel.FieldText("reg").size());
    }
    benchmark::DoNotOptimize(sum);
    BestCursorSeconds =
        std::min(BestCursorSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

}  // namespace

// Five iterations each, with the best of them used for the ratio printed by main.
BENCHMARK(RawWork)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(CursorWork)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("raw %.3f s, cursor %.3f s\n", BestRawSeconds, BestCursorSeconds);
  // Raw time over cursor time: for example, raw 1.6 s and cursor 2.0 s give 0.8, the goal named in
  // the header.
  PrintRatioLine("database_cursor_bench: raw SQLite / cursor", BestRawSeconds / BestCursorSeconds, {true, 0.8});
  return 0;
}
