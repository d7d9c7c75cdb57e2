// The dictionary browser over 100,000 vehicles: loading the list beside the sqlite3 tool
// running the same query (goal: within 1.5x of it), and the in-memory filter pass that each
// keystroke in the search box runs (goal: under 30 ms).
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QApplication>
#include <QLineEdit>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "database/DBCursor.h"
#include "database/dictionaries/DictForm.h"
#include "database/entities/DatabaseEntity.h"
#include "platform/QtText.h"

namespace {

constexpr int VehicleCount = 100000;
constexpr int ModelCount = 2000;
// The tool and the entity run this same text, so both do the same work. class_id < 200 leaves out
// every fourth model, the ones given 250, together with all vehicles on them.
const char* const ListSql =
    "SELECT v.id, v.reg_number, m.name as model, m.brand, m.vtype, m.axle_count FROM vehicle v LEFT OUTER JOIN "
    "vehicle_model m ON v.model_id = m.id WHERE (v.hidden = 0) AND (v.reg_number <> '') AND (v.reg_number IS NOT "
    "NULL) AND (v.model_id IS NOT NULL)  AND (m.class_id < 200) ORDER BY v.reg_number, m.brand, m.name";
// Twelve letters, picked with % 12, and eight brands, picked with % 8, so each index stays in
// range.
const char* const Letters[] = {"А", "В", "Е", "К", "М", "Н", "О", "Р", "С", "Т", "У", "Х"};
const char* const Brands[] = {"КАМАЗ", "МАЗ", "ВОЛЬВО", "СКАНИЯ", "МАН", "ДАФ", "ИВЕКО", "РЕНО"};

// The bests start far above any real time, so the first measured time always replaces them; the
// slowest filter starts at 0 so that any keystroke replaces it.
double BestToolSeconds = 1e9;
double BestLoadSeconds = 1e9;
double SlowestFilterSeconds = 0;  // the slowest keystroke counts

// The vehicle archive as the browser lists it.
class TBenchVehicle : public TDatabaseEntity {
 public:
  TBenchVehicle() {
    DictConfig.KeyField = "id";
    DictConfig.SearchField = "reg_number";
    DictConfig.SearchMode = 2;
    DictConfig.AddColumn("reg_number", "гос. номер", 1, 2);
    DictConfig.AddColumn("brand", "марка", 1, 2);
    DictConfig.AddColumn("model", "модель", 1, 2);
    DictConfig.AddColumn("axle_count", "осей", 1, 1);
  }
  bool Load(int) override { return false; }
  bool Save() override { return false; }
  void OpenList(TDBCursor& cursor) override { cursor.OpenSql(ListSql); }
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TBenchVehicle>(); }
};

// Models get ids 1 to ModelCount in insertion order, because the table starts empty with an
// INTEGER PRIMARY KEY, and the vehicles refer to those ids.
std::string MakeDatabase(CppSQLite3DB& db) {
  std::string pattern = (std::filesystem::temp_directory_path() / "rlkdictbenchXXXXXX").string();
  const std::string file = std::string(mkdtemp(pattern.data())) + "/vehicles.db3";
  db.OpenFile(file);
  db.Execute("CREATE TABLE vehicle_model (id INTEGER PRIMARY KEY, name TEXT, brand TEXT, vtype TEXT, "
             "axle_count INTEGER, class_id INTEGER, hidden INTEGER)");
  db.Execute("CREATE TABLE vehicle (id INTEGER PRIMARY KEY, model_id INTEGER, reg_number TEXT, ext_number TEXT, "
             "hidden INTEGER)");
  db.BeginTransaction();
  TDBCursor model(&db);
  model.Prepare("INSERT INTO vehicle_model (name, brand, vtype, axle_count, class_id, hidden) "
                "VALUES (:name, :brand, :vtype, :axles, :class, 0)");
  for (int i = 0; i < ModelCount; ++i) {
    model.BindText("name", "Модель " + std::to_string(i));
    model.BindText("brand", Brands[i % 8]);
    model.BindText("vtype", std::to_string(11 + i % 9));
    model.BindInt("axles", 2 + i % 5);
    model.BindInt("class", (i % 4) == 0 ? 250 : 100);
    model.Exec();
  }
  TDBCursor vehicle(&db);
  vehicle.Prepare("INSERT INTO vehicle (model_id, reg_number, hidden) VALUES (:model, :reg, 0)");
  // A fixed seed and a linear congruential step make every run build the same plates; unsigned
  // overflow wraps by definition.
  unsigned seed = 12345;
  for (int i = 0; i < VehicleCount; ++i) {
    seed = seed * 1103515245u + 12345u;
    char digits[8];
    // The number is zero-padded to three digits, so 7 becomes "007"; the eight-byte buffer holds
    // those three digits and the terminating NUL.
    std::snprintf(digits, sizeof digits, "%03u", (seed >> 8) % 1000);
    // A plate is one letter, three digits, two letters and a region number from 10 to 199.
    const std::string reg = std::string(Letters[seed % 12]) + digits + Letters[(seed >> 4) % 12] +
                            Letters[(seed >> 12) % 12] + std::to_string(10 + (seed >> 16) % 190);
    // (seed >> 3) % ModelCount + 1 always falls between 1 and 2000, so every vehicle refers to a
    // model that exists.
    vehicle.BindInt("model", 1 + static_cast<int>((seed >> 3) % ModelCount));
    vehicle.BindText("reg", reg);
    vehicle.Exec();
  }
  db.CommitTransaction();
  return file;
}

// These are set by main before the benchmarks run and are shared by all three of them.
std::string File;
CppSQLite3DB Db;
std::unique_ptr<TBenchVehicle> Entity;
TDictForm* Form = nullptr;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The sqlite3 command-line tool running the same list query, its output thrown away.
void SqliteTool(benchmark::State& state) {
  // The list query is handed to the tool as its SQL argument, and the tool prints its rows to
  // standard output.
  char* argv[] = {const_cast<char*>("sqlite3"), const_cast<char*>(File.c_str()), const_cast<char*>(ListSql), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // Descriptor 1 is opened on /dev/null in the child, so the rows cost no terminal output.
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    // If the spawn fails, the wait fails or the exit status is nonzero, BestToolSeconds keeps its
    // starting value.
    if (posix_spawn(&pid, "/usr/bin/sqlite3", &quiet, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) < 0 ||
        status != 0) {
      state.SkipWithError("sqlite3 failed");
      break;
    }
    // The tool's time includes starting the process, as it does for a user who runs it.
    BestToolSeconds = std::min(BestToolSeconds, Since(start));
  }
  posix_spawn_file_actions_destroy(&quiet);
}

void BrowserLoad(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Each iteration reloads the whole list, so every one of the five does the full load.
    Form->LoadRecords();
    BestLoadSeconds = std::min(BestLoadSeconds, Since(start));
  }
  state.counters["records"] = Form->TotalCount();
}

// One keystroke at a time: "К", "К1", "К12", "К123", then back to empty.
void BrowserFilter(benchmark::State& state) {
  // Eight keystrokes in each of five iterations, so 40 keystrokes in all; only the time inside
  // setText is counted, so the measurement covers the filter work done while the text change is
  // handled.
  const char* const steps[] = {"К", "К1", "К12", "К123", "К12", "К1", "К", ""};
  int shown = 0;
  for (auto _ : state) {
    for (const char* text : steps) {
      const auto start = std::chrono::steady_clock::now();
      Form->SearchEdit->setText(platform::ToQString(text));
      SlowestFilterSeconds = std::max(SlowestFilterSeconds, Since(start));
      // The shown counts are summed and passed to DoNotOptimize, so the count reads are kept.
      shown += Form->ShownCount();
    }
  }
  benchmark::DoNotOptimize(shown);
}

}  // namespace

BENCHMARK(SqliteTool)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BrowserLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BrowserFilter)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  // The offscreen display has to be chosen before QApplication is made, so widgets can be made
  // without a screen.
  UseOffscreenDisplay();
  QApplication app(argc, argv);
  File = MakeDatabase(Db);
  // The default database is set before the entity and the form are made.
  TDBCursor::DefaultDatabase = &Db;
  Entity = std::make_unique<TBenchVehicle>();
  Form = new TDictForm(Entity.get(), false);
  Form->resize(800, 600);
  Form->show();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("%d vehicles: sqlite3 tool %.1f ms, browser load %.1f ms\n", VehicleCount, BestToolSeconds * 1e3,
              BestLoadSeconds * 1e3);
  // The goal is 30 ms for the slowest single keystroke, not for the average.
  PrintGoalLine("slowest keystroke filter", SlowestFilterSeconds * 1e3, "ms", {false, 30});
  // For example, a 150 ms load beside a 120 ms tool run gives 1.25, within the goal of 1.5.
  PrintRatioLine("dictionary browser load / sqlite3 tool, time", BestLoadSeconds / BestToolSeconds, {false, 1.5});
  delete Form;
  return 0;
}
