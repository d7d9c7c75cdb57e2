// The measuring window offscreen: attached to the real pelosrv, which it starts itself from a
// temporary program folder, with the scales simulator on a pseudo-terminal behind it (axles,
// and static weights reaching the fix and the indicator); a server
// that stops answering; a server of another protocol version; no server program at all; the
// enable table of the controls and the regime choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "core/Logger.h"
#include "core/Options.h"
#include "core/Utf8.h"
#include "platform/QtText.h"
#include "platform/RuntimeFolder.h"
#include "platform/WinMsg.h"
#include "platform/tests/LinePeer.h"
#include "platform/tests/RuntimeNamespace.h"
#include "platform/tests/TestFolder.h"
#include "scales_server/Calibration.h"
#include "scales_server/PeloMessages.h"
#include "scales_server/Protocol.h"
#include "station/weighing/MeasuringForm.h"
#include "station/weighing/MeasuringHost.h"
#include "station/weighing/ScalesClient.h"
#include "station/weighing/tests/FakePeloServer.h"
#include "station/tests/EventPump.h"
#include "tools/scales_sim/ScalesSim.h"
#include "tools/scales_sim/TrafficPlayer.h"
#include "tools/scales_sim/TrafficScript.h"

namespace fs = std::filesystem;

namespace {

class TTestHost : public TMeasuringHost {
 public:
  bool HasRight(int right) const override { return right >= 0 && right < 12 && Rights[right]; }
  bool Rights[12] = {true, true, true, true, true, true, true, true, true, true, true, true};
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class MeasuringFormTest : public ::testing::Test {
 protected:
  TRuntimeNamespace FNamespace{"mf" + std::to_string(getpid())};
  TTestFolder FFolder;
  TTestHost FHost;

  void SetUp() override {
    EnsureApp();
    ASSERT_FALSE(FFolder.Path().empty());
    ASSERT_TRUE(LoadOptions(FFolder.Dir()));
    Options.PlatformWidth = 600;
    Options.AlwaysShowIsTC = false;
    Logger.SetFileName(FFolder / "rlk");
  }
  void TearDown() override {
    Logger.SetFileName("");
    FreeOptions();
  }
  std::string Log() { return TTestFolder::Read(FFolder / "rlk.log"); }
};

// ---- the real server ----

class MeasuringServerTest : public MeasuringFormTest {
 protected:
  std::unique_ptr<pelosim::TPtyPair> FPty;
  std::unique_ptr<pelosim::TScalesSimulator> FSim;

  void SetUp() override {
    MeasuringFormTest::SetUp();
    fs::copy_file(PELOSRV_PATH, FFolder.Path() / "pelosrv");
    FPty = std::make_unique<pelosim::TPtyPair>();
    FPty->LinkAs(FFolder / "scales");
    FSim = std::make_unique<pelosim::TScalesSimulator>(FPty->MasterFd());
    FSim->SetRegime(pelo::kRegimeDynamic);   // the window's static choice must switch it
    uint8_t payload[pelo::kCalibrationPayload] = {};
    double values[] = {1.0, 0, 1.0, 100, 1.0, -1, -1, -1, -1, -1, -1};   // no correction at any speed
    std::memcpy(payload, values, sizeof values);
    auto value = pelo::MakeScrambledValue(payload, sizeof payload, 0x1234);
    std::ofstream(FFolder / "cal.bin", std::ios::binary).write(reinterpret_cast<char*>(value.data()), value.size());
    fs::permissions(FFolder.Path() / "cal.bin", fs::perms(0644));
    setenv("RLK_PELO_CALIBRATION", (FFolder / "cal.bin").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TTestFolder::Write(FFolder / "pelosrv.ini", "[param]\r\nCOM=7\r\nTimeout=600\r\nSynhTimeout=300\r\nByteTimeout=100\r\n"
                                                "[ports]\r\n7=" + (FFolder / "scales") + "\r\n");
  }
  void TearDown() override {
    KillServer(SIGCONT);
    KillServer(SIGKILL);
    FSim.reset();
    FPty.reset();
    MeasuringFormTest::TearDown();
  }

  // The pelosrv that the window started from our folder (it is not our child).
  pid_t ServerPid() {
    const fs::path exe = fs::canonical(FFolder.Path() / "pelosrv");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code e2;
      if (fs::read_symlink(entry.path() / "exe", e2) == exe) return std::stoi(name);
    }
    return -1;
  }
  void KillServer(int signal) {
    if (pid_t pid = ServerPid(); pid > 0) kill(pid, signal);
  }
  bool ServerEnds() {
    return PumpUntil([&] { return ServerPid() < 0; });
  }
  // A window attached to the server, the scales connected, in the dynamic regime (as the server
  // knows); null, with the failure recorded, when it could not be had.
  std::unique_ptr<TMeasuringForm> DynamicForm() {
    auto form = std::make_unique<TMeasuringForm>(&FHost);
    EXPECT_TRUE(form->IsServerAttached());
    form->ConnectScales();
    EXPECT_TRUE(PumpUntil([&] { return form->IsScalesConnected(); }));
    form->RequestRegime(1);
    EXPECT_EQ(form->GetRegime(), 1);
    EXPECT_TRUE(FSim->WaitUntil([&] { return FSim->Regime() == pelo::kRegimeDynamic; }, 5000));
    return form->GetRegime() == 1 ? std::move(form) : nullptr;
  }
};

}  // namespace

TEST_F(MeasuringServerTest, StartsTheServerConnectsFollowsRegimesWeighsAxlesAndLogsOutAtShutdown) {
  IniFile->WriteInteger("param", "VehicleDistance", 1);   // 1 m: a 500 ms wait at 2 m/s
  auto form = std::make_unique<TMeasuringForm>(&FHost);
  TSubscriber subscriber;
  form->Subscribe(&subscriber);
  EXPECT_EQ(form->StartupError, "");
  ASSERT_TRUE(form->IsServerAttached());
  EXPECT_GT(ServerPid(), 0);
  EXPECT_TRUE(form->CanStatic && form->CanDynamic);
  EXPECT_EQ(form->GetRegime(), 2) << "[config] ScalesRegime absent: static";
  EXPECT_FALSE(form->IsScalesConnected());
  EXPECT_EQ(form->PageControl->currentWidget(), form->StaticTabSheet) << "the page follows the regime";
  EXPECT_FALSE(form->DistanceTrackBar->isEnabled());

  form->ConnectScales();
  ASSERT_TRUE(PumpUntil([&] { return form->IsScalesConnected(); }));
  EXPECT_FALSE(form->IsConnectionLost());
  EXPECT_EQ(form->GetRegime(), 2);
  EXPECT_EQ(form->PageControl->currentWidget(), form->StaticTabSheet);
  EXPECT_TRUE(form->PageControl->tabBar()->isTabVisible(0));
  EXPECT_TRUE(form->PageControl->tabBar()->isTabVisible(1));
  EXPECT_FALSE(form->PageControl->tabBar()->isTabVisible(2));
  ASSERT_TRUE(FSim->WaitUntil([&] { return FSim->CountCommand(pelo::kCmdSetStatic) > 0; }, 5000));
  EXPECT_TRUE(PumpUntil([&] { return subscriber.Has(0); }));

  // the operator turns to the dynamic page
  form->PageControl->setCurrentWidget(form->DynamicTabSheet);
  EXPECT_EQ(form->GetRegime(), 1);
  ASSERT_TRUE(FSim->WaitUntil([&] { return FSim->CountCommand(pelo::kCmdSetDynamic) > 0; }, 5000));
  EXPECT_TRUE(form->DistanceTrackBar->isEnabled());
  EXPECT_FALSE(form->DynamicSaveButton->isEnabled());

  std::vector<TClosedVehicle> closed;
  form->SaveClosedVehicle = [&](TClosedVehicle& v) { closed.push_back(v); };
  pelosim::TAxleEvent a;
  a.Weight = 6000;
  a.T2 = 300;   // 2 m/s on 600 mm
  FSim->PushAxle(a);
  a.Weight = 9000;
  a.T1 = 1500;
  a.Flags = 1;
  FSim->PushAxle(a);
  ASSERT_TRUE(PumpUntil([&] { return form->GetAxleCount() == 2 || !closed.empty(); }));
  ASSERT_EQ(form->GetAxleCount(), 2);
  EXPECT_TRUE(subscriber.Has(3));
  EXPECT_TRUE(form->DynamicSaveButton->isEnabled());
  // leaving the dynamic regime is refused while axles are queued, by menu and by page
  form->RequestRegime(2);
  EXPECT_EQ(form->GetRegime(), 1);
  form->PageControl->setCurrentWidget(form->StaticTabSheet);
  EXPECT_EQ(form->PageControl->currentWidget(), form->DynamicTabSheet);
  EXPECT_EQ(form->GetRegime(), 1);
  EXPECT_TRUE(form->VehicleDetectorTimer->isActive());
  EXPECT_EQ(form->AxlePath->TimerDueTick() - form->AxlePath->LastAxleTick(), 500u) << "from the axle's arrival";
  EXPECT_LE(form->VehicleDetectorTimer->interval(), 500);

  ASSERT_TRUE(PumpUntil([&] { return !closed.empty(); }));
  ASSERT_EQ(closed[0].AxleCount, 2);
  EXPECT_EQ(closed[0].TypeCode, "?2");
  EXPECT_EQ(closed[0].Axles[0].Weight, 6000);
  EXPECT_EQ(closed[0].Axles[1].Weight, 9000);
  EXPECT_EQ(closed[0].Axles[1].Spacing, 3000);
  EXPECT_EQ(closed[0].SpeedKmh, 7);   // 2 m/s = 7.2 km/h
  EXPECT_EQ(form->GetAxleCount(), 0);

  // the shutdown disconnects and logs out: the server, left without clients, ends
  form.reset();
  EXPECT_TRUE(ServerEnds());
}

// A query of a stopped server waits a quarter of a second, not the 2 s a server just started is
// given: the window thread is never held long (the frames of the moment are kept meanwhile), and
// the silence is logged once.
TEST_F(MeasuringServerTest, AServerThatStopsAnsweringCostsAQuarterSecondAQueryAndOneLogLine) {
  auto form = std::make_unique<TMeasuringForm>(&FHost);
  ASSERT_TRUE(form->IsServerAttached());
  form->ConnectScales();
  ASSERT_TRUE(PumpUntil([&] { return form->IsScalesConnected(); }));
  KillServer(SIGSTOP);
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(form->QueryServer(pelo::PARAM_CAN_STATIC, 0), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(200));
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_TRUE(form->Client().Silent());
  }
  // the window keeps working meanwhile
  form->RefreshRegime();
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->IsScalesConnected());
  const std::string silent = ToUtf8("Сервер весов не ответил за 250 мс");
  EXPECT_EQ(Count(Log(), silent), 1u) << Log();
  KillServer(SIGCONT);
  EXPECT_EQ(form->QueryServer(pelo::PARAM_CAN_STATIC, 0), 1);
  EXPECT_FALSE(form->Client().Silent());
  EXPECT_EQ(Count(Log(), ToUtf8("Сервер весов снова отвечает")), 1u) << Log();
  EXPECT_EQ(Count(Log(), silent), 1u);
  form.reset();
  EXPECT_TRUE(ServerEnds());
}

// The scales reconnect ("connected" again) just as the real server hiccups (stopped): the
// unanswered capability queries are no "no". The regime and the capabilities known before stay,
// the scales stay connected, the window thread waits for one query at most, and once the server
// goes on, it is asked again and the weighing goes on.
TEST_F(MeasuringServerTest, AServerSilentAtAReconnectionKeepsTheRegimeAndTheScalesConnected) {
  IniFile->WriteInteger("param", "ScaleQuery", 50);
  auto form = std::make_unique<TMeasuringForm>(&FHost);
  ASSERT_TRUE(form->IsServerAttached());
  form->ConnectScales();
  ASSERT_TRUE(PumpUntil([&] { return form->IsScalesConnected(); }));
  ASSERT_EQ(form->GetRegime(), 2);
  ASSERT_TRUE(form->CanStatic && form->CanDynamic && form->CanPlatforms);
  KillServer(SIGSTOP);
  // the line came back: the server's "connecting" and "connected", which it sent before it hung
  platform::PostMessage(form->Client().Handle(), pelo::WM_PELO_STATE, pelo::SCALES_CONNECTING, 0);
  ASSERT_TRUE(PumpUntil([&] { return form->IsConnectionLost(); }));
  const auto start = std::chrono::steady_clock::now();
  platform::PostMessage(form->Client().Handle(), pelo::WM_PELO_STATE, pelo::SCALES_CONNECTED, 0);
  ASSERT_TRUE(PumpUntil([&] { return form->IsScalesConnected(); }));
  const auto held = std::chrono::steady_clock::now() - start;
  EXPECT_LT(held, std::chrono::milliseconds(4500)) << "three unanswered queries of 2 s each";
  EXPECT_EQ(form->GetRegime(), 2);
  EXPECT_TRUE(form->CanStatic && form->CanDynamic && form->CanPlatforms);
  EXPECT_TRUE(form->CapabilitiesUnknown);
  KillServer(SIGCONT);
  FSim->SetStatic({6100, 3000, 3100, 0, 0});
  ASSERT_TRUE(PumpUntil([&] { return form->GetStaticWeight() == 6100 && !form->CapabilitiesUnknown; }))
      << "connected " << form->IsScalesConnected() << ", regime " << form->GetRegime();
  PumpFor(500);   // a disconnection posted in the hiccup would arrive by now
  EXPECT_TRUE(form->IsScalesConnected());
  EXPECT_EQ(form->GetRegime(), 2);
  EXPECT_TRUE(form->CanStatic && form->CanDynamic && form->CanPlatforms);
  form.reset();
  EXPECT_TRUE(ServerEnds());
}

// A poll of the static weight to a server that has just stopped: the first platform query goes
// unanswered and ends the poll; the second platform query and the total are not asked.
TEST_F(MeasuringServerTest, APollOfAStoppedServerEndsAtItsFirstUnansweredQuery) {
  auto form = std::make_unique<TMeasuringForm>(&FHost);
  ASSERT_TRUE(form->IsServerAttached());
  ASSERT_TRUE(form->CanPlatforms) << "three queries a poll";
  form->ConnectScales();
  ASSERT_TRUE(PumpUntil([&] { return form->IsScalesConnected(); }));
  form->StaticTimer->stop();   // the poll is run by hand
  ASSERT_TRUE(form->PollStaticWeight());
  KillServer(SIGSTOP);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(form->PollStaticWeight());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(3500)) << "one query of 2 s, not two or three";
  EXPECT_TRUE(form->Client().Silent());
  KillServer(SIGCONT);
  form.reset();
  EXPECT_TRUE(ServerEnds());
}

TEST_F(MeasuringServerTest, StaticWeightsOfTheScalesReachTheFixAndTheIndicator) {
  IniFile->WriteInteger("param", "ScaleQuery", 50);
  auto form = std::make_unique<TMeasuringForm>(&FHost);
  ASSERT_TRUE(form->IsServerAttached());
  EXPECT_TRUE(form->CanPlatforms);
  form->ConnectScales();
  ASSERT_TRUE(PumpUntil([&] { return form->IsScalesConnected(); }));
  ASSERT_EQ(form->GetRegime(), 2);
  ASSERT_TRUE(FSim->WaitUntil([&] { return FSim->CountCommand(pelo::kCmdSetStatic) > 0; }, 5000));
  form->resize(400, 300);
  auto pixel = [&] { return form->IndicatorPaintBox->Render().pixel(3, 3); };
  struct Step {
    pelosim::TStaticWeights Scales;
    int Total, P1, P2;
    QRgb Background;
  } steps[] = {
      {{0, 0, 0, 0, 0}, 0, 0, 0, qRgb(0, 0x80, 0)},
      {{6100, 3000, 3100, 0, 0}, 6100, 6100, 0, qRgb(0xFF, 0xFF, 0)},
      {{15350, 3000, 3100, 4000, 5250}, 15350, 6100, 9250, qRgb(0xFF, 0, 0)},
  };
  for (const Step& s : steps) {
    FSim->SetStatic(s.Scales);
    // The total and each platform's weight come in separate answers of one poll: wait for all three.
    EXPECT_TRUE(PumpUntil([&] {
      return form->GetStaticWeight() == s.Total && form->Platform1Weight == s.P1 && form->Platform2Weight == s.P2;
    })) << s.Total << ": " << form->GetStaticWeight();
    EXPECT_EQ(form->Platform1Weight, s.P1);
    EXPECT_EQ(form->WeightPresent, s.Total > 0);
    EXPECT_EQ(pixel(), s.Background) << s.Total;
    if (s.Total > 0) {
      ASSERT_TRUE(PumpUntil([&] { return form->FixButton->isEnabled(); })) << s.Total;
      form->FixButton->click();
      EXPECT_EQ(form->GetAxleWeight(form->GetAxleCount() - 1), s.Total);
    }
  }
  EXPECT_EQ(form->GetAxleCount(), 2);
  EXPECT_TRUE(form->StaticSaveButton->isEnabled());
  form->StaticBackButton->click();
  EXPECT_EQ(form->GetAxleCount(), 1);
  form->AxlePath->DropAll();
  form.reset();
  EXPECT_TRUE(ServerEnds());
}

TEST_F(MeasuringServerTest, AWindowThreadBlockedWhileTwoTrucksCrossStoresTheVehiclesOfAnUnblockedRun) {
  IniFile->WriteInteger("param", "VehicleDistance", 2);   // 2 m at 2 m/s: a 1000 ms wait
  std::unique_ptr<TMeasuringForm> form = DynamicForm();
  ASSERT_TRUE(form);
  // a truck of three axles, and 2 s later one of two
  auto truck = [](std::vector<int> weights) {
    return [weights](pelosim::TScalesSimulator& sim) {
      for (size_t i = 0; i < weights.size(); ++i) {
        pelosim::TAxleEvent a;
        a.Weight = weights[i];
        a.T2 = 300;   // 2 m/s on 600 mm
        a.T1 = i == 0 ? 4000 : 1500;
        sim.PushAxle(a);
      }
    };
  };
  auto run = [&](bool blocked, TDateTime& blockEnd) {
    std::vector<TClosedVehicle> closed;
    form->SaveClosedVehicle = [&](TClosedVehicle& v) { closed.push_back(v); };
    FSim->At(0, truck({6000, 9000, 8000}));
    FSim->At(2000, truck({5000, 7000}));
    if (blocked) {
      std::this_thread::sleep_for(std::chrono::seconds(3));   // a report template on a dead share
      blockEnd = FHost.Clock().Now();
    }
    EXPECT_TRUE(PumpUntil([&] { return closed.size() >= 2 && form->GetAxleCount() == 0; }, 15000));
    PumpFor(300);
    form->SaveClosedVehicle = nullptr;
    return closed;
  };
  TDateTime unused = 0, blockEnd = 0;
  const std::vector<TClosedVehicle> free = run(false, unused);
  const std::vector<TClosedVehicle> blocked = run(true, blockEnd);
  ASSERT_EQ(free.size(), 2u);
  ASSERT_EQ(blocked.size(), 2u) << "two trucks, not one of " << blocked[0].AxleCount << " axles";
  for (size_t v = 0; v < 2; ++v) {
    EXPECT_EQ(blocked[v].TypeCode, free[v].TypeCode) << v;
    EXPECT_EQ(blocked[v].AxleCount, free[v].AxleCount) << v;
    EXPECT_EQ(blocked[v].TotalWeight, free[v].TotalWeight) << v;
    EXPECT_EQ(blocked[v].SpeedKmh, free[v].SpeedKmh) << v;
    EXPECT_EQ(blocked[v].TotalError, free[v].TotalError) << v;
    EXPECT_EQ(blocked[v].Save, free[v].Save) << v;
    EXPECT_EQ(blocked[v].Directions, free[v].Directions) << v;
    ASSERT_EQ(blocked[v].Axles.size(), free[v].Axles.size()) << v;
    for (size_t i = 0; i < free[v].Axles.size(); ++i) {
      EXPECT_EQ(blocked[v].Axles[i].Weight, free[v].Axles[i].Weight) << v << " " << i;
      EXPECT_EQ(blocked[v].Axles[i].Spacing, free[v].Axles[i].Spacing) << v << " " << i;
      EXPECT_EQ(blocked[v].Axles[i].Speed, free[v].Axles[i].Speed) << v << " " << i;
    }
    // stamped when the report came, not when the thread got round to it
    EXPECT_LT(blocked[v].Time, blockEnd) << v;
  }
  EXPECT_EQ(free[0].AxleCount, 3);
  EXPECT_EQ(free[1].AxleCount, 2);
  form.reset();
  EXPECT_TRUE(ServerEnds());
}

// The whole measuring program stopped (SIGSTOP, as by Ctrl+Z, memory pressure or a held virtual
// machine) for 4 s while two trucks and a single axle behind them cross: every message waits
// unread in its socket, yet each keeps the time the server sent it, so the same vehicles are
// stored at the same times as in a run without the pause.
TEST_F(MeasuringServerTest, AProgramStoppedAsAWholeWhileTrucksCrossStoresTheVehiclesOfAnUnpausedRun) {
  struct TVehicle {
    int Axles, Total;
    std::string Type, Weights;
    double SinceStartMs;
  };
  auto truck = [](std::vector<int> weights, int firstGapMs) {
    return [weights, firstGapMs](pelosim::TScalesSimulator& sim) {
      for (size_t i = 0; i < weights.size(); ++i) {
        pelosim::TAxleEvent a;
        a.Weight = weights[i];
        a.T2 = 300;   // 2 m/s on 600 mm
        a.T1 = static_cast<uint16_t>(i == 0 ? firstGapMs : 1500);
        sim.PushAxle(a);
      }
    };
  };
  auto run = [&](bool paused) {
    const int commands = FSim->CountCommand(pelo::kCmdSetDynamic);
    TLinePeer client(MEASURING_CLIENT, {FFolder.Dir(), "2"});   // 2 m at 2 m/s: a 1000 ms wait
    EXPECT_EQ(client.ReadLine(), "ready");
    EXPECT_TRUE(FSim->WaitUntil([&] { return FSim->CountCommand(pelo::kCmdSetDynamic) > commands; }, 5000));
    const TDateTime start = FHost.Clock().Now();
    // the first truck's wait ends about 1.3 s in, the second's about 3.3 s in
    FSim->At(0, truck({6000, 9000, 8000}, 9000));
    FSim->At(2000, truck({5000, 7000}, 6000));
    FSim->At(3800, truck({7020}, 5000));   // a single axle 10 m behind the second truck
    if (paused) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      client.Signal(SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(4000));
      client.Signal(SIGCONT);
    }
    std::vector<TVehicle> vehicles;
    for (int axles = 0; axles < 6;) {
      const std::optional<std::string> line = client.ReadLine();
      if (!line) break;
      std::istringstream in(*line);
      std::string word;
      TVehicle v;
      double time = 0;
      in >> word >> v.Axles >> v.Type >> v.Total >> time >> v.Weights;
      v.SinceStartMs = (time - start) * MsPerDay;
      vehicles.push_back(v);
      axles += v.Axles;
    }
    client.CloseInput();
    EXPECT_EQ(client.WaitExit(), 0);
    EXPECT_TRUE(ServerEnds()) << "the client logged out";
    return vehicles;
  };
  const std::vector<TVehicle> free = run(false);
  const std::vector<TVehicle> paused = run(true);
  ASSERT_EQ(free.size(), 3u);
  EXPECT_EQ(free[0].Weights, "6000,9000,8000");
  EXPECT_EQ(free[1].Weights, "5000,7000");
  EXPECT_EQ(free[2].Weights, "7020");
  ASSERT_EQ(paused.size(), free.size());
  for (size_t v = 0; v < free.size(); ++v) {
    EXPECT_EQ(paused[v].Axles, free[v].Axles) << v;
    EXPECT_EQ(paused[v].Type, free[v].Type) << v;
    EXPECT_EQ(paused[v].Total, free[v].Total) << v;
    EXPECT_EQ(paused[v].Weights, free[v].Weights) << v;
    // the time the server sent the first axle, not when the stopped program read it
    EXPECT_NEAR(paused[v].SinceStartMs, free[v].SinceStartMs, 700) << v;
  }
}

// A pile of trucks as pelosim rolls them: each axle reported as it leaves the platform, with the
// T1 and T2 of its speed and spacing, and the end of each truck. The trucks come closer than the
// detector needs to tell them apart by their own times, but no closer.
std::string PileOfTrucks(int trucks, const std::string& spacingsSpeedGap) {
  std::string script = "platform 600\nstart 1s\nvary 0\nseed 5\n";
  for (int k = 0; k < trucks; ++k) {
    const std::string load = std::to_string(5000 + 100 * k);
    script += "А1" + std::to_string(10 + k) + "ВС77 T12 " + load + " 9000 " + std::to_string(8000 + 10 * k) + " " +
              spacingsSpeedGap + "\n";
  }
  return script;
}

struct TStoredVehicle {
  int Axles = 0, Total = 0;
  std::string Type, Weights;
  double SinceStartMs = 0;
};

std::string Describe(const std::vector<TStoredVehicle>& vehicles) {
  std::ostringstream out;
  for (const TStoredVehicle& v : vehicles) out << "\n  " << v.Type << " " << v.Weights << " at " << v.SinceStartMs << " ms";
  return out.str();
}

void ExpectTheSameVehicles(const std::vector<TStoredVehicle>& paused, const std::vector<TStoredVehicle>& free,
                           double toleranceMs) {
  ASSERT_EQ(paused.size(), free.size()) << "without the pause:" << Describe(free) << "\nwith it:" << Describe(paused);
  for (size_t v = 0; v < free.size(); ++v) {
    EXPECT_EQ(paused[v].Axles, free[v].Axles) << v;
    EXPECT_EQ(paused[v].Type, free[v].Type) << v;
    EXPECT_EQ(paused[v].Total, free[v].Total) << v;
    EXPECT_EQ(paused[v].Weights, free[v].Weights) << v;
    EXPECT_NEAR(paused[v].SinceStartMs, free[v].SinceStartMs, toleranceMs) << v;
  }
}

// The measuring program stopped as a whole for 12 s while eight trucks roll: three dozen posts
// pile up, eleven in its socket and the rest in the server's queue of it, which sends them once it
// goes on. Each keeps the time the server posted it, so the same vehicles are stored at the same
// times as in a run without the pause.
TEST_F(MeasuringServerTest, AProgramStoppedTwelveSecondsOverAPileOfPostsStoresWhatAnUnpausedRunStores) {
  const pelosim::TTrafficScript script = pelosim::ParseTrafficScript(PileOfTrucks(8, "40km/h 15m"));
  auto run = [&](bool paused) {
    const int commands = FSim->CountCommand(pelo::kCmdSetDynamic);
    TLinePeer client(MEASURING_CLIENT, {FFolder.Dir(), "10"});   // 10 m: a 900 ms wait at 40 km/h
    EXPECT_EQ(client.ReadLine(), "ready");
    EXPECT_TRUE(FSim->WaitUntil([&] { return FSim->CountCommand(pelo::kCmdSetDynamic) > commands; }, 5000));
    const TDateTime start = FHost.Clock().Now();
    pelosim::TTrafficPlayer player(*FSim, script, nullptr);
    if (paused) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      client.Signal(SIGSTOP);
      std::this_thread::sleep_for(std::chrono::seconds(12));
      client.Signal(SIGCONT);
    }
    std::vector<TStoredVehicle> vehicles;
    for (int axles = 0; axles < 24;) {
      const std::optional<std::string> line = client.ReadLine(30000);
      if (!line) break;
      std::istringstream in(*line);
      std::string word;
      TStoredVehicle v;
      double time = 0;
      in >> word >> v.Axles >> v.Type >> v.Total >> time >> v.Weights;
      v.SinceStartMs = (time - start) * MsPerDay;
      vehicles.push_back(v);
      axles += v.Axles;
    }
    EXPECT_TRUE(player.Done() || FSim->WaitUntil([&] { return player.Done(); }, 10000));
    client.CloseInput();
    EXPECT_EQ(client.WaitExit(), 0);
    EXPECT_TRUE(ServerEnds()) << "the client logged out";
    return vehicles;
  };
  const std::vector<TStoredVehicle> free = run(false);
  const std::vector<TStoredVehicle> paused = run(true);
  ASSERT_EQ(free.size(), 8u);
  for (const TStoredVehicle& v : free) EXPECT_EQ(v.Axles, 3) << v.Weights;
  ExpectTheSameVehicles(paused, free, 150);
}

// The stalls the scales server said it bridged with axles read at least lateMs late. A loaded
// machine holds the server for a few hundred milliseconds now and then, and the server rightly
// says so; the 3 s pause a test makes leaves axles read seconds late.
size_t BridgedStalls(const std::string& log, unsigned lateMs) {
  const std::string said = "stall of the scales line bridged: axles read up to ";
  size_t n = 0;
  for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1))
    if (std::strtoul(log.c_str() + at + said.size(), nullptr, 10) >= lateMs) ++n;
  return n;
}

// The scales server stopped for 3 s (as by memory pressure or a disk that hangs) in the middle of
// a pile of close trucks, just after a truck's first axle, double-hit merging on: the axles wait
// in the line meanwhile and are read one right after another when it goes on. They take their
// times from the scales' own clock, so no truck runs into the next, no axle is merged into the one
// before it, the truck's wait that ran out in the pause does not cut it short (the window sees
// that the server does not answer), the same vehicles are stored at the same times as in a run
// without the pause, and the server says once that it bridged a stall.
TEST_F(MeasuringServerTest, AScalesServerStoppedThreeSecondsInAPileStoresWhatAnUnpausedRunStores) {
  TTestFolder::Write(FFolder / "pelosrv.ini", "[param]\r\nCOM=7\r\nTimeout=600\r\nSynhTimeout=300\r\nByteTimeout=100\r\n"
                                              "DoubleAxle=1\r\n[ports]\r\n7=" + (FFolder / "scales") + "\r\n");
  // 35 km/h: 62 ms on the platform, below the double hit's 80; a tandem 1.6 m apart is 165 ms, above its 120
  const pelosim::TTrafficScript script = pelosim::ParseTrafficScript(PileOfTrucks(6, "3.6 1.6 35km/h 14m"));
  IniFile->WriteInteger("param", "VehicleDistance", 10);   // a 1 s wait at 35 km/h; the gaps are 1.4 s
  // the pause's axles come 0.37 s and more into it: read over 2.5 s late
  constexpr unsigned PausedLateMs = 1500;
  auto run = [&](bool paused) {
    std::unique_ptr<TMeasuringForm> form = DynamicForm();
    if (!form) return std::vector<TStoredVehicle>{};
    std::vector<TClosedVehicle> closed;
    form->SaveClosedVehicle = [&](TClosedVehicle& v) { closed.push_back(v); };
    const TDateTime start = FHost.Clock().Now();
    pelosim::TTrafficPlayer player(*FSim, script, nullptr);
    if (paused) {
      // just after the second truck's first axle has reached the window (the server holds an axle
      // up to 120 ms for a double hit): the truck's wait runs out in the pause
      PumpFor(3300);
      KillServer(SIGSTOP);
      PumpFor(3000);   // the window goes on meanwhile
      KillServer(SIGCONT);
    }
    EXPECT_TRUE(PumpUntil([&] { return player.Done() && closed.size() >= 6 && form->GetAxleCount() == 0; }, 30000))
        << closed.size() << " vehicles";
    PumpFor(300);
    form.reset();
    EXPECT_TRUE(ServerEnds());
    std::vector<TStoredVehicle> vehicles;
    for (const TClosedVehicle& v : closed) {
      TStoredVehicle s{v.AxleCount, v.TotalWeight, v.TypeCode, "", (v.Time - start) * MsPerDay};
      for (const TAxle& a : v.Axles) s.Weights += std::to_string(a.Weight) + "/" + std::to_string(a.Spacing) + " ";
      vehicles.push_back(s);
    }
    return vehicles;
  };
  const std::vector<TStoredVehicle> free = run(false);
  EXPECT_EQ(BridgedStalls(TTestFolder::Read(FFolder / "pelosrv.log"), PausedLateMs), 0u)
      << TTestFolder::Read(FFolder / "pelosrv.log");
  const std::vector<TStoredVehicle> paused = run(true);
  ASSERT_EQ(free.size(), 6u);
  for (const TStoredVehicle& v : free) EXPECT_EQ(v.Axles, 3) << v.Weights;
  ExpectTheSameVehicles(paused, free, 150);
  EXPECT_EQ(BridgedStalls(TTestFolder::Read(FFolder / "pelosrv.log"), PausedLateMs), 1u)
      << TTestFolder::Read(FFolder / "pelosrv.log");
}

// The real server stopped for 3 s while the window weighs in motion (its static poll shows
// whether a vehicle stands on the scales, and a vehicle closes meanwhile): no handler holds the
// window thread for more than a query's wait, and the silence is logged once.
TEST_F(MeasuringServerTest, AStoppedServerNeverHoldsTheWindowThreadForLong) {
  IniFile->WriteInteger("param", "ScaleQuery", 200);
  const bool shown = Options.AlwaysShowIsTC;
  Options.AlwaysShowIsTC = true;
  struct TRestore {
    bool Shown;
    ~TRestore() { Options.AlwaysShowIsTC = Shown; }
  } restore{shown};
  std::unique_ptr<TMeasuringForm> form = DynamicForm();
  ASSERT_TRUE(form);
  ASSERT_TRUE(form->StaticTimer->isActive()) << "the poll runs in motion too";
  std::vector<TClosedVehicle> closed;
  form->SaveClosedVehicle = [&](TClosedVehicle& v) { closed.push_back(v); };
  const pelo::TAxleParams a = pelo::PackAxle(6000, 300, 0, 1), b = pelo::PackAxle(8000, 300, 1500, 1);
  form->OnServerMessage(pelo::WM_PELO_AXLE, a.WParam, a.LParam);
  form->OnServerMessage(pelo::WM_PELO_AXLE, b.WParam, b.LParam);
  KillServer(SIGSTOP);
  using TClock = std::chrono::steady_clock;
  const auto start = TClock::now();
  TClock::duration longest{};
  while (TClock::now() - start < std::chrono::seconds(3)) {
    const auto before = TClock::now();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    longest = std::max(longest, TClock::now() - before);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  KillServer(SIGCONT);
  EXPECT_LT(longest, std::chrono::milliseconds(1000))
      << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms in one handler";
  EXPECT_EQ(Count(Log(), ToUtf8("Сервер весов не ответил за")), 1u) << Log();
  ASSERT_TRUE(PumpUntil([&] { return closed.size() == 1; }, 15000)) << "the vehicle closes once the server answers";
  form.reset();
  EXPECT_TRUE(ServerEnds());
}

// The real server stopped (SIGSTOP) during static weighing, with a fixed axle on the scales and
// the fix block on: the window thread is seldom held, and when the server goes on the weighing
// goes on, without a second fix of that axle.
TEST_F(MeasuringServerTest, AStoppedServerHoldsTheWindowThreadUnderATenthOfTheTimeAndWeighingGoesOnAfterIt) {
  IniFile->WriteInteger("param", "ScaleQuery", 200);
  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  IniFile->WriteBool("config", "StaticFixBlock", true);
  auto form = std::make_unique<TMeasuringForm>(&FHost);
  ASSERT_TRUE(form->IsServerAttached());
  ASSERT_TRUE(form->CanPlatforms) << "three queries a poll";
  form->ConnectScales();
  ASSERT_TRUE(PumpUntil([&] { return form->IsScalesConnected(); }));
  ASSERT_EQ(form->GetRegime(), 2);
  FSim->SetStatic({6100, 3000, 3100, 0, 0});
  ASSERT_TRUE(PumpUntil([&] { return form->GetStaticWeight() == 6100 && form->FixButton->isEnabled(); }));
  form->FixButton->click();   // the axle stays on the scales while the server hangs
  ASSERT_EQ(form->GetAxleCount(), 1);
  KillServer(SIGSTOP);
  ASSERT_TRUE(PumpUntil([&] { return form->Client().Silent(); }));
  // the time the window thread spends inside its event handlers, over 6 s of polling
  using TClock = std::chrono::steady_clock;
  const auto start = TClock::now();
  TClock::duration busy{};
  while (TClock::now() - start < std::chrono::seconds(6)) {
    const auto before = TClock::now();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    busy += TClock::now() - before;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto total = TClock::now() - start;
  RecordProperty("busy_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(busy).count()));
  EXPECT_LT(busy * 10, total) << std::chrono::duration_cast<std::chrono::milliseconds>(busy).count() << " ms of "
                              << std::chrono::duration_cast<std::chrono::milliseconds>(total).count();
  EXPECT_TRUE(form->Client().Silent());
  EXPECT_EQ(form->GetStaticWeight(), 0) << "no weight from a server that does not answer";
  EXPECT_FALSE(form->FixButton->isEnabled());
  // the server goes on: so does the weighing, and the axle fixed before is not fixed again
  KillServer(SIGCONT);
  ASSERT_TRUE(PumpUntil([&] { return !form->Client().Silent() && form->GetStaticWeight() == 6100; }));
  PumpUntil([] { return false; }, 1000);   // five polls of the same axle
  EXPECT_FALSE(form->FixButton->isEnabled()) << "the server's silence lifted the fix block";
  FSim->SetStatic({0, 0, 0, 0, 0});
  ASSERT_TRUE(PumpUntil([&] { return form->GetStaticWeight() == 0; }));
  FSim->SetStatic({9250, 4000, 5250, 0, 0});
  ASSERT_TRUE(PumpUntil([&] { return form->GetStaticWeight() == 9250 && form->FixButton->isEnabled(); }));
  EXPECT_FALSE(form->Client().Silent());
  EXPECT_EQ(form->Platform1Weight, 9250);
  form->FixButton->click();
  EXPECT_EQ(form->GetAxleCount(), 2);
  EXPECT_EQ(form->GetAxleWeight(1), 9250);
  EXPECT_EQ(Count(Log(), ToUtf8("Сервер весов не ответил за 250 мс")), 1u) << Log();
  EXPECT_EQ(Count(Log(), ToUtf8("Сервер весов снова отвечает")), 1u) << Log();
  form->AxlePath->DropAll();
  form.reset();
  EXPECT_TRUE(ServerEnds());
}

// ---- a server that answers again, in this process, on a clock of the test's ----

// A host whose clock moves only when the test says.
class TManualClockHost : public TTestHost {
 public:
  const IClock& Clock() const override { return FClock; }
  TManualClock FClock{EncodeDate(2026, 12, 14) + EncodeTime(10, 0, 0, 0), 100000};
};

// A vehicle whose wait is over while the scales server has just answered again after a silence:
// the axles that waited in its line come right after, so the vehicle is held for as long as the
// quiet after an axle (300 ms from the answer) and closes after it, not before.
TEST_F(MeasuringFormTest, AVehicleIsHeldForTheQuietAfterTheServerAnsweredAgainAndClosedAfterIt) {
  TFakePeloServer server;
  ASSERT_TRUE(server.CaptionTaken());
  TManualClockHost host;
  TMeasuringForm form(&host);
  ASSERT_TRUE(form.IsServerAttached());
  std::vector<TClosedVehicle> closed;
  form.SaveClosedVehicle = [&](TClosedVehicle& v) { closed.push_back(v); };
  form.Regime = 1;
  form.Connected = true;
  form.AxlePath->OnAxle(6000, 300);
  form.AxlePath->OnAxle(6100, 300);
  ASSERT_TRUE(form.VehicleDetectorTimer->isActive());
  const int waitMs = form.VehicleDetectorTimer->interval();   // the clock stood still since the axles
  ASSERT_GT(waitMs, form.Client().ProbeIntervalMs) << "the wait outlasts the pause between probes";
  // The server falls silent, then goes on.
  server.SetHung(true);
  ASSERT_FALSE(form.Client().Probe(pelo::WM_PELO_GET_PARAM, pelo::PARAM_PROTOCOL_VERSION, 0));
  ASSERT_TRUE(form.Client().Silent());
  server.SetHung(false);
  // The wait is over: the probe due then finds the server answering again, at this tick.
  host.FClock.AdvanceMs(static_cast<std::uint32_t>(waitMs));
  const std::uint32_t answeredAgain = host.FClock.TickMs();
  struct Step {
    std::uint32_t AfterAnswerMs;
    std::size_t Closed;
  } steps[] = {{0, 0}, {100, 0}, {299, 0}, {300, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.AfterAnswerMs);
    host.FClock.AdvanceMs(answeredAgain + step.AfterAnswerMs - host.FClock.TickMs());
    form.AxlePath->DetectorTimerDue();
    EXPECT_FALSE(form.Client().Silent());
    EXPECT_EQ(form.Client().AnsweredAgainTick(), answeredAgain);
    EXPECT_EQ(closed.size(), step.Closed);
  }
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].AxleCount, 2);
  form.Connected = false;
}

// ---- a server of another protocol version, in this process ----

TEST_F(MeasuringFormTest, AServerOfAnotherProtocolVersionIsNotLoggedIntoButItsTabsShow) {
  TFakePeloServer server(0x00050002);   // the version is the low 16 bits: 2
  ASSERT_TRUE(server.CaptionTaken());
  TMeasuringForm form(&FHost);
  EXPECT_FALSE(form.IsServerAttached());
  EXPECT_EQ(form.StartupError,
            "Версии протоколов PELO не совпадают. \nверсия программы: 1\nверсия сервера PELO: 2\nРабота с весами будет недоступна.");
  EXPECT_TRUE(form.PageControl->tabBar()->isTabVisible(0));
  EXPECT_TRUE(form.PageControl->tabBar()->isTabVisible(1));
  EXPECT_EQ(form.GetRegime(), 2) << "chosen, never sent";
  EXPECT_EQ(form.PageControl->currentWidget(), form.StaticTabSheet);
  EXPECT_EQ(server.Got(pelo::WM_PELO_GET_PARAM).size(), 4u);
  EXPECT_EQ(server.Got(pelo::WM_PELO_CHANGE_REGIME).size(), 0u);
  EXPECT_EQ(server.Got(pelo::WM_PELO_LOGIN).size(), 0u);
  // server messages are ignored while not attached
  platform::PostMessage(form.Client().Handle(), pelo::WM_PELO_STATE, pelo::SCALES_CONNECTED, 0);
  PumpUntil([] { return false; }, 100);
  EXPECT_FALSE(form.IsScalesConnected());
}

// At its default width the window has the room its controls need (the static-weighing buttons
// side by side), also under a desktop whose font is larger than ours ("фиксировать" was cut).
TEST_F(MeasuringFormTest, TheDefaultWidthHoldsTheControls) {
  const QFont oldFont = QApplication::font();
  for (const int points : {0, 12}) {
    QFont font = oldFont;
    if (points) font.setPointSize(points);
    QApplication::setFont(font);
    TMeasuringForm form(&FHost);
    form.PageControl->setCurrentWidget(form.StaticTabSheet);
    EXPECT_GE(form.width(), form.minimumSizeHint().width()) << "at " << font.pointSize() << " points";
    EXPECT_GE(form.width(), 400);
  }
  QApplication::setFont(oldFont);
}

// A scales server of another build, left running after an upgrade, holds the server's caption
// and drops this build's messages: the window says at the attach that the server does not answer
// in this build's form, with its process, in the log and in the start-up error the operator
// sees, and starts no second one.
TEST_F(MeasuringFormTest, AServerOfAnotherBuildIsNamedWithItsProcessAtTheAttach) {
  const std::string folder = platform::WindowSocketFolder();
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/n." + pelo::kServerCaption;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    (void)!::write(ready[1], bound ? "1" : "0", 1);
    for (;;) ::pause();
  }
  char bound = 0;
  ASSERT_EQ(::read(ready[0], &bound, 1), 1);
  ASSERT_EQ(bound, '1');
  TMeasuringForm form(&FHost);
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  ::unlink(path.c_str());
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_FALSE(form.IsServerAttached());
  const std::string said = "Сервер весов (процесс " + std::to_string(other) + ", ";
  EXPECT_EQ(form.StartupError.rfind(said, 0), 0u) << form.StartupError;
  EXPECT_NE(form.StartupError.find("не отвечает на сообщения этой сборки программы"), std::string::npos) << form.StartupError;
  EXPECT_NE(form.StartupError.find("(kill " + std::to_string(other) + ")"), std::string::npos) << form.StartupError;
  EXPECT_EQ(Count(Log(), ToUtf8(said)), 1u) << Log();
  EXPECT_EQ(Count(Log(), ToUtf8("Не удаётся запустить модуль работы с весами")), 0u) << "no second server is started";
}

TEST_F(MeasuringFormTest, WithoutTheServerProgramTheStartupErrorNamesTheCommandLine) {
  TMeasuringForm form(&FHost);
  EXPECT_FALSE(form.IsServerAttached());
  EXPECT_EQ(form.StartupError, "Не удаётся запустить модуль работы с весами: \n" + FFolder.Dir() + "pelosrv -start");
  EXPECT_EQ(Count(Log(), ToUtf8("Не удаётся запустить модуль работы с весами \r\n " + FFolder.Dir() + "pelosrv -start")), 1u)
      << Log();
  EXPECT_EQ(form.GetRegime(), 0);
  EXPECT_FALSE(form.PageControl->tabBar()->isTabVisible(0));
  EXPECT_FALSE(form.PageControl->tabBar()->isTabVisible(1));
  for (QPushButton* b : {form.DynamicSaveButton, form.FixButton, form.StaticBackButton, form.StaticCancelButton,
                         form.StaticSaveButton})
    EXPECT_FALSE(b->isEnabled());
}

// ---- the window's own rules, without a server ----

TEST_F(MeasuringFormTest, TheEnableTableOfTheControls) {
  TMeasuringForm form(&FHost);
  form.CanStatic = form.CanDynamic = true;
  struct Case {
    int Regime;
    bool Connected;
    int Axles;
    int Control;
    bool FixAllowed;
    int BackSteps;
    // dynamic save, track bar, fix, back, static save, cancel
    bool Dyn, Track, Fix, Back, StatSave, Cancel;
    QWidget* Page;
  } cases[] = {
      {1, true, 0, 0, false, 1, false, true, false, false, false, false, form.DynamicTabSheet},
      {1, true, 1, 0, false, 1, false, true, false, false, false, false, form.DynamicTabSheet},
      {1, true, 2, 0, false, 1, true, true, false, false, false, false, form.DynamicTabSheet},
      {1, false, 2, 0, true, 1, false, false, false, false, false, false, form.DynamicTabSheet},
      {2, true, 0, 0, true, 1, false, false, true, false, false, false, form.StaticTabSheet},
      {2, true, 0, 0, false, 1, false, false, false, false, false, false, form.StaticTabSheet},
      {2, true, 1, 0, true, 1, false, false, true, true, false, false, form.StaticTabSheet},
      {2, true, 1, 0, true, 0, false, false, true, false, false, false, form.StaticTabSheet},
      {2, true, 2, 0, true, 1, false, false, true, true, true, false, form.StaticTabSheet},
      {2, true, 9, 0, true, 1, false, false, false, true, true, false, form.StaticTabSheet},   // nine at most
      {2, true, 2, 3, true, 1, false, false, true, true, false, true, form.StaticTabSheet},    // control of 3
      {2, true, 3, 3, true, 1, false, false, false, true, true, true, form.StaticTabSheet},
      {2, false, 3, 3, true, 1, false, false, false, false, false, false, form.StaticTabSheet},
      {0, true, 0, 0, true, 1, false, false, false, false, false, false, form.DisconnectedTabSheet},
  };
  for (const Case& c : cases) {
    form.AxlePath->DropAll();
    TAxle fixed;
    fixed.Weight = 5000;
    for (int i = 0; i < c.Axles; ++i) form.AxlePath->AddFixedAxle(fixed);
    ASSERT_EQ(form.GetAxleCount(), c.Axles);
    form.Regime = c.Regime;
    form.Connected = c.Connected;
    form.ControlAxleCount = c.Control;
    form.FixAllowed = c.FixAllowed;
    form.BackStepsLeft = c.BackSteps;
    form.UpdateControls();
    const std::string at = std::to_string(c.Regime) + "/" + std::to_string(c.Connected) + "/" + std::to_string(c.Axles) +
                           "/" + std::to_string(c.Control) + "/" + std::to_string(c.FixAllowed) + "/" +
                           std::to_string(c.BackSteps);
    EXPECT_EQ(form.DynamicSaveButton->isEnabled(), c.Dyn) << at;
    EXPECT_EQ(form.DistanceTrackBar->isEnabled(), c.Track) << at;
    EXPECT_EQ(form.DistanceLbl->isEnabled(), c.Track) << at;
    EXPECT_EQ(form.FixButton->isEnabled(), c.Fix) << at;
    EXPECT_EQ(form.StaticBackButton->isEnabled(), c.Back) << at;
    EXPECT_EQ(form.StaticSaveButton->isEnabled(), c.StatSave) << at;
    EXPECT_EQ(form.StaticCancelButton->isEnabled(), c.Cancel) << at;
    EXPECT_EQ(form.PageControl->currentWidget(), c.Page) << at;
  }
  form.AxlePath->DropAll();
  form.Regime = 0;
  form.Connected = false;
  form.ControlAxleCount = 0;
}

TEST_F(MeasuringFormTest, TheRegimeChoiceFollowsAvailabilityRightsAndTheReversedSetting) {
  TMeasuringForm form(&FHost);
  struct Case {
    const char* Setting;   // [config] ScalesRegime, nullptr: absent
    int Current;
    bool CanStatic, CanDynamic, RightStatic, RightDynamic;
    int Chosen;
  } cases[] = {
      {nullptr, 0, true, true, true, true, 2},
      {"1", 0, true, true, true, true, 2},
      {"2", 0, true, true, true, true, 1},
      {"2", 2, true, true, true, true, 2},    // the current regime stays while available
      {"2", 2, true, true, false, true, 1},   // no longer available: the setting decides
      {"1", 1, false, true, true, true, 1},
      {"1", 0, false, true, true, true, 1},   // asked static unavailable: dynamic
      {"2", 0, true, false, true, true, 2},
      {"1", 0, true, true, false, false, 0},
      {"7", 0, true, true, true, true, 2},
  };
  for (const Case& c : cases) {
    if (c.Setting) IniFile->WriteString("config", "ScalesRegime", c.Setting);
    else IniFile->DeleteKey("config", "ScalesRegime");
    form.Regime = c.Current;
    form.CanStatic = c.CanStatic;
    form.CanDynamic = c.CanDynamic;
    FHost.Rights[6] = c.RightStatic;
    FHost.Rights[7] = c.RightDynamic;
    form.RefreshRegime();
    EXPECT_EQ(form.GetRegime(), c.Chosen) << (c.Setting ? c.Setting : "-") << " " << c.Current;
  }
  EXPECT_EQ(RegimeToWire(1), 1u);
  EXPECT_EQ(RegimeToWire(2), 0u);
  EXPECT_EQ(RegimeFromSetting(1), 2);
  EXPECT_EQ(RegimeFromSetting(2), 1);
  EXPECT_EQ(RegimeFromSetting(0), 0);
}

TEST_F(MeasuringFormTest, ConnectionStatesAndSubscribers) {
  TMeasuringForm form(&FHost);
  form.Attached = true;   // as if logged in; nothing is posted without a server
  TSubscriber a, b;
  form.Subscribe(&a);
  form.Subscribe(&b);
  form.Subscribe(&a);
  form.OnServerMessage(pelo::WM_PELO_STATE, pelo::SCALES_CONNECTING, 0);
  EXPECT_TRUE(form.IsConnectionLost()) << "a connection is being made";
  EXPECT_FALSE(form.ConnectionLost) << "a first connection is no loss";
  form.CanStatic = form.CanDynamic = true;
  form.Connected = true;
  form.OnServerMessage(pelo::WM_PELO_STATE, pelo::SCALES_CONNECTING, 0);
  EXPECT_TRUE(form.ConnectionLost);
  EXPECT_FALSE(form.IsScalesConnected());
  form.OnServerMessage(pelo::WM_PELO_STATE, pelo::SCALES_CONNECTING, 0);
  EXPECT_TRUE(form.ConnectionLost) << "a second one keeps it";
  form.OnServerMessage(pelo::WM_PELO_STATE, 7, 0);   // unknown: nothing changes but the notice
  EXPECT_TRUE(form.ConnectionLost);
  form.OnServerMessage(pelo::WM_PELO_STATE, pelo::SCALES_DISCONNECTED, 0);
  EXPECT_FALSE(form.ConnectionLost || form.Connecting || form.Connected);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(a.Got.size(), 2 * b.Got.size());
  EXPECT_EQ(b.Got, (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
  form.Unsubscribe(&a);
  form.Notify(1, 42);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(a.Got.size(), 10u) << "both entries of a are gone";
  EXPECT_EQ(b.Got.back(), (std::pair<int, int>{1, 42}));
  form.Attached = false;
}

TEST_F(MeasuringFormTest, TheDistanceTrackBarSetsTheDetectorAndTheSetting) {
  IniFile->WriteInteger("param", "VehicleDistance", 80);
  TMeasuringForm form(&FHost);
  EXPECT_EQ(form.DistanceTrackBar->value(), 50) << "clamped to the bar";
  EXPECT_EQ(form.AxlePath->MinDistance(), 50000);
  EXPECT_EQ(IniFile->ReadInteger("param", "VehicleDistance", 0), 50);
  form.DistanceTrackBar->setValue(12);
  EXPECT_EQ(form.AxlePath->MinDistance(), 12000);
  EXPECT_EQ(Options.VehicleDistance, 12000);
  EXPECT_EQ(platform::FromQString(form.DistanceLbl->text()), "мин. дистанция между ТС: 12 м     ");
  Options.PlatformWidth = 0;
  form.DistanceTrackBar->setValue(7);
  EXPECT_EQ(platform::FromQString(form.DistanceLbl->text()), "мин. интервал между ТС: 7 с     ");
}

TEST_F(MeasuringFormTest, TheShutdownSavesAVehicleOfTwoAxlesButDropsASingleOne) {
  for (int axles : {1, 2}) {
    std::vector<TClosedVehicle> closed;
    {
      TMeasuringForm form(&FHost);
      form.SaveClosedVehicle = [&](TClosedVehicle& v) { closed.push_back(v); };
      form.Regime = 1;
      form.Connected = true;
      form.AxlePath->SetMinDistance(1000000);
      for (int i = 0; i < axles; ++i) form.AxlePath->OnAxle(6000, 300);
    }
    if (axles == 1) {
      EXPECT_TRUE(closed.empty());
    } else {
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].AxleCount, 2);
      EXPECT_EQ(closed[0].ClosedBy, TClosedBy::Manual);
    }
  }
}

// A change of regime in mid-crossing (here: the dynamic right taken away) handles the pending
// axles as the shutdown does: a lone axle is no vehicle and goes into the log, two or more close
// as their vehicle.
TEST_F(MeasuringFormTest, AChangeOfRegimeMidCrossingDropsALoneAxleAndClosesTwoAsTheirVehicle) {
  const std::string lost = ToUtf8("ТС не записано в журнал (смена режима взвешивания)");
  for (int axles : {1, 2}) {
    SCOPED_TRACE(axles);
    FHost.Rights[7] = true;
    std::vector<TClosedVehicle> closed;
    TMeasuringForm form(&FHost);
    form.SaveClosedVehicle = [&](TClosedVehicle& v) { closed.push_back(v); };
    form.CanStatic = form.CanDynamic = true;
    form.Regime = 1;
    form.Connected = true;
    form.AxlePath->SetMinDistance(1000000);
    for (int i = 0; i < axles; ++i) form.AxlePath->OnAxle(6000 + i, 300);
    const size_t linesBefore = Count(Log(), lost);
    FHost.Rights[7] = false;
    form.RefreshRegime();
    EXPECT_EQ(form.GetRegime(), 2);
    EXPECT_EQ(form.GetAxleCount(), 0);
    if (axles == 1) {
      EXPECT_TRUE(closed.empty()) << "stored as a vehicle of " << closed[0].AxleCount << " axle(s)";
      EXPECT_EQ(Count(Log(), lost), linesBefore + 1) << Log();
    } else {
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].AxleCount, 2);
      EXPECT_EQ(Count(Log(), lost), linesBefore);
    }
  }
}

// A change of regime that cancels a guided weighing leaves nothing of it behind: the next static
// save is a new record, not a control weighing of the old one.
TEST_F(MeasuringFormTest, AChangeOfRegimeThatCancelsAGuidedWeighingForgetsItsRecord) {
  TMeasuringForm form(&FHost);
  form.CanStatic = form.CanDynamic = true;
  form.Regime = 1;
  form.Connected = true;
  form.StartControlWeighing(57, 3, "A123BC", "T22");
  ASSERT_EQ(form.GetRegime(), 2);
  ASSERT_EQ(form.ControlJournalId, 57);
  FHost.Rights[6] = false;   // the static right taken away
  form.RefreshRegime();
  EXPECT_EQ(form.GetRegime(), 1);
  EXPECT_EQ(form.ControlAxleCount, 0);
  EXPECT_EQ(form.ControlJournalId, 0);
  EXPECT_EQ(form.ControlNumber, "");
  EXPECT_EQ(form.ControlVehicleType, "");
}

// Run by hand under Xvfb (--gtest_also_run_disabled_tests, QT_QPA_PLATFORM=xcb): the window
// attached to pelosrv with the simulator behind it, saved as measuring-<regime>.png into
// RLK_SCREENSHOT_DIR (default: the current folder).
TEST_F(MeasuringServerTest, DISABLED_ScreenshotsInEachRegime) {
  const char* dir = std::getenv("RLK_SCREENSHOT_DIR");
  const std::string out = dir ? std::string(dir) + "/" : std::string();
  IniFile->WriteInteger("param", "VehicleDistance", 50);
  auto form = std::make_unique<TMeasuringForm>(&FHost);
  ASSERT_TRUE(form->IsServerAttached());
  form->resize(416, 214);
  form->show();
  auto shoot = [&](const char* name) {
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(form->grab().save(QString::fromStdString(out + "measuring-" + name + ".png")));
  };
  shoot("disconnected");
  form->ConnectScales();
  ASSERT_TRUE(PumpUntil([&] { return form->IsScalesConnected(); }));
  shoot("static");
  form->RequestRegime(1);
  ASSERT_TRUE(FSim->WaitUntil([&] { return FSim->CountCommand(pelo::kCmdSetDynamic) > 0; }, 5000));
  pelosim::TAxleEvent a;
  a.Weight = 6000;
  a.T2 = 300;
  FSim->PushAxle(a);
  a.Weight = 9000;
  a.T1 = 1500;
  FSim->PushAxle(a);
  ASSERT_TRUE(PumpUntil([&] { return form->GetAxleCount() == 2; }));
  shoot("dynamic");
  form.reset();
  EXPECT_TRUE(ServerEnds());
}
