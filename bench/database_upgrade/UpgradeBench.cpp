// The upgrade of a 3300 database holding 100,000 journal records, beside the time the sqlite3
// tool takes to copy the same tables into a new file; prints records per second and the ratio
// upgrade / copy (goal: within 5x).
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "database/DatabaseUpdate.h"
#include "database/StoredProcedures.h"
#include "platform/ProcessStart.h"
#include "platform/Text1251.h"

extern char** environ;

namespace {

// Read once at static initialisation; atoi turns a non-numeric value into 0, which leaves the
// journal empty, and RLK_BENCH_RECORDS=5000 builds 5000 records instead.
const int RecordCount = std::getenv("RLK_BENCH_RECORDS") ? std::atoi(std::getenv("RLK_BENCH_RECORDS")) : 100000;
// Set by main before any benchmark runs; every file lives under it, and the whole folder is
// removed at the end.
std::string Dir;
// These hold the last iteration's times; 0 means the run never finished, and main checks for that
// before it prints the summary.
double UpgradeSeconds = 0, CopySeconds = 0;
std::string StageTimes;

// Journal mode MEMORY and synchronous OFF only speed up building the template, which is never
// timed. Each record adds 19 rows (1 journal, 1 measurement, 3 axes, 4 calcdata, 8 calc, 1 permit,
// 1 photo), so 100,000 records give 1.9 million rows and 200,000,000 photo bytes.
std::string MakeTemplate() {
  const std::string path = Dir + "/template3300.db3";
  CppSQLite3DB db;
  db.OpenFile(path);
  db.Execute("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF");
  db.BeginTransaction();
  // The stored procedures must already be loaded; main calls LoadStoredProcedures before any
  // benchmark asks for the template.
  db.RunProcedure("schema_create_3300");
  for (int r = 1; r <= 20; ++r) {
    db.Execute("INSERT INTO route (route_id, route_len, route_name, hidden) VALUES (" + std::to_string(r) +
               ", 100, 'Трасса', 0)");
    db.Execute("INSERT INTO route_part (id, roadnorm, km) VALUES (" + std::to_string(r) + ", 1, 60), (" +
               std::to_string(r) + ", 2, 40)");
  }
  for (int m = 1; m <= 500; ++m)
    db.Execute("INSERT INTO marka (mrk_id, mrk_axis, mrk_ax1, mrk_ax2, mrk_ax3, mrk_len12, mrk_len23) VALUES (" +
               std::to_string(m) + ", 3, 6000, 10000, 9000, 3500, 1300)");
  auto journal = db.PrepareStatement(
      "INSERT INTO journal (j_id, j_date, j_time, j_route, j_axis, measurement_id, comments) "
      "VALUES (?, '2024-05-01', '10:00:00', ?, 3, ?, 'запись')");
  auto measurement = db.PrepareStatement(
      "INSERT INTO measurement (id, journal_id, time_stamp, type, total_weight) VALUES (?, ?, '2024-05-01 10:00:00', 1, 25000)");
  auto axle = db.PrepareStatement(
      "INSERT INTO axes (measurement_id, n, date_stamp, time_stamp, weight, spacing, before_tm, scales_tm, error) "
      "VALUES (?, ?, '2024-05-01', '10:00:01', 8000, 3500, 500, 300, 80)");
  auto calcdata = db.PrepareStatement("INSERT INTO calcdata (j_id, code, weight, len) VALUES (?, ?, 8000, 3500)");
  auto calc = db.PrepareStatement(
      "INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (?, ?, ?, 6000, 500, 1.5, 10)");
  auto permit = db.PrepareStatement(
      "INSERT INTO permit (p_recid, type, ax1, ax2, ax3, p_full, kind, p_organ) VALUES (?, 1, 6000, 10000, 9000, "
      "25000, 1, 'Росавтодор')");
  auto photo = db.PrepareStatement("INSERT INTO photo (j_id, time_stamp, code, image) VALUES (?, '2024-05-01', 1, ?)");
  const std::string jpeg(2000, '\x5A');
  for (int j = 1; j <= RecordCount; ++j) {
    journal.Bind(1, j);
    // Records cycle through the 20 routes: j = 19 gets route 20 and j = 20 gets route 1.
    journal.Bind(2, 1 + j % 20);
    journal.Bind(3, j);
    journal.Execute();
    measurement.Bind(1, j);
    measurement.Bind(2, j);
    measurement.Execute();
    for (int n = 1; n <= 3; ++n) {
      axle.Bind(1, j);
      axle.Bind(2, n);
      axle.Execute();
    }
    for (int code = 0; code <= 3; ++code) {
      calcdata.Bind(1, j);
      calcdata.Bind(2, code);
      calcdata.Execute();
    }
    for (int rn = 1; rn <= 2; ++rn)
      for (int code = 0; code <= 3; ++code) {
        calc.Bind(1, j);
        calc.Bind(2, rn);
        calc.Bind(3, code);
        calc.Execute();
      }
    permit.Bind(1, j);
    permit.Execute();
    photo.Bind(1, j);
    // Every photo row gets the same 2000 bytes, passed with an explicit length.
    photo.Bind(2, jpeg.data(), static_cast<int>(jpeg.size()));
    photo.Execute();
  }
  db.CommitTransaction();
  return path;
}

// Each run works on its own copy, so the template stays unchanged for the other benchmark. The old
// file is removed first because std::filesystem::copy_file fails by default when the target
// exists.
std::string Fresh(const std::string& templ, const char* name) {
  const std::string path = Dir + "/" + name;
  std::filesystem::remove(path);
  std::filesystem::copy_file(templ, path);
  return path;
}

// The template is built on the first call, which both benchmarks make while timing is paused, so
// the long build is never measured.
const std::string& Template() {
  static const std::string path = MakeTemplate();
  return path;
}

void Upgrade(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string file = Fresh(Template(), "upgrade.db3");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    // OnProgress can report the same stage many times, so only a change of StageText closes a
    // stage. For example, the reports "A", "A", "B" end "opening" at the first "A" and end "A" at
    // "B", and the endStage call after Execute ends "B".
    TDatabaseUpdateTask task(file);
    // Time per stage, printed after the run.
    auto last = start;
    std::string stage = "opening";
    StageTimes.clear();
    const auto endStage = [&] {
      const auto now = std::chrono::steady_clock::now();
      StageTimes += stage + ": " + std::to_string(std::chrono::duration<double>(now - last).count()) + " s\n";
      last = now;
    };
    task.OnProgress = [&](TTaskState s) {
      if (s.StageText == stage) return;
      endStage();
      stage = s.StageText;
    };
    task.Execute();
    endStage();
    UpgradeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // RLK_BENCH_KEEP names where to keep the upgraded file, to compare the results of two builds.
    if (const char* keep = std::getenv("RLK_BENCH_KEEP")) {
      // Timing is paused so that the copy to the kept file adds nothing to the measured time.
      state.PauseTiming();
      std::filesystem::copy_file(file, keep, std::filesystem::copy_options::overwrite_existing);
      state.ResumeTiming();
    }
  }
  // For example, 100,000 records upgraded in 20 s give 5000 records/s.
  state.counters["records/s"] = RecordCount / UpgradeSeconds;
}

// The script attaches the source, and inside one transaction rebuilds each table with CREATE TABLE
// AS SELECT; writing the script happens while timing is paused, so only the tool's run is
// measured.
void SqliteToolCopy(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string source = Fresh(Template(), "source.db3");
    const std::string target = Dir + "/copy.db3";
    std::filesystem::remove(target);
    const std::string script = Dir + "/copy.sql";
    {
      std::ofstream out(script);
      // Table names are put in double quotes in the script, so names that are SQL keywords still
      // work.
      out << "ATTACH '" << source << "' AS s;\nBEGIN;\n";
      CppSQLite3DB db;
      db.OpenFile(source, false);
      for (auto q = db.ExecuteQuery("SELECT name FROM sqlite_master WHERE type = 'table'"); !q.AtEnd(); q.MoveNext())
        out << "CREATE TABLE \"" << q.TextColumn(0) << "\" AS SELECT * FROM s.\"" << q.TextColumn(0) << "\";\n";
      out << "COMMIT;\n";
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const std::string read = ".read " + script;
    // A nonzero exit leaves CopySeconds at 0, and main then prints no ratio.
    if (platform::RunProgramAndWait("/usr/bin", {"sqlite3", target, read}) != 0) {
      state.SkipWithError("sqlite3 copy failed");
      return;
    }
    CopySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

}  // namespace

// Real time is needed because the copy runs in a child process, whose work this process's CPU time
// would not include.
BENCHMARK(Upgrade)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SqliteToolCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "rlkupgradeXXXXXX").string();
  Dir = mkdtemp(pattern.data());
  // This must run before the benchmarks, because building the template runs a stored procedure.
  LoadStoredProcedures();
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // StageTimes holds only the stages of the last upgrade run.
  std::printf("%s", platform::Cp1251ToUtf8(StageTimes).c_str());   // stage captions are 1251 texts
  if (UpgradeSeconds > 0 && CopySeconds > 0) {
    std::printf("upgrade %.2f s (%.0f records/s), sqlite3 copy %.2f s\n", UpgradeSeconds,
                RecordCount / UpgradeSeconds, CopySeconds);
    // For example, an upgrade of 12 s beside a 3 s copy gives 4.0, inside the goal of 5x.
    PrintRatioLine("database_upgrade_bench: upgrade / sqlite3 copy", UpgradeSeconds / CopySeconds, {false, 5.0});
  }
  std::filesystem::remove_all(Dir);
  return 0;
}
