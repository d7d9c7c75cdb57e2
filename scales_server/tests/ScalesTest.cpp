#include "scales_server/Scales.h"
#include "scales_server/Debug.h"
#include "platform/Text1251.h"
#include "tools/scales_sim/ScalesSim.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>
#include <limits>
#include <vector>

using namespace pelo;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes StaticReply(uint8_t event, double total, double p1a = 0, double p1b = 0, double p2a = 0, double p2b = 0) {
  Bytes r = {1, event, 0};
  for (double d : {total, p1a, p1b, p2a, p2b}) {
    uint8_t b[8];
    std::memcpy(b, &d, 8);
    r.insert(r.end(), b, b + 8);
  }
  return r;
}

Bytes DynamicReply(uint8_t event, double weight = 0, uint16_t t1 = 0, uint16_t t2 = 0, uint8_t flags = 0) {
  Bytes r(33, 0);
  r[0] = 2;
  r[1] = event;
  std::memcpy(&r[3], &weight, 8);
  r[11] = uint8_t(t1);
  r[12] = uint8_t(t1 >> 8);
  r[13] = uint8_t(t2);
  r[14] = uint8_t(t2 >> 8);
  r[31] = flags;
  return r;
}

// A line that answers GET_STATE with queued replies (nothing queued: a time-out).
class TFakeLink : public IScalesLink {
public:
  std::deque<Bytes> Replies;
  std::vector<uint8_t> Sent;
  bool OpenOk = true;
  std::string DevicePath = "/dev/ttyUSB0";
  int OpenErrno = ENOENT;
  bool Gone = false;
  int Opens = 0, Closes = 0;
  int Result = 15;
  uint16_t Length = 0;
  bool Open(uint16_t) override { ++Opens; return OpenOk; }
  bool Configure(int, int, int) override { return true; }
  bool SetReadTimeout(int) override { return true; }
  void Close() override { ++Closes; }
  void DiscardInput() override {}
  std::string Device() const override { return DevicePath; }
  int OpenError() const override { return OpenOk ? 0 : OpenErrno; }
  bool DeviceGone() const override { return Gone; }
  bool SendFrame(const uint8_t* d, uint16_t, int) override {
    Sent.push_back(d[0]);
    Result = 15;
    return true;
  }
  std::function<void()> OnReceive;   // runs as a reply is taken (the taker held meanwhile)
  bool ReceiveFrame(uint8_t* buffer, uint16_t, int) override {
    if (OnReceive) OnReceive();
    if (Replies.empty()) {
      Result = -3;
      return false;
    }
    Bytes r = Replies.front();
    Replies.pop_front();
    std::memcpy(buffer, r.data(), r.size());
    Length = static_cast<uint16_t>(r.size());
    Result = 15;
    return true;
  }
  int LastResult() const override { return Result; }
  uint16_t RxLength() const override { return Length; }
  int Count(uint8_t cmd) const { return static_cast<int>(std::count(Sent.begin(), Sent.end(), cmd)); }
};

struct TRecorder : IScalesEvents {
  std::vector<std::string> Events;
  std::vector<TScalesAxle> Axles;
  void ScalesConnected() override { Events.push_back("connected"); }
  void ScalesDisconnected() override { Events.push_back("disconnected"); }
  void ScalesAxle(const TScalesAxle& a) override {
    Events.push_back("axle");
    Axles.push_back(a);
  }
  void ScalesVehicleFixed(uint32_t tick) override {
    Events.push_back("fixed");
    FixedTicks.push_back(tick);
  }
  std::vector<uint32_t> FixedTicks;
};

class TScalesTest : public ::testing::Test {
protected:
  TFakeLink FLink;
  TRecorder FEvents;
  uint32_t FNow = 100000;
  TScales FScales{FLink, FEvents, "/nonexistent/calibration", [this] { return FNow; }};
  TScalesSettings FSettings;

  void Connect(uint8_t regime = 2) {
    FScales.SetSettings(FSettings);
    FScales.SetRegime(regime);
    FScales.StartConnect();
    ASSERT_TRUE(FScales.BeginConnection());
  }
  // One cycle with this reply, at now + ms.
  void Cycle(const Bytes& reply, uint32_t ms = 10) {
    FNow += ms;
    FLink.Replies.push_back(reply);
    FScales.RunCycle();
  }
};

}  // namespace

TEST(RoundingTest, HalfUpToTheStep) {
  struct Case {
    double W;
    int Step;
    double Want;
  } cases[] = {{12345, 10, 12350}, {12344, 10, 12340}, {12345.6, 10, 12350}, {-12344, 10, -12330},
               {-12346, 10, -12340}, {-12356, 10, -12350}, {777.7, 0, 777.7}, {777.7, -5, 777.7}, {40000, 50, 40000}};
  for (auto& c : cases) EXPECT_EQ(RoundToStep(c.W, c.Step), c.Want) << c.W << " / " << c.Step;
}

TEST_F(TScalesTest, DoubleHitMerging) {
  FSettings.DoubleAxle = true;   // T1 80, T2 120
  struct Case {
    const char* Name;
    uint32_t SecondAfter;   // ms after the first axle
    uint16_t SecondT2;
    size_t PostedAtSecond;   // axles posted once the second arrived
    uint32_t FirstT2Posted;
  } cases[] = {
      {"merged", 50, 50, 1, 300 + 50 + 50},
      {"too late to merge", 130, 50, 1, 300},
      {"too long on the platform", 50, 90, 1, 300},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FEvents.Axles.clear();
    Connect();
    Cycle(DynamicReply(5, 5000, 1000, 300, 1), 5000);
    EXPECT_TRUE(FEvents.Axles.empty());   // held for a possible double hit
    // the hardware's T1 is the time since the axle before, as the reads say
    Cycle(DynamicReply(5, 800, static_cast<uint16_t>(c.SecondAfter), c.SecondT2, 1), c.SecondAfter);
    ASSERT_EQ(FEvents.Axles.size(), c.PostedAtSecond);
    EXPECT_EQ(FEvents.Axles[0].Weight, 5000);
    EXPECT_EQ(FEvents.Axles[0].T2, c.FirstT2Posted);
    FScales.EndConnection();   // the one still held leaves before the end
    EXPECT_EQ(FEvents.Axles.size(), c.FirstT2Posted == 400 ? 1u : 2u);
    EXPECT_EQ(FEvents.Events.back(), "disconnected");
  }
}

TEST_F(TScalesTest, AHeldAxleLeavesAfterTheHoldTimeWithoutFurtherAxles) {
  FSettings.DoubleAxle = true;
  Connect();
  Cycle(DynamicReply(5, 5000, 1000, 300, 1));
  Cycle(DynamicReply(0), 100);
  EXPECT_TRUE(FEvents.Axles.empty());
  Cycle(DynamicReply(0), 25);   // 125 ms > 120
  ASSERT_EQ(FEvents.Axles.size(), 1u);
  FScales.EndConnection();
  EXPECT_EQ(FEvents.Axles.size(), 1u);
}

TEST_F(TScalesTest, AHeldAxleLeavesFirstWhenMergingIsSwitchedOff) {
  FSettings.DoubleAxle = true;
  Connect();
  Cycle(DynamicReply(5, 5000, 1000, 300, 1));
  EXPECT_TRUE(FEvents.Axles.empty());
  FSettings.DoubleAxle = false;
  FScales.SetSettings(FSettings);
  Cycle(DynamicReply(5, 6000, 500, 300, 1), 20);   // the next axle arrives in the same cycle
  ASSERT_EQ(FEvents.Axles.size(), 2u);
  EXPECT_EQ(FEvents.Axles[0].Weight, 5000);   // in the order they crossed
  EXPECT_EQ(FEvents.Axles[1].Weight, 6000);

  FSettings.DoubleAxle = true;
  FScales.SetSettings(FSettings);
  Cycle(DynamicReply(5, 7000, 500, 300, 1), 20);
  FSettings.DoubleAxle = false;
  FScales.SetSettings(FSettings);
  Cycle(DynamicReply(0), 20);   // no further axle: it leaves at once, not at the end of the line
  ASSERT_EQ(FEvents.Axles.size(), 3u);
  EXPECT_EQ(FEvents.Axles[2].Weight, 7000);
}

TEST_F(TScalesTest, StaticWeightsClampRoundAndResetOnRegimeChange) {
  FSettings.StaticDiscrecity = 20;
  Connect(1);
  Cycle(StaticReply(0, 12345, 3000, 2000, -5000, 100));
  EXPECT_EQ(FScales.GetTotalWeight(), 12340);
  EXPECT_EQ(FScales.Platform1Weight(), 5000);
  EXPECT_EQ(FScales.Platform2Weight(), 0);
  Cycle(StaticReply(0, -300));
  EXPECT_EQ(FScales.GetTotalWeight(), 0);
  Cycle(StaticReply(0, 40000, 20000, 20000));
  Cycle(StaticReply(5, 40000, 20000, 20000));
  ASSERT_EQ(FEvents.Axles.size(), 1u);
  EXPECT_EQ(FEvents.Axles[0].Weight, 40000);
  EXPECT_EQ(FEvents.Axles[0].T1 + FEvents.Axles[0].T2 + FEvents.Axles[0].Flags, 0u);
  EXPECT_EQ(FLink.Count(kCmdAckEvent), 1);
  Cycle(DynamicReply(0));   // the hardware reports another regime
  EXPECT_EQ(FScales.GetTotalWeight(), 0);
  EXPECT_EQ(FScales.Platform1Weight(), 0);
}

// A client asking for the weight after the line went away must not get the last reading.
TEST_F(TScalesTest, TheTotalWeightIsZeroOnceTheConnectionEnds) {
  Connect(1);
  Cycle(StaticReply(0, 12345, 3000, 2000));
  ASSERT_EQ(FScales.GetTotalWeight(), 12350);
  FScales.EndConnection();
  EXPECT_EQ(FScales.GetTotalWeight(), 0);
  EXPECT_EQ(FEvents.Events.back(), "disconnected");
  Connect(1);   // the same regime again: nothing else would clear it
  FScales.RunCycle();   // no reply yet
  EXPECT_EQ(FScales.GetTotalWeight(), 0);
}

TEST_F(TScalesTest, TheTotalAndBothPlatformsAreClearedWhenTheRegimeChanges) {
  Connect(1);
  Cycle(StaticReply(0, 30000, 8000, 7000, 9000, 6000));
  ASSERT_EQ(FScales.GetTotalWeight(), 30000);
  ASSERT_EQ(FScales.Platform1Weight(), 15000);
  ASSERT_EQ(FScales.Platform2Weight(), 15000);
  Cycle(DynamicReply(0));   // in the dynamic regime they are never set again
  EXPECT_EQ(FScales.GetTotalWeight(), 0);
  EXPECT_EQ(FScales.Platform1Weight(), 0);
  EXPECT_EQ(FScales.Platform2Weight(), 0);
}

TEST_F(TScalesTest, DynamicAxleIsCorrectedAndRoundedButNeverClamped) {
  FSettings.DynamicDiscrecity = 10;
  Connect();
  Cycle(DynamicReply(5, 12345.6, 500, 300, 2));
  Cycle(DynamicReply(5, -44, 500, 300, 1));
  Cycle(DynamicReply(6));
  ASSERT_EQ(FEvents.Axles.size(), 2u);
  EXPECT_EQ(FEvents.Axles[0].Weight, 12350);
  EXPECT_EQ(FEvents.Axles[0].Flags, 2);
  EXPECT_EQ(FEvents.Axles[0].T1, 500u);
  EXPECT_EQ(FEvents.Axles[1].Weight, -30);   // toward zero after adding half a step
  EXPECT_EQ(FEvents.Events.back(), "fixed");
  EXPECT_EQ(FLink.Count(kCmdAckEvent), 3);
}

TEST_F(TScalesTest, BadRepliesCarryNoData) {
  Connect();
  double nan = std::numeric_limits<double>::quiet_NaN();
  Bytes shortReply = {2, 5, 0};
  Cycle(shortReply);
  Cycle(DynamicReply(5, nan, 500, 300, 1));
  EXPECT_TRUE(FEvents.Axles.empty());
  EXPECT_EQ(FLink.Count(kCmdAckEvent), 1);   // the NaN axle is still acknowledged so it stops repeating
  FSettings.DynamicDiscrecity = 0;
  FScales.SetSettings(FSettings);
  Cycle(DynamicReply(5, 1234.5, 500, 300, 1));
  ASSERT_EQ(FEvents.Axles.size(), 1u);
  EXPECT_EQ(FEvents.Axles[0].Weight, 1234.5);   // step 0: no rounding
}

TEST_F(TScalesTest, FirstAnswerConnectsEvenInRegimeZeroAndRequestsAreServedOnce) {
  Connect(1);
  Bytes testCon = {0, 0, 0};
  FScales.RequestAux();
  FScales.RequestAux();
  Cycle(testCon);
  EXPECT_EQ(FEvents.Events, std::vector<std::string>{"connected"});
  EXPECT_EQ(FLink.Count(kCmdAux), 1);
  EXPECT_EQ(FLink.Count(kCmdAckEvent), 1);
  EXPECT_EQ(FLink.Count(kCmdSetStatic), 1);
  Cycle(testCon, 1000);
  EXPECT_EQ(FLink.Count(kCmdSetStatic), 1);   // not again within 2000 ms
  Cycle(testCon, 1001);
  EXPECT_EQ(FLink.Count(kCmdSetStatic), 2);
  Cycle(StaticReply(0, 0), 3000);
  EXPECT_EQ(FLink.Count(kCmdSetStatic), 2);   // honoured: no more
  EXPECT_EQ(FEvents.Events, std::vector<std::string>{"connected"});
}

// A silent line ends after the time-out; a device that went away (a hang-up, an unplugged
// adapter) ends at the first cycle that sees it, named, as it will not answer again.
TEST_F(TScalesTest, WatchdogDropsASilentLineUnlessTimeoutIsZero) {
  struct Case {
    int Timeout;
    bool Gone;
    int SilentCycles;   // cycles of 1 s without a reply
    bool Dropped;
    const char* Status;
  } cases[] = {
      {5000, false, 6, true, "Весы не отвечают."},
      {0, false, 6, false, ""},
      {5000, false, 4, false, ""},
      {5000, true, 1, true, "Связь с весами потеряна: устройство /dev/ttyUSB0 отключено."},
      {0, true, 6, false, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Timeout) + (c.Gone ? " gone" : " silent") + std::to_string(c.SilentCycles));
    FSettings.Timeout = c.Timeout;
    Connect();
    Cycle(DynamicReply(0));
    FLink.Gone = c.Gone;
    for (int i = 0; i < c.SilentCycles; ++i) {
      FNow += 1000;
      FScales.RunCycle();   // no reply
    }
    EXPECT_EQ(FScales.ConnectWanted(), !c.Dropped);
    EXPECT_EQ(FScales.StatusText(), c.Status);
    FScales.EndConnection();
    FLink.Gone = false;
  }
}

TEST_F(TScalesTest, PollingALineThatDoesNotAnswerBacksOffAndAnAnswerResetsIt) {
  FSettings.Timeout = 0;
  FSettings.Sleep = 10;
  Connect();
  EXPECT_EQ(FScales.CycleDelayMs(), 10);
  const int expected[] = {20, 40, 80, 160, 320, 640, 1000, 1000, 1000};
  for (int want : expected) {
    FNow += FScales.CycleDelayMs();
    FScales.RunCycle();   // no reply
    EXPECT_EQ(FScales.CycleDelayMs(), want);
  }
  Cycle(DynamicReply(0));
  EXPECT_EQ(FScales.CycleDelayMs(), 10) << "an answer brings back the Sleep setting";
  FNow += 10;
  FScales.RunCycle();
  EXPECT_EQ(FScales.CycleDelayMs(), 20) << "the back-off starts again from the Sleep setting";
  FScales.EndConnection();
  FSettings.Sleep = 1500;   // a Sleep longer than the back-off's ceiling is kept
  Connect();
  FScales.RunCycle();
  EXPECT_EQ(FScales.CycleDelayMs(), 1500);
  FScales.EndConnection();
}

TEST_F(TScalesTest, ARepeatedPollFailureIsWrittenOnceWithItsCount) {
  const std::filesystem::path folder = MakeTestFolder("scales-log");
  ProgramLog().SetFileName((folder / "pelosrv").string());
  auto lines = [&] {
    std::ifstream in(folder / "pelosrv.log", std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (line.find("GET_STATE") != std::string::npos) out.push_back(platform::Utf8ToCp1251(line.substr(line.find("GET_STATE"))));
    return out;
  };
  FSettings.Timeout = 0;
  Connect();
  for (int i = 0; i < 50; ++i) {
    FNow += 20;
    FScales.RunCycle();   // the same time-out 50 times
  }
  EXPECT_EQ(lines(), std::vector<std::string>{"GET_STATE : -3 : " + std::string(GetProtocolErrorText(-3)) + "\r"});
  Cycle(Bytes{2, 5, 0});   // another failure: the count of the first goes out before it
  Cycle(DynamicReply(0));  // an answer ends the series
  for (int i = 0; i < 3; ++i) {
    FNow += 20;
    FScales.RunCycle();
  }
  FNow += TScales::kRepeatReportMs;   // a long series is written again with its count
  FScales.RunCycle();
  FScales.RunCycle();
  FScales.EndConnection();   // the end of the connection writes what is left
  const std::string timeout = "GET_STATE : -3 : " + std::string(GetProtocolErrorText(-3));
  const std::vector<std::string> want = {
      timeout + "\r",
      timeout + " (повторений: 49)\r",
      "GET_STATE : short reply 3 of 33 bytes in regime 2\r",
      timeout + "\r",
      timeout + " (повторений: 3)\r",
      timeout + " (повторений: 1)\r",
  };
  EXPECT_EQ(lines(), want);
  ProgramLog().SetFileName(ProgramBaseName());
  std::filesystem::remove_all(folder);
}

TEST_F(TScalesTest, AutomaticZeroCorrectionOnlyAfterDynamicQuiet) {
  FSettings.AutoCorrectZeroTimeout = 60000;
  Connect(1);
  for (int i = 0; i < 3; ++i) Cycle(StaticReply(0, 0), 40000);
  EXPECT_EQ(FLink.Count(kCmdCorrectZero), 0);
  FScales.SetRegime(2);
  Cycle(DynamicReply(0), 10);
  Cycle(DynamicReply(0), 50000);
  Cycle(DynamicReply(5, 1000, 1, 300, 1), 9000);   // traffic restarts the quiet time
  Cycle(DynamicReply(0), 59000);
  EXPECT_EQ(FLink.Count(kCmdCorrectZero), 0);
  Cycle(DynamicReply(0), 2000);   // 61 s quiet: asked now, sent next cycle
  Cycle(DynamicReply(0), 10);
  EXPECT_EQ(FLink.Count(kCmdCorrectZero), 1);
}

TEST_F(TScalesTest, APortThatCannotBeOpenedEndsWithItsReason) {
  FLink.OpenOk = false;
  FScales.SetSettings(FSettings);
  FScales.StartConnect();
  EXPECT_FALSE(FScales.BeginConnection());
  EXPECT_TRUE(FScales.PortOpenFailed());
  EXPECT_FALSE(FScales.ConnectWanted());
  EXPECT_EQ(FScales.StatusText(), "Не удаётся открыть порт весов /dev/ttyUSB0: устройства нет (весы или переходник отключены).");
  EXPECT_EQ(FEvents.Events, std::vector<std::string>{"disconnected"});
  // each reason as the operator can act on it, the device by its name on this machine
  const std::pair<int, const char*> reasons[] = {
      {EBUSY, "Не удаётся открыть порт весов /dev/ttyUSB0: порт занят другой программой."},
      {EACCES, "Не удаётся открыть порт весов /dev/ttyUSB0: нет прав на доступ к порту."},
      {ENOTTY, "Не удаётся открыть порт весов /dev/ttyUSB0: это не последовательный порт."},
      {EIO, "Не удаётся открыть порт весов /dev/ttyUSB0: ошибка 5."},
  };
  for (const auto& [error, text] : reasons) {
    FLink.OpenErrno = error;
    FScales.StartConnect();
    EXPECT_FALSE(FScales.BeginConnection());
    EXPECT_EQ(FScales.StatusText(), text);
  }
  FLink.DevicePath.clear();
  FSettings.COM = 7;
  FScales.SetSettings(FSettings);
  FScales.StartConnect();
  EXPECT_FALSE(FScales.BeginConnection());
  EXPECT_EQ(FScales.StatusText(), "Не удаётся открыть порт весов: номеру 7 не соответствует ни одно устройство.");
}

TEST_F(TScalesTest, TelemetryRecordsStaticReplies) {
  const std::filesystem::path folder = MakeTestFolder("tele");
  std::filesystem::create_directories(folder / "Data");
  ::chmod((folder / "Data").c_str(), 0755);  // as an earlier build left it
  const mode_t umask = ::umask(022);
  FScales.SetDataFolder(folder.string() + "/");
  Connect(1);
  FScales.SetRecording(true, "A1F");
  Cycle(StaticReply(0, 40000), 10);
  Cycle(StaticReply(0, 1234), 250);
  EXPECT_EQ(FScales.RecordCount(), 2);
  FScales.SetRecording(false);
  Cycle(StaticReply(0, 1234), 10);
  EXPECT_EQ(FScales.RecordCount(), 0);
  ::umask(umask);
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(folder / "Data")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  // the weight samples are the operator's alone
  struct stat st {};
  ASSERT_EQ(::lstat((folder / "Data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(files[0].filename().string().substr(0, 4), "A1F_");
  EXPECT_EQ(files[0].extension(), ".sws");
  ASSERT_EQ(std::filesystem::file_size(files[0]), 8u);
  FILE* f = std::fopen(files[0].c_str(), "rb");
  int16_t rec[4];
  ASSERT_EQ(std::fread(rec, 2, 4, f), 4u);
  std::fclose(f);
  EXPECT_EQ(static_cast<uint16_t>(rec[0]), 40000);
  EXPECT_EQ(rec[2], 1230);
  EXPECT_EQ(rec[3], 250);
  std::filesystem::remove_all(folder);
}

// The acknowledgement of a broken reply is binding on the wire: the rest of the frame is
// dropped after it, and dropping it must not take the just-written byte with it.
TEST(ScalesLineTest, EveryNegativeAcknowledgementReachesTheHardware) {
  pelosim::TPtyPair pty;
  pelosim::TScalesSimulator sim(pty.MasterFd());
  sim.SetRegime(kRegimeStatic);
  TProtocolLink link;
  link.Protocol().SetPortMap({{7, pty.SlaveName()}});
  TRecorder events;
  TScales scales(link, events, "/nonexistent/calibration");
  TScalesSettings settings;
  settings.COM = 7;
  settings.ByteTimeout = 1000;   // generous for a loaded machine: only a lost byte waits for them
  settings.SynhTimeout = 2000;
  settings.Timeout = 0;
  scales.SetSettings(settings);
  scales.SetRegime(kRegimeStatic);
  scales.StartConnect();
  ASSERT_TRUE(scales.BeginConnection());
  constexpr int Tries = 300;
  for (int i = 0; i < Tries; ++i) {
    sim.InjectFault(i % 2 ? pelosim::TFault::BadCrc : pelosim::TFault::Oversize);
    scales.RunCycle();
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.ServerAcks().size() == size_t(i) + 1; }, 1000)) << "try " << i;
    ASSERT_EQ(sim.ServerAcks().back(), i % 2 ? 0xF0 : 0xF3) << "try " << i;
  }
  scales.EndConnection();
}

// A connect taken back before the weighing thread woke up is still answered with its end, so the
// window does not show "connecting" for ever (a loaded machine delays the thread's wake-up).
TEST(TScalesThreadTest, AConnectTakenBackBeforeTheThreadWakesIsAnsweredWithItsEnd) {
  struct TCounter : IScalesEvents {
    std::atomic<int> Connected{0}, Disconnected{0};
    void ScalesConnected() override { ++Connected; }
    void ScalesDisconnected() override { ++Disconnected; }
    void ScalesAxle(const TScalesAxle&) override {}
    void ScalesVehicleFixed(uint32_t) override {}
  };
  TFakeLink link;
  TCounter events;
  TScales scales(link, events, "/nonexistent/calibration");
  scales.StartConnect();
  scales.StopConnect();
  scales.Start();
  for (int i = 0; i < 1000 && events.Disconnected == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  scales.Shutdown();
  EXPECT_EQ(events.Disconnected, 1);
  EXPECT_EQ(events.Connected, 0);
  EXPECT_EQ(link.Opens, 0);
}

// The chain of axle times from the scales' T1, one table row a run: each step is a poll of the
// line gapMs after the poll before it, reading an axle (or an end of a vehicle) at read.
TEST(TAxleClockTest, AxlesReadLateAfterAGapInThePollsFollowTheScalesClockAndTheChainBreaksWhereItMust) {
  constexpr uint32_t None = 0xFFFF;
  enum TKind { Axle, End, Reset };
  struct TStep {
    TKind Kind;
    uint32_t GapMs, Read, T1, Want;
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
    std::vector<uint32_t> Reported;   // the first axle's lateness of each stretch bridged
  } cases[] = {
      {"read in time, later than the chain: the chain's time", {{Axle, 50, 1000, None, 1000}, {Axle, 50, 1820, 800, 1800}}, {}},
      // the chain says 1010 ms after the axle before, the read 1076: a second apart when stored
      {"read 66 ms late: the second the scales say, not the read's",
       {{Axle, 50, 4950, None, 4950}, {Axle, 50, 6026, 1010, 5960}, {Axle, 50, 6990, 1000, 6960}}, {}},
      {"read earlier than the chain: the read's time, the chain goes on from it",
       {{Axle, 50, 1000, None, 1000}, {Axle, 50, 1790, 800, 1790}, {Axle, 50, 2620, 800, 2590}}, {}},
      {"a stall: the late axles follow the chain, an end among them the axle before it",
       {{Axle, 50, 1000, None, 1000},
        {Axle, 3000, 4000, 800, 1800},
        {End, 10, 4010, 0, 1800},
        {Axle, 10, 4020, 400, 2200},
        {Axle, 250, 4300, 2080, 4280},
        // in time again: the stretch is over (the chain's time, 20 ms earlier than the read), so an
        // end and a slow read keep their read times
        {End, 10, 4310, 0, 4310},
        {Axle, 10, 5400, 900, 5400}},
       {2200}},
      {"an end read first after the stall gets the time of the axle before it",
       {{Axle, 50, 1000, None, 1000}, {End, 3000, 4000, 0, 1000}, {Axle, 20, 4020, 800, 1800}},
       {2220}},
      {"late without a gap in the polls: a slow read keeps its time",
       {{Axle, 50, 1000, None, 1000}, {Axle, 50, 1900, 700, 1900}}, {}},
      {"the chain runs ahead of the read: the read holds",
       {{Axle, 50, 1000, None, 1000}, {Axle, 3000, 1300, 800, 1300}, {Axle, 20, 1320, 800, 1320}}, {}},
      {"T1 at its limit breaks the chain", {{Axle, 50, 1000, None, 1000}, {Axle, 3000, 5000, None, 5000}}, {}},
      {"a gap near T1's wrap breaks the chain",
       {{Axle, 50, 1000, None, 1000}, {Axle, 3000, 1000 + 65000, 500, 1000 + 65000}}, {}},
      {"a new connection breaks the chain",
       {{Axle, 50, 1000, None, 1000}, {Reset, 0, 0, 0, 0}, {Axle, 3000, 5000, 800, 5000}}, {}},
      {"a stall cut short by a new connection",
       {{Axle, 50, 1000, None, 1000}, {Axle, 3000, 4000, 800, 1800}, {Reset, 0, 0, 0, 0}, {Axle, 3000, 9000, 800, 9000}},
       {2200}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TAxleClock clock;
    clock.PollPauseMs = 10;
    std::vector<uint32_t> reported;
    clock.StallBridged = [&](uint32_t lateMs) { reported.push_back(lateMs); };
    for (size_t i = 0; i < c.Steps.size(); ++i) {
      const TStep& s = c.Steps[i];
      if (s.Kind == Reset) {
        clock.Reset();
        continue;
      }
      clock.Polled(s.GapMs);
      const uint32_t got = s.Kind == Axle ? clock.AxleTick(s.Read, s.T1) : clock.EventTick(s.Read);
      EXPECT_EQ(got, s.Want) << "step " << i;
    }
    EXPECT_EQ(reported, c.Reported);
  }
}

// The weighing thread stopped for 3 s (its process or the whole machine held) while two axles
// came: both are read one right after the other once it goes on. Their times, the double-hit
// merge and the end of the vehicle follow the scales' clock: the next axle is no double hit of
// the one before it however close their reads, a real double hit still is, and the stall is
// written once with its length.
TEST_F(TScalesTest, AxlesReadTogetherAfterAStallKeepTheScalesTimesForTheDoubleHitMerge) {
  const std::filesystem::path folder = MakeTestFolder("scales-stall");
  ProgramLog().SetFileName((folder / "pelosrv").string());
  FSettings.DoubleAxle = true;   // T1 80, T2 120
  struct Case {
    const char* Name;
    uint16_t SecondT1;   // ms after the first late axle left
    std::vector<uint32_t> WantT2;   // of the axles posted
    bool HeldInThePoll;  // the thread was held after asking, before it took the reply
  } cases[] = {
      {"the next axle", 200, {50, 40}, false},
      {"a double hit", 30, {50 + 40 + 30}, false},
      {"the next axle, held while the reply came", 200, {50, 40}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FEvents.Axles.clear();
    FEvents.FixedTicks.clear();
    Connect();
    Cycle(DynamicReply(5, 6000, 0xFFFF, 300, 1), 100);   // read in time
    const uint32_t first = FNow;
    Cycle(DynamicReply(0), 200);   // its hold is over: it goes
    ASSERT_EQ(FEvents.Axles.size(), 1u);
    // the stall: the first late axle left 1000 ms after the one before it, the second after it
    if (c.HeldInThePoll) {
      FLink.OnReceive = [&] { FNow += 2990; };
      Cycle(DynamicReply(5, 7000, 1000, 50, 1), 10);
      FLink.OnReceive = nullptr;
    } else {
      Cycle(DynamicReply(5, 7000, 1000, 50, 1), 3000);
    }
    Cycle(DynamicReply(5, 800, c.SecondT1, 40, 1), 15);
    Cycle(DynamicReply(6), 15);   // the end of the vehicle, read late too
    Cycle(DynamicReply(0), 15);
    for (int i = 0; i < 10; ++i) Cycle(DynamicReply(0), 20);   // every hold is over
    ASSERT_EQ(FEvents.Axles.size(), 1 + c.WantT2.size());
    EXPECT_EQ(FEvents.Axles[1].Tick, first + 1000);
    for (size_t k = 0; k < c.WantT2.size(); ++k) EXPECT_EQ(FEvents.Axles[1 + k].T2, c.WantT2[k]) << k;
    if (c.WantT2.size() == 2) {
      EXPECT_EQ(FEvents.Axles[2].Tick, first + 1000 + c.SecondT1);
    }
    ASSERT_EQ(FEvents.FixedTicks.size(), 1u);
    EXPECT_EQ(FEvents.FixedTicks[0], first + 1000 + c.SecondT1) << "the end comes after the last axle, not at its read";
    FScales.EndConnection();
  }
  std::ifstream in(folder / "pelosrv.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  size_t lines = 0;
  for (size_t at = log.find("stall of the scales line bridged"); at != std::string::npos;
       at = log.find("stall of the scales line bridged", at + 1))
    ++lines;
  EXPECT_EQ(lines, 3u) << "one line a stall:\n" << log;
  EXPECT_NE(log.find("axles read up to 2200 ms late"), std::string::npos) << log;
  ProgramLog().SetFileName(ProgramBaseName());
  std::filesystem::remove_all(folder);
}
