// The unload of one month of 100,000 journal records with their measurements and photos into
// its archive file, beside the sqlite3 tool moving the same rows: copying them with INSERT INTO
// ... SELECT between attached files into a file that already has the schema, then deleting them
// from the database with our cache size (goal: at most the tool's time). Each run starts from a
// fresh copy of the same database; the copy is not timed. One untimed run of each warms up, the
// runs of both take turns, and the best of each counts.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/RatioReporter.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/StoredProcedures.h"
#include "database/maintenance/DatabaseUnloadTask.h"
#include "platform/ProcessStart.h"

namespace {

namespace fs = std::filesystem;

constexpr int MonthCount = 100000;              // journal records of the month
constexpr int JournalCount = MonthCount * 11 / 10;  // and a tenth more in the next month
constexpr int PhotoBytes = 1024;
const char* const Month = "2024-03";

fs::path Folder;
std::string Pristine;  // the database as built
std::string Work;      // the copy each run works on
std::string EmptyArchive;
double BestToolMoveSeconds = 1e9;
double BestUnloadSeconds = 1e9;
double BestCopySeconds = 1e9;  // the unload up to its archive in place, before the removal
double BestRemovalSeconds = 1e9;  // from the archive in place to the end of the unload
double BestToolMoveCpu = 1e9, BestUnloadCpu = 1e9;

// Processor time (user and system) of this process or of its finished children: steadier than
// the wall clock on a loaded machine, though it leaves out the waits for the disk.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void MakeDatabase() {
  std::string pattern = (fs::temp_directory_path() / "rlkunloadbenchXXXXXX").string();
  Folder = mkdtemp(pattern.data());
  Pristine = (Folder / "pristine.db3").string();
  Work = (Folder / "database.db3").string();
  EmptyArchive = (Folder / "empty.db3").string();
  for (const std::string& file : {Pristine, EmptyArchive}) {
    CppSQLite3DB db;
    db.OpenFile(file);
    db.BeginTransaction();
    db.RunProcedure("schema_create");
    db.CommitTransaction();
  }
  CppSQLite3DB db;
  db.OpenFile(Pristine);
  db.Execute("PRAGMA synchronous = OFF");
  db.BeginTransaction();
  db.Execute("INSERT INTO session (id, begin_time, user_id) VALUES (1, '2024-03-01 08:00:00', 1);"
             "INSERT INTO condition (id, scales, location) VALUES (1, 1, 1);"
             "INSERT INTO route (id, name, km, hidden) VALUES (1, 'М-4', 120, 0);");
  TDBCursor measurement(&db), photo(&db), journal(&db);
  measurement.Prepare("INSERT INTO measurement (time_stamp, type, total_weight, total_error, speed, axle_weight, "
                      "axle_spacing, axle_error) VALUES (:t, 1, 36000, 300, 42.5, '[8000,9000,9500,9500]', "
                      "'[3600,1320,1320]', '[80,90,95,95]')");
  photo.Prepare("INSERT INTO photo (time_stamp, code, image) VALUES (:t, :code, :image)");
  journal.Prepare("INSERT INTO journal (vtype, type, time_stamp, automobile_id, session_id, route_id, axle_count, "
                  "condition_id, measurement_id, measurement1_id, measurement2_id, photo1_id, photo2_id, calculations) "
                  "VALUES ('T2S2', 2, :t, :vehicle, 1, 1, 4, 1, :m, :m, NULL, :p1, :p2, '[]')");
  std::string image(PhotoBytes, '\0');
  for (int i = 0; i < JournalCount; ++i) {
    char t[32];
    std::snprintf(t, sizeof t, "2024-%02d-%02d %02d:%02d:%02d", i % 11 == 10 ? 4 : 3, 1 + i % 28, i / 3600 % 24,
                  i / 60 % 60, i % 60);
    measurement.BindText("t", t);
    measurement.Exec();
    const int m = measurement.LastInsertId();
    int p[2];
    for (int code = 1; code <= 2; ++code) {
      for (size_t k = 0; k < image.size(); ++k) image[k] = static_cast<char>((i * 31 + code * 7 + k) & 0xFF);
      photo.BindText("t", t);
      photo.BindInt("code", code);
      photo.BindBlob("image", image.data(), static_cast<int>(image.size()));
      photo.Exec();
      p[code - 1] = photo.LastInsertId();
    }
    journal.BindText("t", t);
    journal.BindInt("vehicle", 1 + i % 5000);
    journal.BindInt("m", m);
    journal.BindInt("p1", p[0]);
    journal.BindInt("p2", p[1]);
    journal.Exec();
  }
  db.CommitTransaction();
}

void FreshCopy() {
  fs::copy_file(Pristine, Work, fs::copy_options::overwrite_existing);
  fs::remove_all(Folder / "Archive");
  fs::copy_file(EmptyArchive, Folder / "dst.db3", fs::copy_options::overwrite_existing);
}

// The anchor's copy: the month's journal rows, measurements and photos into an attached file
// that already has the schema, in one transaction.
std::string ToolCopyScript() {
  return "ATTACH '" + (Folder / "dst.db3").string() + "' AS dst; BEGIN;"
         "INSERT INTO dst.journal SELECT * FROM journal WHERE substr(time_stamp, 1, 7) = '" + Month + "';"
         "INSERT INTO dst.measurement SELECT * FROM measurement WHERE id IN (SELECT measurement1_id FROM dst.journal);"
         "INSERT INTO dst.photo SELECT * FROM photo WHERE id IN (SELECT photo1_id FROM dst.journal UNION "
         "SELECT photo2_id FROM dst.journal);"
         "COMMIT;";
}

// The anchor: the copy, then the copied rows deleted from the database in a transaction of
// their own, with the cache size and the deletion mode the unload uses.
std::string ToolMoveScript() {
  return ToolCopyScript() +
         "PRAGMA cache_size = -65536; PRAGMA secure_delete = FAST; BEGIN;"
         "DELETE FROM journal WHERE id IN (SELECT id FROM dst.journal);"
         "DELETE FROM measurement WHERE id IN (SELECT id FROM dst.measurement);"
         "DELETE FROM photo WHERE id IN (SELECT id FROM dst.photo);"
         "COMMIT;";
}

// One run of the tool on a fresh copy: its seconds, or -1 when it failed.
double ToolMove(double& best, double& bestCpu) {
  FreshCopy();
  const auto start = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds(RUSAGE_CHILDREN);
  if (platform::RunProgramAndWait("/usr/bin", {"sqlite3", Work, ".output /dev/null", ToolMoveScript()}) != 0)
    return -1;
  const double seconds = Since(start);
  best = std::min(best, seconds);
  bestCpu = std::min(bestCpu, CpuSeconds(RUSAGE_CHILDREN) - cpu);
  return seconds;
}

void SqliteToolMove(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = ToolMove(BestToolMoveSeconds, BestToolMoveCpu);
    if (seconds < 0) {
      state.SkipWithError("sqlite3 failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

// Ours: the whole month's unload (selection, archive with its schema, copy, rename, removal) on
// a fresh copy; its seconds.
double Unload(double& bestSeconds, double& bestCopy, double& bestRemoval, double& bestCpu) {
  FreshCopy();
  const auto start = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds(RUSAGE_SELF);
  TDatabaseUnloadTask task;
  task.DatabaseFile = Work;
  task.ArchiveDir = (Folder / "Archive").string();
  double copySeconds = 0;
  task.StepHook = [start, &copySeconds](TDatabaseUnloadTask::TUnloadStep step) {
    if (step == TDatabaseUnloadTask::TUnloadStep::ArchiveRenamed) copySeconds = Since(start);
  };
  task.UnloadMonth(Month);
  const double seconds = Since(start);
  bestSeconds = std::min(bestSeconds, seconds);
  bestCopy = std::min(bestCopy, copySeconds);
  bestRemoval = std::min(bestRemoval, seconds - copySeconds);
  bestCpu = std::min(bestCpu, CpuSeconds(RUSAGE_SELF) - cpu);
  return seconds;
}

void UnloadMonth(benchmark::State& state) {
  int archived = 0;
  for (auto _ : state)
    state.SetIterationTime(Unload(BestUnloadSeconds, BestCopySeconds, BestRemovalSeconds, BestUnloadCpu));
  CppSQLite3DB check;
  check.OpenFile((Folder / "Archive" / "archive-2024-03.db3").string(), false);
  archived = check.ExecuteScalar("SELECT count(*) FROM journal");
  state.counters["journal rows"] = archived;
}

}  // namespace

BENCHMARK(UnloadMonth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(SqliteToolMove)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

int main(int argc, char** argv) {
  LoadStoredProcedures();
  MakeDatabase();
  {
    double seconds = 1e9, copy = 1e9, removal = 1e9, cpu = 1e9;
    Unload(seconds, copy, removal, cpu);
    if (ToolMove(seconds, cpu) < 0) {
      std::printf("the anchor failed: sqlite3\n");
      return 1;
    }
  }
  InitializeTakingTurns(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("one month of %d journal records (%d in the month) with measurements and photos: unload %.1f ms "
              "(archive in place after %.1f ms, removal %.1f ms), sqlite3 tool copying and deleting %.1f ms; "
              "processor time: unload %.1f ms, tool %.1f ms, ratio %.2f\n",
              JournalCount, MonthCount, BestUnloadSeconds * 1e3, BestCopySeconds * 1e3, BestRemovalSeconds * 1e3,
              BestToolMoveSeconds * 1e3, BestUnloadCpu * 1e3, BestToolMoveCpu * 1e3, BestUnloadCpu / BestToolMoveCpu);
  PrintRatioLine("archive unload of a month, ours / sqlite3 tool copying and deleting",
                 BestUnloadSeconds / BestToolMoveSeconds, TRatioGoal{false, 1.0});
  if (std::getenv("RLK_BENCH_KEEP")) std::printf("kept %s\n", Folder.c_str());
  else fs::remove_all(Folder);
  return 0;
}
