// Counting a month of 200,000 journal records into the bins of the statistics diagrams, beside
// the sqlite3 tool running the same query with the binning as a GROUP BY (goal: within 2x of
// it). The heaviest-axle diagram reads a JSON list per row; the total-weight one a number.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/RatioReporter.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "journal/statistics/StatisticsBins.h"
#include "platform/ProcessStart.h"

namespace {

namespace fs = std::filesystem;

// BestSeconds holds the fastest iteration of each benchmark, keyed by the name passed in. Zero
// means that benchmark has not completed an iteration.
constexpr int RecordCount = 200000;
fs::path Folder;
std::string File;
std::map<std::string, double> BestSeconds;  // by benchmark function

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Makes a fresh folder with mkdtemp and copies the initial database into it. It then inserts
// RecordCount measurement and journal pairs inside one transaction. Synchronous writes are turned
// off only to speed up this fill.
void MakeDatabase() {
  std::string pattern = (fs::temp_directory_path() / "rlkstatbenchXXXXXX").string();
  Folder = mkdtemp(pattern.data());
  File = (Folder / "database.db3").string();
  fs::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", File);
  CppSQLite3DB db;
  db.OpenFile(File, false);
  db.Execute("PRAGMA synchronous = OFF");
  db.BeginTransaction();
  TDBCursor measurement(&db), journal(&db);
  measurement.Prepare("INSERT INTO measurement (time_stamp, type, total_weight, speed, axle_weight) VALUES (:t, 1, :w, :s, :a)");
  journal.Prepare("INSERT INTO journal (vtype, type, time_stamp, compensation, measurement_id) VALUES ('T2S2', 2, :t, :c, :m)");
  for (int i = 0; i < RecordCount; ++i) {
    char t[32], axles[96];
    // The day is 1 + i % 30, so every record falls within the queried month. For example, i = 3661
    // gives day 2 at 01:01:01.
    std::snprintf(t, sizeof t, "2024-03-%02d %02d:%02d:%02d", 1 + i % 30, i / 3600 % 24, i / 60 % 60, i % 60);
    // Five axle weights, each cycling in its own range. For i = 0 the list is
    // [5000,7000,8000,6000,9000], whose maximum 9000 lands in heaviest-axle bin 9.
    std::snprintf(axles, sizeof axles, "[%d,%d,%d,%d,%d]", 5000 + i % 4000, 7000 + i % 9000, 8000 + i % 7000,
                  6000 + i % 11000, 9000 + i % 3000);
    measurement.BindText("t", t);
    // Total weights run from 10000 to 69999.
    measurement.BindInt("w", 10000 + (i * 37) % 60000);
    measurement.BindFloat("s", (i % 900) / 10.0);
    measurement.BindText("a", axles);
    measurement.Exec();
    journal.BindText("t", t);
    journal.BindFloat("c", (i * 13) % 90000);
    // Links the journal row to the measurement row inserted just above, which the LEFT OUTER JOIN
    // then follows.
    journal.BindInt("m", measurement.LastInsertId());
    journal.Exec();
  }
  db.CommitTransaction();
}

const char* const Period = " WHERE date(j.time_stamp) >= '2024-03-01' AND date(j.time_stamp) <= '2024-03-31'";
const char* const Joined = "journal j LEFT OUTER JOIN measurement m ON m.id = j.measurement_id";

// Bins each joined row in the period and keeps bins 0 to binCount - 1, grouped by bin. The outer
// count makes the tool print one number. With binCount 20 the filter is BETWEEN 0 AND 19.
std::string ToolQuery(const std::string& binExpression, int binCount) {
  return "SELECT count(*) FROM (SELECT b, count(*) FROM (SELECT " + binExpression + " AS b FROM " + Joined + Period +
         ") WHERE b BETWEEN 0 AND " + std::to_string(binCount - 1) + " GROUP BY b);";
}

// Times the whole process, including the tool's start-up. A nonzero exit skips the benchmark and
// stops its loop.
void SqliteTool(benchmark::State& state, const std::string& query, const std::string& name) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (platform::RunProgramAndWait("/usr/bin", {"sqlite3", File, query}) != 0) {
      state.SkipWithError("sqlite3 failed");
      break;
    }
    double& best = BestSeconds[name];
    // The first iteration sets best; later ones keep the minimum.
    best = best > 0 ? std::min(best, Since(start)) : Since(start);
  }
}

void Ours(benchmark::State& state, TDiagramKind kind, const std::string& name) {
  CppSQLite3DB db;
  // The database is opened once, outside the timed part.
  db.OpenFile(File, false);
  int counted = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    counted = 0;
    // Sums every bin's count into the counter, so it can be checked against the number of records.
    for (int n : CountBins(db, kind, EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31))) counted += n;
    double& best = BestSeconds[name];
    best = best > 0 ? std::min(best, Since(start)) : Since(start);
  }
  state.counters["counted"] = counted;
}

void ToolHeaviestAxle(benchmark::State& state) {
  // Integer division of the largest axle weight by 1000, so 9000 and 9999 both give bin 9. Rows
  // without a measurement fall into bin 0 through coalesce.
  SqliteTool(state, ToolQuery("coalesce((SELECT max(CAST(value AS INTEGER)) FROM json_each(m.axle_weight)), 0) / 1000", 20),
             "ToolHeaviestAxle");
}
void OursHeaviestAxle(benchmark::State& state) { Ours(state, TDiagramKind::HeaviestAxle, "OursHeaviestAxle"); }
void ToolTotalWeight(benchmark::State& state) {
  // Rounds the weight to the nearest thousand: 10499 gives 10 and 10500 gives 11.
  SqliteTool(state, ToolQuery("CAST(coalesce(m.total_weight, 0) / 1000.0 + 0.5 AS INTEGER)", 70), "ToolTotalWeight");
}
void OursTotalWeight(benchmark::State& state) { Ours(state, TDiagramKind::TotalWeight, "OursTotalWeight"); }

}  // namespace

BENCHMARK(ToolHeaviestAxle)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OursHeaviestAxle)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ToolTotalWeight)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OursTotalWeight)->Unit(benchmark::kMillisecond)->Iterations(3);

// The database must exist before any benchmark runs. The ratio line is printed only when the
// tool's time is positive, which it is not after a failure or when that benchmark is filtered out.
// Setting RLK_BENCH_KEEP leaves the folder in place.
int main(int argc, char** argv) {
  MakeDatabase();
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const char* what : {"HeaviestAxle", "TotalWeight"}) {
    const double tool = BestSeconds[std::string("Tool") + what];
    const double ours = BestSeconds[std::string("Ours") + what];
    std::printf("%d records, %s: sqlite3 tool %.1f ms, ours %.1f ms\n", RecordCount, what, tool * 1e3, ours * 1e3);
    if (tool > 0) PrintRatioLine(std::string("statistics ") + what + " ours/tool", ours / tool, {false, 2.0});
  }
  if (std::getenv("RLK_BENCH_KEEP")) std::printf("kept %s\n", Folder.c_str());
  else fs::remove_all(Folder);
  return 0;
}
