// The start-up of rlk from the process start to the login window, on an empty journal and on
// one of 1,000,000 records, beside the sqlite3 tool opening the same file; and the shutdown
// after the logout (windows, containers, settings, database). Goals: under 1 s and under 2 s.
#include "bench/RatioReporter.h"

#include <QApplication>
#include <QDir>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "rlk/main/Core.h"
#include "rlk/main/MainForm.h"
#include "rlk/main/Program.h"
#include "database/CppSQLite3DB.h"
#include "database/DatabaseUpdate.h"
#include "database/MainDatabase.h"
#include "database/entities/DESession.h"
#include "platform/UiPrompt.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int BigJournal = 1000000;
const std::string Root = fs::temp_directory_path().string() + "/rlk_startup_bench";

// A program folder with rlk, its initial database, an installed configuration and, when
// records > 0, a journal of that many records (made once and kept for later runs).
std::string ProgramFolder(const std::string& name, int records) {
  const std::string dir = Root + "/" + name + "/";
  fs::create_directories(dir + "Config");
  fs::copy_file(RLK_PROGRAM_DIR "rlk", dir + "rlk", fs::copy_options::overwrite_existing);
  fs::copy_file(RLK_PROGRAM_DIR "database.init.db3", dir + "database.init.db3", fs::copy_options::overwrite_existing);
  std::ofstream(dir + "Config/config.ini") << "[config]\r\ninterface_version=1\r\n";
  std::ofstream(dir + "rlk.ini") << "[Calc]\r\nFederalDistrict=1\r\n";
  fs::remove_all(dir + "Log");
  if (records > 0 && !fs::exists(dir + "big.db3")) {
    // The journal in the current schema first, then the records.
    fs::copy_file(dir + "database.init.db3", dir + "big.db3");
    InitDatabase();
    UpdateDatabaseSchema(dir + "big.db3");
    CppSQLite3DB db;
    db.OpenFile(dir + "big.db3", false);
    db.Execute("BEGIN");
    db.Execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(records) +
               ") INSERT INTO journal (vtype, type, time_stamp) SELECT 'T2', 2, '2026-01-01 00:00:00' FROM n");
    db.Execute("COMMIT");
  }
  if (records > 0) fs::copy_file(dir + "big.db3", dir + "database.db3", fs::copy_options::overwrite_existing);
  else fs::remove(dir + "database.db3");
  return dir;
}

bool LogHas(const std::string& file, const std::string& text) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str().find(text) != std::string::npos;
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The programs' own output would mix into the benchmark's table.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// From the spawn of rlk until its log says the login window follows.
void StartupToLogin(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string dir = ProgramFolder(records ? "big" : "empty", records);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("RLK_WM_NAMESPACE", "rlk_startup_bench", 1);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir + "Log");
    if (records == 0) fs::remove(dir + "database.db3");
    state.ResumeTiming();
    const pid_t pid = Spawn({dir + "rlk"});
    if (pid < 0) {
      state.SkipWithError("rlk could not be started");
      return;
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool reached = false;
    while (!(reached = LogHas(dir + "Log/rlk.log", "the login window follows")) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.PauseTiming();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    state.ResumeTiming();
    if (!reached) {
      state.SkipWithError("rlk never reached its login");
      return;
    }
  }
}

// The anchor: the sqlite3 tool started on the same journal, reading its schema version.
void SqliteOpen(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string dir = Root + "/" + (records ? "big" : "empty") + "/";
  const std::string file = records ? dir + "big.db3" : dir + "database.init.db3";
  for (auto _ : state) {
    const pid_t pid = Spawn({"/usr/bin/sqlite3", file, "SELECT MAX(n) FROM version"});
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0 || status != 0) {
      state.SkipWithError("sqlite3 failed");
      return;
    }
  }
}

// Closing after the logout: the logout's shift closing, the window state, the widgets and
// their containers with their places, the core (settings saved, database closed).
void ShutdownAfterLogout(benchmark::State& state) {
  const std::string dir = ProgramFolder("shutdown", 0);
  platform::SetPromptHandler([](const platform::TPromptRequest&) { return true; });
  TCoreServices services = DefaultCoreServices();
  services.Login = [](TDESession& session, const std::string&) -> TLoginOutcome {
    if (session.Open(1)) return {1, {}};
    return {std::nullopt, "shift"};
  };
  services.Logout = [](TDESession& session) {
    session.Close(1);
    return true;
  };
  for (auto _ : state) {
    state.PauseTiming();
    auto form = std::make_unique<TMainForm>(services, dir);
    if (!form->FormCreate()) {
      state.SkipWithError("the main window did not start");
      return;
    }
    QApplication::processEvents();
    state.ResumeTiming();
    form->close();
    form.reset();
  }
}

}  // namespace

BENCHMARK(StartupToLogin)->Arg(0)->Arg(BigJournal)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(SqliteOpen)->Arg(0)->Arg(BigJournal)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(ShutdownAfterLogout)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TRlkApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double empty = reporter.RealMs["StartupToLogin/0/iterations:5/real_time"];
  const double big = reporter.RealMs["StartupToLogin/1000000/iterations:5/real_time"];
  const double shutdown = reporter.RealMs["ShutdownAfterLogout/iterations:5/real_time"];
  std::printf("start-up to login: empty journal %.0f ms (goal < 1000 ms) %s, 1,000,000 records %.0f ms (goal < 2000 ms) %s;"
              " shutdown after logout %.0f ms\n",
              empty, empty < 1000 ? "met" : "MISSED", big, big < 2000 ? "met" : "MISSED", shutdown);
  PrintRatioLine("startup_bench: start-up (empty) / sqlite3 open", empty / reporter.RealMs["SqliteOpen/0/iterations:5/real_time"]);
  PrintRatioLine("startup_bench: start-up (1M records) / sqlite3 open",
                 big / reporter.RealMs["SqliteOpen/1000000/iterations:5/real_time"]);
  benchmark::Shutdown();
  return 0;
}
