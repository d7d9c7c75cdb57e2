// The pelosim program playing a truck script on its pseudo-terminal, read by the real pelosrv
// as it reads real scales, with this test as pelosrv's client: the axles, times and vehicle
// ends the script expands to arrive, and each truck is published as it comes into view.
#include "platform/Text1251.h"
#include "platform/WinMsg.h"
#include "platform/tests/RuntimeNamespace.h"
#include "scales_server/PeloMessages.h"
#include "tools/scales_sim/CrossingBoard.h"
#include "tools/scales_sim/TrafficScript.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

using namespace pelo;
namespace fs = std::filesystem;

namespace {

// Three trucks: a two-axle one, a single axle 1 m behind it (closer than any post's minimum
// distance), and an overloaded three-axle one 2 s later. Loads are whole tens of kilograms,
// as the server rounds them.
constexpr const char* Script =
    "# a short run\n"
    "platform 600\nstart 1s\n"
    "a123bc77   T11  6500 9800   3.6      36km/h  1m\n"
    "В456ОР50   T1   2800                 20km/h  2s\n"
    "Х555АМ78   T12  7200 11900 11800     45km/h\n";

struct TAxleGot {
  uint32_t W, L;
  int64_t WallMs;
};

class TTrafficPlayTest : public ::testing::Test {
protected:
  TRuntimeNamespace FNamespace{"traffic" + std::to_string(getpid())};
  fs::path FFolder;
  std::vector<pid_t> FPids;
  platform::TMsgQueue FQueue;
  std::vector<TAxleGot> FAxles;
  int FEnds = 0;
  std::vector<uint32_t> FStates;
  std::unique_ptr<platform::TMsgWindow> FClient;

  void SetUp() override {
    FFolder = MakeTestFolder("traffic");
    fs::copy_file(PELOSRV_PATH, FFolder / "pelosrv");   // the program folder is the binary's own
    std::ofstream(FFolder / "trucks.txt") << platform::Cp1251ToUtf8(Script);
    // no calibration: the axles pass uncorrected
    setenv("RLK_PELO_CALIBRATION", (FFolder / "no-calibration.bin").c_str(), 1);
    std::ofstream(FFolder / "pelosrv.ini") << "[param]\nCOM=7\nTimeout=600\nSynhTimeout=300\nByteTimeout=100\n"
                                              "PlatformWidth=600\n[ports]\n7="
                                           << (FFolder / "scales").string() << "\n";
    FClient = std::make_unique<platform::TMsgWindow>(FQueue, [this](uint32_t m, uint32_t w, uint32_t l) {
      if (m == WM_PELO_AXLE) FAxles.push_back({w, l, pelosim::WallClockMs()});
      if (m == WM_PELO_VEHICLE_FIXED) ++FEnds;
      if (m == WM_PELO_STATE && (FStates.empty() || FStates.back() != w)) FStates.push_back(w);
      return 0u;
    });
  }

  void TearDown() override {
    for (pid_t pid : FPids) {
      if (pid <= 0) continue;   // a spawn that failed: -1 would signal every process
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    FClient.reset();
    fs::remove_all(FFolder);
  }

  pid_t Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    FPids.push_back(pid);
    return pid;
  }

  bool PumpUntil(const std::function<bool()>& pred, int seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      FQueue.Pump(10);
    }
    return true;
  }

  std::string CrossingFolder() const { return (FFolder / "crossing").string(); }
};

TEST_F(TTrafficPlayTest, PelosrvReadsTheScriptsTrucksAndEachIsPublishedAsItComesIntoView) {
  Spawn({PELOSIM_PATH, "--link", (FFolder / "scales").string(), "--traffic", (FFolder / "trucks.txt").string(),
         "--crossing", CrossingFolder()});
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(FFolder / "scales"); }));
  Spawn({(FFolder / "pelosrv").string(), "-start"});
  platform::THandle server = 0;
  ASSERT_TRUE(PumpUntil([&] { return (server = platform::FindWindowByCaption(kServerCaption, 200)) != 0; }));
  platform::PostMessage(server, WM_PELO_LOGIN, FClient->Handle(), 0);
  platform::PostMessage(server, WM_PELO_CONNECT, FClient->Handle(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !FStates.empty() && FStates.back() == SCALES_CONNECTED; }));

  // static regime: the traffic waits, nothing is in view and nothing rolls
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  FQueue.Pump(0);
  EXPECT_FALSE(fs::exists(CrossingFolder() + "/crossing.txt"));
  EXPECT_TRUE(FAxles.empty());

  const int64_t dynamicAt = pelosim::WallClockMs();
  platform::PostMessage(server, WM_PELO_CHANGE_REGIME, FClient->Handle(), PELO_REGIME_DYNAMIC);
  pelosim::TTrafficState state;
  const pelosim::TTrafficRound round = pelosim::RollRound(pelosim::ParseTrafficScript(Script), state);
  std::vector<pelosim::TTrafficEvent> axles;
  int ends = 0;
  for (const auto& e : round.Events) {
    if (e.Kind == pelosim::TTrafficEventKind::Axle) axles.push_back(e);
    ends += e.Kind == pelosim::TTrafficEventKind::End;
  }
  ASSERT_EQ(axles.size(), 6u);
  EXPECT_EQ(ends, 2) << "the single axle follows too closely for an end between them";
  ASSERT_TRUE(PumpUntil([&] { return FAxles.size() == axles.size() && FEnds == ends; }, 20))
      << FAxles.size() << " axles, " << FEnds << " ends";
  for (size_t i = 0; i < axles.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(FAxles[i].W, uint32_t(axles[i].WeightKg) | 1u << 16) << "weight and the forward flag";
    EXPECT_EQ(FAxles[i].L, uint32_t(axles[i].T2) | uint32_t(axles[i].T1) << 16);
  }

  // each truck was published as it came into view; the first axle reached the client about when
  // the published arrival plus its time on the platform said
  std::ifstream crossed(CrossingFolder() + "/crossed.txt");
  std::vector<std::string> plates;
  size_t firstAxle = 0;
  int64_t clockOffset = 0;
  for (std::string line; std::getline(crossed, line);) {
    std::istringstream fields(line);
    int number = 0;
    int64_t arriveMs = 0;
    std::string plate;
    fields >> number >> arriveMs >> plate;
    plates.push_back(plate);
    ASSERT_LT(number - 1, static_cast<int>(round.Trucks.size()));
    const auto& truck = round.Trucks[static_cast<size_t>(number - 1)];
    if (plates.size() == 1) clockOffset = arriveMs - truck.ArriveMs;
    EXPECT_NEAR(static_cast<double>(arriveMs - truck.ArriveMs), static_cast<double>(clockOffset), 1.0)
        << "one clock for all trucks";
    EXPECT_GE(arriveMs, dynamicAt + truck.ArriveMs - 200);
    const int64_t reportedAt = arriveMs + axles[firstAxle].T2;
    EXPECT_NEAR(static_cast<double>(FAxles[firstAxle].WallMs), static_cast<double>(reportedAt), 1000.0) << plate;
    firstAxle += truck.LoadsKg.size();
  }
  EXPECT_EQ(plates, (std::vector<std::string>{"А123ВС77", "В456ОР50", "Х555АМ78"}));
  const auto now = pelosim::TCrossingBoard::Read(CrossingFolder());
  ASSERT_TRUE(now);
  EXPECT_EQ(now->Plate1251, "Х555АМ78");
  EXPECT_EQ(now->LoadsKg, (std::vector<int>{7200, 11900, 11800}));
  EXPECT_EQ(now->SpacingsMm, (std::vector<int>{3800, 1350}));
  EXPECT_EQ(now->TypeCode, "T12");
  EXPECT_EQ(now->LeaveMs - now->ArriveMs, round.Trucks[2].LeaveMs - round.Trucks[2].ArriveMs);
  EXPECT_FALSE(fs::exists(CrossingFolder() + "/crossing.txt.tmp")) << "the file is replaced by a rename";
  platform::PostMessage(server, WM_PELO_LOGOUT, FClient->Handle(), 0);
}

// A script with a fault is refused before anything starts, with its line and what is wrong;
// --expand prints what the trucks become in the low-level format.
TEST_F(TTrafficPlayTest, TheProgramNamesABadLineAndExpandsAGoodScript) {
  struct Case {
    std::string Text;
    int Exit;
    std::string Output;   // a part of standard output or standard error
  } cases[] = {
      {"start 5\nА123ВС77 T11 6500 9800 3.6 36km/h\n", 0, "at 5060 axle 6500 65535 60 1\nat 5420 axle 9800 360 60 1\nat 5570 end\n"},
      {"start 5\nА123ВС77 T12 6500 9800\n", 2, "trucks.txt: line 2: type T12 has 3 axles but 2 whole loads in kg follow it"},
  };
  for (const Case& c : cases) {
    std::ofstream(FFolder / "trucks.txt") << c.Text;
    const std::string out = (FFolder / "out.txt").string();
    const std::string command =
        std::string(PELOSIM_PATH) + " --expand " + (FFolder / "trucks.txt").string() + " >" + out + " 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), c.Exit) << c.Text;
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(c.Output), std::string::npos) << text;
  }
}

}  // namespace
