// The real pelosrv program in a temporary program folder, against the simulator on a pty,
// with this test as its client.
#include "platform/Text1251.h"
#include "platform/WinMsg.h"
#include "platform/tests/LinePeer.h"
#include "platform/tests/RawDatagram.h"
#include "platform/tests/RuntimeNamespace.h"
#include "scales_server/Calibration.h"
#include "scales_server/ServerCore.h"
#include "tools/scales_sim/ScalesSim.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace pelo;
namespace fs = std::filesystem;

namespace {

struct TGot {
  uint32_t Msg, W, L;
};

class TPelosrvTest : public ::testing::Test {
protected:
  // Destroyed last, once the server is gone: removes the lock file the server left.
  TRuntimeNamespace FNamespace{"e2e" + std::to_string(getpid())};
  fs::path FFolder;
  std::unique_ptr<pelosim::TPtyPair> FPty = std::make_unique<pelosim::TPtyPair>();
  std::unique_ptr<pelosim::TScalesSimulator> FSim;
  pid_t FPid = -1;
  platform::TMsgQueue FQueue;
  std::vector<TGot> FGot;
  std::unique_ptr<platform::TMsgWindow> FClient;

  void SetUp() override {
    FFolder = MakeTestFolder("pelosrv");
    fs::copy_file(PELOSRV_PATH, FFolder / "pelosrv");   // the program folder is the binary's own
    FPty->LinkAs((FFolder / "scales").string());
    FSim = std::make_unique<pelosim::TScalesSimulator>(FPty->MasterFd());
    FSim->SetRegime(1);
    // a calibration table: (30 km/h, 0.98), (60 km/h, 0.95)
    uint8_t payload[kCalibrationPayload] = {};
    double values[] = {1.0, 30, 0.98, 60, 0.95, -1, -1, -1, -1, -1, -1};
    std::memcpy(payload, values, sizeof values);
    auto value = MakeScrambledValue(payload, sizeof payload, 0xABCDEF);
    std::ofstream((FFolder / "cal.bin").string(), std::ios::binary).write(reinterpret_cast<char*>(value.data()), value.size());
    fs::permissions(FFolder / "cal.bin", fs::perms(0644));
    setenv("RLK_PELO_CALIBRATION", (FFolder / "cal.bin").c_str(), 1);
    WriteIni("[param]\nCOM=7\nTimeout=600\nSynhTimeout=300\nByteTimeout=100\n[ports]\n7=" +
             (FFolder / "scales").string() + "\n");
    FClient = std::make_unique<platform::TMsgWindow>(FQueue, [this](uint32_t m, uint32_t w, uint32_t l) {
      FGot.push_back({m, w, l});
      return 0u;
    });
  }

  void TearDown() override {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    FClient.reset();
    FSim.reset();
    fs::remove_all(FFolder);
  }

  void WriteIni(const std::string& text) { std::ofstream((FFolder / "pelosrv.ini").string()) << text; }

  // mode nullptr: started with no argument at all
  pid_t Start(const char* mode) {
    std::string exe = (FFolder / "pelosrv").string();
    char* argv[] = {exe.data(), const_cast<char*>(mode), nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    return pid;
  }

  platform::THandle FindServer() {
    for (int i = 0; i < 250; ++i) {
      if (platform::THandle h = platform::FindWindowByCaption(kServerCaption, 200)) return h;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }

  // Pumps the client's messages until pred holds or 10 s passed.
  bool PumpUntil(const std::function<bool()>& pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      FQueue.Pump(20);
    }
    return true;
  }

  // The states received, repeats of the same state merged (the answer to CONNECT and the
  // broadcast of the same change both say "connecting").
  std::vector<uint32_t> States() {
    std::vector<uint32_t> s;
    for (auto& g : FGot)
      if (g.Msg == WM_PELO_STATE && (s.empty() || s.back() != g.W)) s.push_back(g.W);
    return s;
  }
  std::vector<TGot> Axles() {
    std::vector<TGot> a;
    for (auto& g : FGot)
      if (g.Msg == WM_PELO_AXLE) a.push_back(g);
    return a;
  }

  // Exit code within 10 s, or -1.
  int WaitExit(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        if (pid == FPid) FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  platform::THandle LogInAndConnect() {
    FPid = Start("-start");
    platform::THandle server = FindServer();
    EXPECT_NE(server, 0u);
    EXPECT_EQ(platform::SendMessage(server, WM_PELO_GET_PARAM, PARAM_PROTOCOL_VERSION, 0), 1u);
    platform::PostMessage(server, WM_PELO_LOGIN, FClient->Handle(), 0);
    platform::PostMessage(server, WM_PELO_CONNECT, FClient->Handle(), 0);
    EXPECT_TRUE(PumpUntil([&] { return States().size() >= 2; }));
    EXPECT_EQ(States(), (std::vector<uint32_t>{2, 1}));
    return server;
  }
};

}  // namespace

TEST_F(TPelosrvTest, DynamicAxlesReachTheClientCorrectedAndRoundedAndTheLastLogoutEndsTheServer) {
  platform::THandle server = LogInAndConnect();
  platform::PostMessage(server, WM_PELO_CHANGE_REGIME, FClient->Handle(), 1);
  ASSERT_TRUE(FSim->WaitUntil([&] { return FSim->CountCommand(4) > 0; }, 5000));
  struct Case {
    double Weight;
    uint16_t T1, T2;
    uint8_t Flags;
    uint32_t Kg;   // speed-corrected (600 mm platform) and rounded to 10 kg
  } cases[] = {
      {10000, 0, 48, 1, 9650},      // 45 km/h: 0.965
      {8123.4, 1500, 144, 1, 8040},   // 15 km/h: 0.99
      {5000, 700, 300, 2, 4980},    // 7.2 km/h: 0.9952
  };
  for (auto& c : cases) {
    pelosim::TAxleEvent a;
    a.Weight = c.Weight;
    a.T1 = c.T1;
    a.T2 = c.T2;
    a.Flags = c.Flags;
    FSim->PushAxle(a);
  }
  FSim->PushVehicleEnd();
  ASSERT_TRUE(PumpUntil([&] { return Axles().size() == 3; }));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Axles()[i].W, cases[i].Kg | uint32_t(cases[i].Flags) << 16) << i;
    EXPECT_EQ(Axles()[i].L, uint32_t(cases[i].T2) | uint32_t(cases[i].T1) << 16) << i;
  }
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& g : FGot)
      if (g.Msg == WM_PELO_VEHICLE_FIXED) return true;
    return false;
  }));
  platform::PostMessage(server, WM_PELO_LOGOUT, FClient->Handle(), 0);
  EXPECT_EQ(WaitExit(FPid), 0);
  std::ifstream log((FFolder / "pelosrv.log").string());
  std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find("vehicle fix (dynamic)"), std::string::npos);
}

// A client program stopped as a whole (SIGSTOP) for 5 s or more while 40 axles are broadcast: its
// socket fills after a few, the rest wait in its queue at the server, and it gets all 40 in order
// once it goes on; the other client meanwhile gets each axle as it comes.
TEST_F(TPelosrvTest, AClientStoppedFiveSecondsGetsEveryAxleInOrderAndTheOtherIsNotHeld) {
  platform::THandle server = LogInAndConnect();
  platform::PostMessage(server, WM_PELO_CHANGE_REGIME, FClient->Handle(), 1);
  ASSERT_TRUE(FSim->WaitUntil([&] { return FSim->CountCommand(4) > 0; }, 5000));
  TLinePeer stopped(PELO_CLIENT);
  ASSERT_EQ(stopped.ReadLine(), "ready");
  pelosim::TAxleEvent probe;
  probe.Weight = 500;
  probe.T2 = 300;
  FSim->PushAxle(probe);   // both clients are connected once each has this one
  ASSERT_TRUE(PumpUntil([&] { return Axles().size() == 1; }));
  ASSERT_EQ(stopped.ReadLine().value_or("").rfind("axle ", 0), 0u);
  FGot.clear();
  stopped.Signal(SIGSTOP);
  const auto stoppedAt = std::chrono::steady_clock::now();
  for (int k = 0; k < 40; ++k) {
    pelosim::TAxleEvent a;
    a.Weight = 1000 + 100 * k;
    a.T2 = 300;
    a.T1 = 1500;
    a.Flags = 1;
    FSim->PushAxle(a);
  }
  // the other client: every axle while the first one is still stopped (it stays stopped at least
  // 5 s, and as long as a busy machine takes to bring the other its axles)
  const bool allMeanwhile = PumpUntil([&] { return Axles().size() == 40; });
  EXPECT_TRUE(allMeanwhile) << Axles().size() << " of 40 axles reached the running client while the other was stopped";
  while (std::chrono::steady_clock::now() - stoppedAt < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stopped.Signal(SIGCONT);
  ASSERT_TRUE(PumpUntil([&] { return Axles().size() == 40; }));
  std::vector<std::string> lines;
  for (int k = 0; k < 40; ++k) {
    const std::optional<std::string> line = stopped.ReadLine();
    if (!line) break;
    lines.push_back(*line);
  }
  ASSERT_EQ(lines.size(), 40u) << "axles lost for the stopped client";
  const std::vector<TGot> axles = Axles();
  for (size_t k = 0; k < 40; ++k) {
    EXPECT_EQ(lines[k], "axle " + std::to_string(axles[k].W) + " " + std::to_string(axles[k].L)) << k;
    if (k > 0) {
      EXPECT_GT(axles[k].W & 0xFFFF, axles[k - 1].W & 0xFFFF) << "in order, " << k;
    }
  }
  stopped.CloseInput();
  EXPECT_EQ(stopped.WaitExit(), 0);
}

TEST_F(TPelosrvTest, ASilentLineIsDetectedAndTheScalesReconnect) {
  LogInAndConnect();
  FSim->Silence(1200);
  ASSERT_TRUE(PumpUntil([&] { return States().size() >= 4; }));
  EXPECT_EQ(States(), (std::vector<uint32_t>{2, 1, 2, 1}));
}

// The scales' device goes away (the far end of its line ends) while the clients want the scales:
// the clients hear "connecting" at once, long before the time-out (the loss, never "disconnected"
// as if switched off), the reason names the device, the device is looked for again while it is
// missing, and the scales answer again once it is back, and stay connected.
TEST_F(TPelosrvTest, ALostLineIsSaidAsALossAtOnceAndFoundAgainWhenTheDeviceIsBack) {
  const std::string device = (FFolder / "scales").string();
  WriteIni("[param]\nCOM=7\nTimeout=60000\nSynhTimeout=300\nByteTimeout=100\n[ports]\n7=" + device + "\n");
  LogInAndConnect();
  FSim.reset();
  FPty.reset();
  ASSERT_TRUE(PumpUntil([&] { return States().size() >= 3; })) << "still connected 10 s after the device went away";
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));   // a few tries to open it again
  FQueue.Pump(20);
  EXPECT_EQ(States(), (std::vector<uint32_t>{SCALES_CONNECTING, SCALES_CONNECTED, SCALES_CONNECTING}));
  FPty = std::make_unique<pelosim::TPtyPair>();
  FPty->LinkAs(device);
  FSim = std::make_unique<pelosim::TScalesSimulator>(FPty->MasterFd());
  FSim->SetRegime(1);
  ASSERT_TRUE(PumpUntil([&] { return States().size() >= 4; }));
  EXPECT_EQ(States().back(), static_cast<uint32_t>(SCALES_CONNECTED));
  // and stays connected while the scales answer: a loss mark left from the lost line made the
  // found line "lost" again at once, connected and connecting by turns
  const int polled = FSim->CountCommand(1);
  EXPECT_TRUE(PumpUntil([&] { return FSim->CountCommand(1) >= polled + 10; })) << "the scales are polled";
  FQueue.Pump(20);
  EXPECT_EQ(States(), (std::vector<uint32_t>{SCALES_CONNECTING, SCALES_CONNECTED, SCALES_CONNECTING, SCALES_CONNECTED}));
  std::ifstream log((FFolder / "pelosrv.log").string());
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  text = platform::Utf8ToCp1251(text);
  EXPECT_NE(text.find("Связь с весами потеряна: устройство " + device + " отключено."), std::string::npos) << text;
  const std::string missing = "Не удаётся открыть порт весов " + device + ": устройства нет";
  const size_t first = text.find(missing);
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(missing, first + 1), std::string::npos) << "said once while it lasts";
}

// The scales line goes away while nobody disconnects (no watchdog): the read failure is
// written once, then counted, and the dead line is polled ever less often.
TEST_F(TPelosrvTest, ALineThatGoesAwayIsWrittenOnceWithItsCountAndPolledLessOften) {
  WriteIni("[param]\nCOM=7\nTimeout=0\nSynhTimeout=300\nByteTimeout=100\n[ports]\n7=" +
           (FFolder / "scales").string() + "\n");
  platform::THandle server = LogInAndConnect();
  FSim.reset();
  FPty.reset();   // the far end closes: every read of the line fails at once
  std::this_thread::sleep_for(std::chrono::seconds(2));
  platform::PostMessage(server, WM_PELO_DISCONNECT, FClient->Handle(), 0);
  ASSERT_TRUE(PumpUntil([&] { return States().back() == SCALES_DISCONNECTED; }));
  platform::PostMessage(server, WM_PELO_LOGOUT, FClient->Handle(), 0);
  EXPECT_EQ(WaitExit(FPid), 0);
  std::ifstream log((FFolder / "pelosrv.log").string());
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);)
    if (line.find("GET_STATE : -100") != std::string::npos) lines.push_back(platform::Utf8ToCp1251(line.substr(line.find("GET_STATE"))));
  ASSERT_EQ(lines.size(), 2u) << "the failure and, at the disconnection, its count";
  EXPECT_EQ(lines[0], "GET_STATE : -100 : ошибка чтения данных из COM порта\r");
  int repeats = -1;
  ASSERT_EQ(std::sscanf(lines[1].c_str(), "GET_STATE : -100 : ошибка чтения данных из COM порта (повторений: %d)",
                        &repeats), 1) << lines[1];
  EXPECT_GT(repeats, 2);
  EXPECT_LT(repeats, 20) << "a dead line is polled less often, not some 180 times in 2 s";
}

TEST_F(TPelosrvTest, StaticRegimeGivesWeightsOnRequest) {
  platform::THandle server = LogInAndConnect();
  platform::PostMessage(server, WM_PELO_CHANGE_REGIME, FClient->Handle(), 0);
  FSim->SetStatic({40004, 12000, 8000, 10000, 10004});
  ASSERT_TRUE(FSim->WaitUntil([&] { return platform::SendMessage(server, WM_PELO_GET_WEIGHT, 0, 0) == 40000; }, 5000));
  EXPECT_EQ(platform::SendMessage(server, WM_PELO_GET_PARAM, PARAM_TOTAL_WEIGHT, 0), 40000u);
  EXPECT_EQ(platform::SendMessage(server, WM_PELO_GET_PARAM, PARAM_PLATFORM1_WEIGHT, 0), 20000u);
  EXPECT_EQ(platform::SendMessage(server, WM_PELO_GET_PARAM, PARAM_PLATFORM2_WEIGHT, 0), 20004u);
  EXPECT_EQ(platform::SendMessage(server, WM_PELO_GET_PARAM, PARAM_CMD_FIX_WEIGHT, 0), 0u);
  ASSERT_TRUE(PumpUntil([&] { return !Axles().empty(); }));
  EXPECT_EQ(Axles()[0].W, 40000u);   // flags 0, read unsigned
  EXPECT_EQ(Axles()[0].L, 0u);
  EXPECT_EQ(FSim->CountCommand(5), 1);
}

TEST_F(TPelosrvTest, DebugModeOutlivesTheLastLogoutAndASecondInstanceEndsAtOnce) {
  FPid = Start("-debug");
  platform::THandle server = FindServer();
  ASSERT_NE(server, 0u);
  pid_t second = Start("-start");
  EXPECT_EQ(WaitExit(second), 0);
  platform::PostMessage(server, WM_PELO_LOGIN, FClient->Handle(), 0);
  platform::PostMessage(server, WM_PELO_LOGOUT, FClient->Handle(), 0);
  // the second answer comes after any close the logout would have queued
  EXPECT_EQ(platform::SendMessage(server, WM_PELO_GET_PARAM, 0, 0), 1u);
  EXPECT_EQ(platform::SendMessage(server, WM_PELO_GET_PARAM, 0, 0, 1000), 1u);
  int status;
  EXPECT_EQ(waitpid(FPid, &status, WNOHANG), 0);   // still running
  ASSERT_GT(FPid, 0);   // -1 (a spawn that failed) would signal every process
  kill(FPid, SIGTERM);
  EXPECT_EQ(WaitExit(FPid), 0);
  // the clean end saved the settings and kept the keys it does not own
  std::ifstream ini((FFolder / "pelosrv.ini").string());
  std::string text((std::istreambuf_iterator<char>(ini)), {});
  EXPECT_NE(text.find("Timeout=600\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("COM=7\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[debug]\r\nlevel=0\r\n"), std::string::npos) << text;
}

// A start without a valid mode ends at once, before any window or lock, saying why in the log.
TEST_F(TPelosrvTest, AStartWithoutAValidModeEndsWithAUsageErrorAndSaysWhy) {
  const struct {
    const char* Mode;
    const char* Said;
  } cases[] = {{nullptr, "none given"}, {"-Start", "given: -Start"}, {"start", "given: start"}, {"", "given: )"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode ? c.Mode : "(none)");
    fs::remove(FFolder / "pelosrv.log");
    pid_t pid = Start(c.Mode);
    EXPECT_EQ(WaitExit(pid), 2);
    std::ifstream log((FFolder / "pelosrv.log").string());
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("pelosrv cannot start: the first argument must be -start, -test or -debug"), std::string::npos) << text;
    EXPECT_NE(text.find(c.Said), std::string::npos) << text;
    EXPECT_EQ(platform::FindWindowByCaption(kServerCaption, 200), 0u);
  }
}

// After an upgrade a client of the previous build may still be running beside a new server (or
// the other way round): its window messages, of another size, are not understood. The server says
// so once in its log, with the sender's process and program, and goes on serving this build.
TEST_F(TPelosrvTest, AMessageOfAnotherBuildIsSaidOnceInTheLogWithItsSender) {
  FPid = Start("-debug");
  platform::THandle server = FindServer();
  ASSERT_NE(server, 0u);
  const std::uint32_t longer[12] = {0x4D574B52, 2, server, 1, WM_PELO_GET_PARAM, PARAM_PROTOCOL_VERSION};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SendRawDatagram(server, longer, sizeof longer));
  EXPECT_EQ(platform::SendMessage(server, WM_PELO_GET_PARAM, PARAM_PROTOCOL_VERSION, 0), 1u) << "this build's answered";
  std::ifstream log((FFolder / "pelosrv.log").string());
  const std::string text = platform::Utf8ToCp1251(std::string((std::istreambuf_iterator<char>(log)), {}));
  const std::string said = "сообщение окна размером 48 байт от процесса " + std::to_string(getpid()) + " (";
  const std::size_t at = text.find(said);
  EXPECT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(said, at + 1), std::string::npos) << "said once: " << text;
  EXPECT_NE(text.find("сообщения этой сборки — 40 байт"), std::string::npos) << text;
  ASSERT_GT(FPid, 0);   // -1 (a spawn that failed) would signal every process
  kill(FPid, SIGTERM);
  EXPECT_EQ(WaitExit(FPid), 0);
}

TEST_F(TPelosrvTest, AClientThatVanishedIsDroppedSoTheServerStillEnds) {
  platform::THandle server = LogInAndConnect();
  {
    // a second client logs in, connects and disappears without logging out
    platform::TMsgQueue q;
    platform::TMsgWindow ghost(q, [](uint32_t, uint32_t, uint32_t) { return 0u; });
    platform::PostMessage(server, WM_PELO_LOGIN, ghost.Handle(), 0);
    platform::PostMessage(server, WM_PELO_CONNECT, ghost.Handle(), 0);
    EXPECT_EQ(platform::SendMessage(server, WM_PELO_GET_PARAM, 0, 0), 1u);   // both handled
  }
  platform::PostMessage(server, WM_PELO_CHANGE_REGIME, FClient->Handle(), 1);
  pelosim::TAxleEvent a;
  a.Weight = 3000;
  a.T2 = 300;
  FSim->PushAxle(a);
  ASSERT_TRUE(PumpUntil([&] { return !Axles().empty(); }));
  platform::PostMessage(server, WM_PELO_LOGOUT, FClient->Handle(), 0);
  EXPECT_EQ(WaitExit(FPid), 0);
}

TEST_F(TPelosrvTest, TheCalibrationIsReloadedOnlyWithTheGuard) {
  platform::THandle server = LogInAndConnect();
  platform::PostMessage(server, WM_PELO_CHANGE_REGIME, FClient->Handle(), 1);
  uint8_t payload[kCalibrationPayload] = {};
  double values[] = {1.0, 0, 0.5, -1, -1, -1, -1, -1, -1, -1, -1};   // every axle halved
  std::memcpy(payload, values, sizeof values);
  auto value = MakeScrambledValue(payload, sizeof payload, 99);
  std::ofstream((FFolder / "cal.bin").string(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<char*>(value.data()), value.size());
  struct Case {
    uint32_t Guard;
    uint32_t Kg;
  } cases[] = {{kReloadCalibrationGuard + 1, 9650}, {0, 9650}, {kReloadCalibrationGuard, 5000}};
  for (auto& c : cases) {
    platform::PostMessage(server, WM_RELOAD_CALIBRATION, c.Guard, 0);
    EXPECT_EQ(platform::SendMessage(server, WM_PELO_GET_PARAM, 0, 0), 1u);   // the reload was handled
    size_t before = Axles().size();
    pelosim::TAxleEvent a;
    a.Weight = 10000;
    a.T2 = 48;   // 45 km/h on 600 mm
    FSim->PushAxle(a);
    ASSERT_TRUE(PumpUntil([&] { return Axles().size() == before + 1; }));
    EXPECT_EQ(Axles().back().W & 0xFFFF, c.Kg) << c.Guard;
  }
}

TEST_F(TPelosrvTest, TestModeOpensItsOwnClientWhichKeepsTheServerUp) {
  FPid = Start("-test");
  platform::THandle server = FindServer();
  ASSERT_NE(server, 0u);
  platform::PostMessage(server, WM_PELO_LOGIN, FClient->Handle(), 0);
  platform::PostMessage(server, WM_PELO_LOGOUT, FClient->Handle(), 0);
  // the second answer comes after any close the logout would have queued
  EXPECT_EQ(platform::SendMessage(server, WM_PELO_GET_PARAM, 0, 0), 1u);
  EXPECT_EQ(platform::SendMessage(server, WM_PELO_GET_PARAM, 0, 0, 1000), 1u);
  int status;
  EXPECT_EQ(waitpid(FPid, &status, WNOHANG), 0);   // the built-in client is still logged in
  ASSERT_GT(FPid, 0);   // -1 (a spawn that failed) would signal every process
  kill(FPid, SIGTERM);
  EXPECT_EQ(WaitExit(FPid), 0);
}
