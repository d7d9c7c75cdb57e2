/*
 * Drives TPeloServerCore through Dispatch for client window messages and through OnAxle, OnState,
 * OnVehicleFixed and Flush for scales events. A fake manager plays the scales, and a post function
 * records each post instead of sending it. The fixture's sets FGone and FFull decide, per window,
 * whether a post fails or finds the socket full. The checks read back the posts, log lines, client
 * table and close request. The file also checks how PackAxle fits an axle into two 32-bit words,
 * and how TIniFile loads and saves server settings in a per-test folder.
 */
#include "core/IniFile.h"
#include "scales_server/ServerCore.h"
#include "scales_server/Settings.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace pelo;

namespace {

// Counts Connect and Disconnect calls and keeps the last regime and GUI argument. The first
// Connect from state 0 moves State to 2, so a client that connects first is answered with 2, while
// a test that sets State beforehand gets that value back.
struct TFakeManager : TAbstractScalesManager {
  // Regime and Gui start at -1 so a check can tell a call with 0 from no call at all.
  int State = 0, Connects = 0, Disconnects = 0, Regime = -1, Gui = -1;
  void Connect() override {
    ++Connects;
    if (State == 0) State = 2;
  }
  void Disconnect() override { ++Disconnects; }
  void ShowGUI(int hide) override { Gui = hide; }
  int GetWeight() override { return 40000; }
  int GetState() override { return State; }
  void SetRegime(int r) override { Regime = r; }
  // Returns 1 only for ids 8000, 8001 and 8003, so a 1 seen for any other id is answered by the
  // core itself.
  int GetParam(int id) override { return id == 8000 || id == 8001 || id == 8003 ? 1 : 0; }
};

// One recorded post; the defaulted == lets a whole vector of posts be compared in one EXPECT_EQ.
struct TPosted {
  THandle To;
  uint32_t Msg, W, L;
  bool operator==(const TPosted&) const = default;
};

class TServerCoreTest : public ::testing::Test {
protected:
  TFakeManager FManager;
  std::vector<TPosted> FPosted;
  std::vector<std::string> FLog;
  std::set<THandle> FGone;
  std::set<THandle> FFull;   // windows whose socket takes nothing now
  std::vector<int64_t> FPostedUs;   // the post time each post went out with, beside FPosted
  bool FClose = false;
  // Built from the manager, a post function, a log sink and a liveness check. The post function
  // checks FGone before FFull, so a window in both sets fails rather than waits. Only a Posted
  // result is recorded, with its post time kept at the same index in FPostedUs. The liveness check
  // calls a window alive unless it is in FGone.
  TPeloServerCore FCore{FManager,
                        [this](THandle h, uint32_t m, uint32_t w, uint32_t l, int64_t postedUs) {
                          if (FGone.count(h)) return TPostResult::Failed;
                          if (FFull.count(h)) return TPostResult::Full;
                          FPosted.push_back({h, m, w, l});
                          FPostedUs.push_back(postedUs);
                          return TPostResult::Posted;
                        },
                        [this](const std::string& s) { FLog.push_back(s); },
                        [this](THandle h) { return !FGone.count(h); }};
  // Hooked once FCore exists; it only raises FClose, so a test sees when the core would end the
  // server without anything ending.
  void SetUp() override { FCore.OnCloseRequested = [this] { FClose = true; }; }
  // Sends one message, expects Dispatch to claim it and returns the result. r starts at 99, so a
  // handler that never sets the result shows up as 99 rather than as a plausible 0.
  uint32_t Msg(uint32_t m, uint32_t w, uint32_t l = 0) {
    uint32_t r = 99;
    EXPECT_TRUE(FCore.Dispatch(m, w, l, r));
    return r;
  }
  std::vector<THandle> Handles() {
    std::vector<THandle> out;
    for (auto& c : FCore.Clients()) out.push_back(c.Handle);
    return out;
  }
};

}  // namespace

TEST_F(TServerCoreTest, LoginLogoutAndTheTableOrder) {
  Msg(WM_PELO_LOGIN, 100);
  Msg(WM_PELO_LOGIN, 100);
  // A second login of the same handle is logged as a repeat and adds no second entry.
  EXPECT_EQ(FLog, (std::vector<std::string>{"login 100", "login again 100"}));
  Msg(WM_PELO_LOGIN, 200);
  Msg(WM_PELO_LOGIN, 300);
  Msg(WM_PELO_LOGOUT, 100);
  // Entries are appended in login order, and a removed entry is replaced by the last one: from
  // {100, 200, 300}, removing 100 moves 300 into its slot, giving {300, 200}.
  EXPECT_EQ(Handles(), (std::vector<THandle>{300, 200}));
  Msg(WM_PELO_LOGOUT, 555);
  // A logout from a handle that never logged in is only logged and asks for no close.
  EXPECT_EQ(FLog.back(), "logout unknown 555");
  Msg(WM_PELO_LOGOUT, 300);
  EXPECT_FALSE(FClose);
  Msg(WM_PELO_LOGOUT, 200);
  EXPECT_EQ(FLog.back(), "logout 200");
  EXPECT_TRUE(FClose);
}

TEST_F(TServerCoreTest, DebugModeKeepsTheServer) {
  FCore.DebugMode = true;
  Msg(WM_PELO_LOGIN, 1);
  Msg(WM_PELO_LOGOUT, 1);
  EXPECT_FALSE(FClose);
}

TEST_F(TServerCoreTest, ConnectDisconnectAndRegime) {
  Msg(WM_PELO_LOGIN, 10);
  Msg(WM_PELO_LOGIN, 20);
  Msg(WM_PELO_CONNECT, 10);
  // The fake goes from state 0 to 2 on this first connect, and the core posts the manager's state
  // straight back to the connecting client.
  EXPECT_EQ(FPosted.back(), (TPosted{10, WM_PELO_STATE, 2, 0}));
  FManager.State = 1;
  Msg(WM_PELO_CONNECT, 20);
  EXPECT_EQ(FPosted.back(), (TPosted{20, WM_PELO_STATE, 1, 0}));   // answered at once
  EXPECT_EQ(FLog.back(), "client 20 connected ");
  Msg(WM_PELO_CHANGE_REGIME, 20, 1);
  EXPECT_EQ(FManager.Regime, 1);
  EXPECT_EQ(FLog.back(), "client 20 change regime on 1");
  Msg(WM_PELO_CHANGE_HWND, 20, 21);
  EXPECT_EQ(FLog.back(), "client 20 change HWND on 21");
  // The handle change rewrites the entry in place: 20 sat at index 1 and 21 is there now, with its
  // Connected flag and regime kept.
  ASSERT_EQ(FCore.Clients()[1].Handle, 21u);
  EXPECT_TRUE(FCore.Clients()[1].Connected);
  EXPECT_EQ(FCore.Clients()[1].Regime, 1);
  Msg(WM_PELO_DISCONNECT, 10);
  // The manager is disconnected only when the last connected client leaves, yet the leaving client
  // is still told state 0.
  EXPECT_EQ(FManager.Disconnects, 0);   // 21 is still connected
  EXPECT_EQ(FPosted.back(), (TPosted{10, WM_PELO_STATE, 0, 0}));
  Msg(WM_PELO_DISCONNECT, 21);
  EXPECT_EQ(FManager.Disconnects, 1);
  struct Case {
    uint32_t Msg;
    std::string Log;
  } unknown[] = {{WM_PELO_CONNECT, "unknown client try connecting 7"},
                 {WM_PELO_DISCONNECT, "Unknown client 7 try disconnecting"},
                 {WM_PELO_CHANGE_REGIME, "Unknown client 7 try change regime"},
                 {WM_PELO_CHANGE_HWND, "Unknown client 7 try change HWND"}};
  // Each of the four client messages from an unknown handle is still claimed by Dispatch, since
  // Msg expects true, and is only logged.
  for (auto& c : unknown) {
    Msg(c.Msg, 7, 1);
    EXPECT_EQ(FLog.back(), c.Log);
  }
  Msg(WM_PELO_OPEN_GUI, 1);
  EXPECT_EQ(FManager.Gui, 1);
  uint32_t r;
  // A message number outside the core's set is not claimed, and Dispatch returns false.
  EXPECT_FALSE(FCore.Dispatch(0x8010, 0, 0, r));
}

TEST_F(TServerCoreTest, Parameters) {
  struct Case {
    uint32_t Id;
    uint32_t Want;
  } cases[] = {{0, 1}, {5, 0}, {7999, 0}, {8000, 1}, {8001, 1}, {8003, 1}, {9000, 0}, {10001, 0}};
  // The fake gives 0 for id 0, so the 1 expected there comes from the core; every other id expects
  // exactly what the fake returns.
  for (auto& c : cases) EXPECT_EQ(Msg(WM_PELO_GET_PARAM, c.Id), c.Want) << c.Id;
  EXPECT_EQ(Msg(WM_PELO_GET_WEIGHT, 0), 40000u);
}

TEST_F(TServerCoreTest, BroadcastsGoToConnectedClientsAndDeadOnesAreDropped) {
  for (THandle h : {1, 2, 3}) Msg(WM_PELO_LOGIN, h);
  Msg(WM_PELO_CONNECT, 1);
  Msg(WM_PELO_CONNECT, 3);
  FPosted.clear();
  // OnAxle takes weight, T2, T1 and flags. W holds the weight low and the flags high, and L holds
  // T2 low and T1 high: 40000 | 1 << 16 and 300 | 1500 << 16. Only connected clients 1 and 3
  // receive it, in table order.
  FCore.OnAxle(40000, 300, 1500, 1);
  FCore.OnVehicleFixed();
  EXPECT_EQ(FPosted, (std::vector<TPosted>{{1, WM_PELO_AXLE, 40000 | 1 << 16, 300 | 1500 << 16},
                                           {3, WM_PELO_AXLE, 40000 | 1 << 16, 300 | 1500 << 16},
                                           {1, WM_PELO_VEHICLE_FIXED, 0, 0},
                                           {3, WM_PELO_VEHICLE_FIXED, 0, 0}}));
  // A Failed post removes that client at once: 1 leaves {1, 2, 3} and 3 takes its slot.
  FGone = {1};
  FPosted.clear();
  FCore.OnState(1);
  EXPECT_EQ(FPosted, (std::vector<TPosted>{{3, WM_PELO_STATE, 1, 0}}));
  EXPECT_EQ(Handles(), (std::vector<THandle>{3, 2}));
  FGone = {3};
  FCore.OnState(0);
  EXPECT_EQ(FManager.Disconnects, 1);   // no connected client is left
  EXPECT_FALSE(FClose);                 // 2 is still logged in
  Msg(WM_PELO_LOGOUT, 2);
  EXPECT_TRUE(FClose);
}

// A client whose socket is full gets its posts later, in order and all of them, without holding
// the others; the bound of its queue is logged once; a full socket never removes a live client.
TEST_F(TServerCoreTest, AClientWhoseSocketIsFullGetsEveryPostLaterInOrderWithoutHoldingTheOthers) {
  int flushes = 0;
  // Counts requests for a later flush; the test then calls Flush itself when it chooses.
  FCore.ScheduleFlush = [&](int) { ++flushes; };
  for (THandle h : {1, 2}) {
    Msg(WM_PELO_LOGIN, h);
    Msg(WM_PELO_CONNECT, h);
  }
  FPosted.clear();
  FFull = {1};
  // Client 1's socket takes nothing, so its 40 axles queue while client 2 gets each one directly.
  for (uint32_t k = 0; k < 40; ++k) FCore.OnAxle(1000 + 10 * k, 300, 1500, 1);
  ASSERT_EQ(FPosted.size(), 40u) << "client 2 got each axle at once";
  for (const TPosted& p : FPosted) EXPECT_EQ(p.To, 2u);
  EXPECT_EQ(FCore.Clients()[0].Queue.size(), 40u);
  EXPECT_GT(flushes, 0) << "a flush was asked for";
  FCore.Flush();   // still full: nothing goes, nothing is lost, the client stays
  EXPECT_EQ(FPosted.size(), 40u);
  EXPECT_EQ(Handles(), (std::vector<THandle>{1, 2}));
  FPosted.clear();
  FFull.clear();
  FCore.Flush();
  // Once the socket takes posts again, one Flush sends the whole queue in filling order. The order
  // is checked through the weights in W's low 16 bits: 1000, 1010, up to 1390.
  ASSERT_EQ(FPosted.size(), 40u);
  for (uint32_t k = 0; k < 40; ++k) {
    EXPECT_EQ(FPosted[k].To, 1u);
    EXPECT_EQ(FPosted[k].W & 0xFFFF, 1000 + 10 * k) << "in order";
  }
  EXPECT_TRUE(FCore.Clients()[0].Queue.empty());

  // the bound: logged once, later posts dropped until the queue drains
  FFull = {1};
  FLog.clear();
  // Five more than the bound: the queue keeps the first kMaxQueuedPosts, drops the five after them
  // and logs the bound once, not five times.
  for (size_t k = 0; k < kMaxQueuedPosts + 5; ++k) FCore.OnVehicleFixed();
  EXPECT_EQ(FCore.Clients()[0].Queue.size(), kMaxQueuedPosts);
  auto boundLines = [&] {
    return std::count_if(FLog.begin(), FLog.end(),
                         [](const std::string& l) { return l.find("further ones are dropped") != std::string::npos; });
  };
  EXPECT_EQ(boundLines(), 1) << FLog.back();
  // drained, then full again: said again
  FFull.clear();
  FCore.Flush();
  EXPECT_TRUE(FCore.Clients()[0].Queue.empty());
  FFull = {1};
  // kMaxQueuedPosts + 1 posts are just enough to reach the bound again after the drain.
  for (size_t k = 0; k < kMaxQueuedPosts + 1; ++k) FCore.OnVehicleFixed();
  EXPECT_EQ(boundLines(), 2);
  // a client whose window is gone while posts wait for it is removed at the next flush
  FFull.clear();
  FGone = {1};
  // The Failed result at flush removes client 1 with its waiting posts, leaving client 2 alone.
  FCore.Flush();
  EXPECT_EQ(Handles(), (std::vector<THandle>{2}));
}

// Posts that wait in a stopped client's queue go out with the time they were posted, not the
// time its socket took them: an axle with the time the scales reported it, a state with the time
// it changed.
TEST_F(TServerCoreTest, APostThatWaitedInTheQueueGoesOutWithTheTimeItWasPosted) {
  int64_t nowUs = 1'000'000;
  // ClockUs replaces the core's clock, so a post without its own time gets a known stamp.
  FCore.ClockUs = [&] { return nowUs; };
  for (THandle h : {1, 2}) {
    Msg(WM_PELO_LOGIN, h);
    Msg(WM_PELO_CONNECT, h);
  }
  FPosted.clear();
  FPostedUs.clear();
  FFull = {1};
  // The fifth argument is the time the axle was read, in microseconds; both clients' posts of this
  // axle carry it.
  FCore.OnAxle(8000, 300, 1500, 1, 900'000);   // read 100 ms before the window thread got to it
  nowUs = 1'200'000;
  // OnState takes no time, so the state is stamped with the clock at the call: 1,200,000.
  FCore.OnState(SCALES_CONNECTING);
  FCore.OnVehicleFixed(1'150'000);
  nowUs = 13'000'000;   // the client goes on 12 s later
  FFull.clear();
  FCore.Flush();
  std::vector<std::pair<THandle, int64_t>> got;
  for (size_t i = 0; i < FPosted.size(); ++i) got.emplace_back(FPosted[i].To, FPostedUs[i]);
  // Client 2 received all three posts at once. Client 1 received the same three at the flush,
  // still with the posting stamps although the clock now reads 13,000,000.
  EXPECT_EQ(got, (std::vector<std::pair<THandle, int64_t>>{
                     {2, 900'000}, {2, 1'200'000}, {2, 1'150'000}, {1, 900'000}, {1, 1'200'000}, {1, 1'150'000}}));
}

TEST_F(TServerCoreTest, AVanishedClientThatNeverConnectedDoesNotHoldTheServer) {
  Msg(WM_PELO_LOGIN, 1);   // logged in, never connected, then its program died
  Msg(WM_PELO_LOGIN, 2);
  FGone = {1};
  // Logging out client 2 also checks the other windows: 1 is gone, so it is removed as well, the
  // table ends empty and close is asked for.
  Msg(WM_PELO_LOGOUT, 2);
  EXPECT_TRUE(Handles().empty());
  EXPECT_EQ(FLog.back(), "client 1 removed: its window is gone");
  EXPECT_TRUE(FClose);
}

TEST_F(TServerCoreTest, AHandleChangeOntoAKnownHandleLeavesOneEntry) {
  Msg(WM_PELO_LOGIN, 1);
  Msg(WM_PELO_CONNECT, 1);
  Msg(WM_PELO_LOGIN, 2);   // the same client, already logged in under its new window
  // Moving 1 onto 2, which already has an entry, leaves one entry under 2 that carries 1's
  // connected state.
  Msg(WM_PELO_CHANGE_HWND, 1, 2);
  ASSERT_EQ(Handles(), (std::vector<THandle>{2}));
  EXPECT_TRUE(FCore.Clients()[0].Connected);
  FPosted.clear();
  FCore.OnAxle(8000, 300, 1500, 1);
  EXPECT_EQ(FPosted.size(), 1u);   // each axle once, or the vehicle would get it twice
}

// Weight is cut to 0..65535 and its fraction dropped, so 40000.9 gives 40000; -30 gives 0. T1 of
// 70000 becomes 65535 while T2 of 40000 fits. Flags 0x83 arrive as 0xFF83 in W's high half,
// widened with the byte's top bit, and do not count as clipped.
TEST(PackAxleTest, FieldsNeverSpillIntoEachOther) {
  struct Case {
    double Weight;
    uint32_t T2, T1;
    uint8_t Flags;
    uint32_t W, L;
    bool Clipped;
  } cases[] = {
      {8120, 300, 1500, 1, 8120 | 1u << 16, 300 | 1500u << 16, false},
      {40000, 300, 1500, 2, 40000 | 2u << 16, 300 | 1500u << 16, false},
      {40000.9, 0, 0, 0, 40000, 0, false},
      {70000, 40000, 70000, 1, 65535 | 1u << 16, 40000 | 65535u << 16, true},
      {-30, 300, 100, 1, 0 | 1u << 16, 300 | 100u << 16, true},
      {500, 300, 100, 0x83, 500 | 0xFF83u << 16, 300 | 100u << 16, false},
  };
  for (auto& c : cases) {
    // Starts opposite to the expected value, so each case proves PackAxle writes the flag, whether
    // to true or to false.
    bool clipped = !c.Clipped;
    TAxleParams p = PackAxle(c.Weight, c.T2, c.T1, c.Flags, &clipped);
    EXPECT_EQ(p.WParam, c.W) << c.Weight;
    EXPECT_EQ(p.LParam, c.L) << c.Weight;
    EXPECT_EQ(clipped, c.Clipped) << c.Weight;
  }
}

// A fresh folder per test, removed even when a check stops the test early.
class TIniSettingsTest : public ::testing::Test {
protected:
  std::filesystem::path FFolder = MakeTestFolder("ini");
  // Built from FFolder, so FFolder must stay declared first for the initialisers to run in that
  // order.
  std::string FPath = (FFolder / "pelosrv.ini").string();
  void SetUp() override { std::filesystem::create_directories(FFolder); }
  void TearDown() override { std::filesystem::remove_all(FFolder); }
};

TEST_F(TIniSettingsTest, DefaultsRoundTripAndForeignKeysKept) {
  const std::string& path = FPath;
  {
    TIniFile missing(path);
    // A file that does not exist yields the defaults checked below.
    TServerSettings s = LoadServerSettings(missing);
    EXPECT_EQ(s.Scales.COM, 0);
    EXPECT_EQ(s.Scales.Sleep, 10);
    EXPECT_EQ(s.Scales.Timeout, 5000);
    EXPECT_EQ(s.Scales.PlatformWidth, 600);
    EXPECT_FALSE(s.Scales.DoubleAxle);
    EXPECT_EQ(s.Scales.DoubleAxleT2, 120);
    EXPECT_EQ(s.Level, 0);
  }
  std::ofstream(path, std::ios::binary) << "; hand-made\n[PARAM]\ncom=7\nTimeout=0\nAutoCorrectZeroTimeout=2\n"
                                           "PlatformWidth=abc\nDoubleAxle=5\nOwnKey=keep me\n[ports]\n7=/tmp/x\n"
                                           "bad=/y\n[other]\na=b\n";
  // Key names match regardless of case (com, [PARAM]), and AutoCorrectZeroTimeout is read as
  // minutes, so 2 gives 120000. Any non-zero DoubleAxle counts as true, and a port key that is not
  // a number is left out of the map.
  TIniFile ini(path);
  TServerSettings s = LoadServerSettings(ini);
  EXPECT_EQ(s.Scales.COM, 7);
  EXPECT_EQ(s.Scales.Timeout, 0);
  EXPECT_EQ(s.Scales.AutoCorrectZeroTimeout, 120000);
  EXPECT_EQ(s.Scales.PlatformWidth, 600);   // not a number: the default
  EXPECT_TRUE(s.Scales.DoubleAxle);
  EXPECT_EQ(LoadPortMap(ini), (std::map<int, std::string>{{7, "/tmp/x"}}));
  s.Scales.COM = 3;
  s.Scales.Timeout = 9999;   // not one of the saved keys
  s.Scales.DoubleAxle = false;
  s.Level = 100;
  SaveServerSettings(ini, s);
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  // Only saved keys are rewritten, in place and under the file's spelling (com=3). Saved keys the
  // section lacked are appended at its end, the missing [debug] section at the file's end, and
  // every line now ends in CR LF. Timeout=0 and PlatformWidth=abc stay as written since neither is
  // a saved key.
  EXPECT_EQ(text.str(), "; hand-made\r\n[PARAM]\r\ncom=3\r\nTimeout=0\r\nAutoCorrectZeroTimeout=2\r\n"
                        "PlatformWidth=abc\r\nDoubleAxle=0\r\nOwnKey=keep me\r\nSleep=10\r\nDoubleAxleT1=80\r\n"
                        "DoubleAxleT2=120\r\n[ports]\r\n7=/tmp/x\r\nbad=/y\r\n[other]\r\na=b\r\n[debug]\r\nlevel=100\r\n");
}

// Written by hand the way operators do: a note after a header, hexadecimal, keys before any
// section; the settings window then changes only its own keys.
TEST_F(TIniSettingsTest, AHandWrittenFileIsReadAsWrittenAndKeptOnSave) {
  const std::string text = "COM=9\r\n[param] ; the scales\r\nCOM=0x0A\r\nSleep = 0x14 ; ms\r\nTimeout=0X10\r\n"
                           "[debug] ; log\r\nlevel=2\r\n";
  std::ofstream(FPath, std::ios::binary) << text;
  TIniFile ini(FPath);
  TServerSettings s = LoadServerSettings(ini);
  // COM=9 before any header belongs to no section and is not read, and a note after a header is
  // allowed. 0x0A reads as 10. The Sleep line is matched despite the spaces around '=', since the
  // save replaces it.
  EXPECT_EQ(s.Scales.COM, 10);
  EXPECT_EQ(s.Scales.Sleep, 10);     // "0x14 ; ms" is not a number: the default
  // A capital X is hexadecimal too: 0X10 gives 16.
  EXPECT_EQ(s.Scales.Timeout, 16);
  EXPECT_EQ(s.Level, 2);
  s.Scales.DoubleAxleT1 = 90;
  SaveServerSettings(ini, s);
  std::stringstream saved;
  saved << std::ifstream(FPath, std::ios::binary).rdbuf();
  // COM is written back in decimal, and Sleep's line is replaced whole, note and all. Timeout
  // keeps its 0X10 form because it is not saved. The sectionless COM=9 and both header notes
  // survive.
  EXPECT_EQ(saved.str(),
            "COM=9\r\n[param] ; the scales\r\nCOM=10\r\nSleep=10\r\nTimeout=0X10\r\nDoubleAxle=0\r\n"
            "DoubleAxleT1=90\r\nDoubleAxleT2=120\r\n[debug] ; log\r\nlevel=2\r\n");
}

TEST_F(TIniSettingsTest, TheZeroCorrectionQuietTimeIsMinutesWithoutOverflow) {
  const std::string& path = FPath;
  struct Case {
    const char* Minutes;
    int Ms;
  } cases[] = {{"0", 0}, {"1", 60000}, {"35791", 2147460000}, {"100000", 2147483647}, {"-3", 0}};
  // Minutes are multiplied by 60000 and saturated. 35791 gives 2,147,460,000, which still fits;
  // 100000 would pass 2,147,483,647 and stops there; a negative count gives 0.
  for (auto& c : cases) {
    std::ofstream(path, std::ios::binary) << "[param]\nAutoCorrectZeroTimeout=" << c.Minutes << "\n";
    EXPECT_EQ(LoadServerSettings(TIniFile(path)).Scales.AutoCorrectZeroTimeout, c.Ms) << c.Minutes;
  }
}

TEST_F(TIniSettingsTest, NegativeStepsAndTimesMeanNone) {
  const std::string& path = FPath;
  // Steps are cut to 0..65535: -10 gives 0 and 70000 gives 65535.
  struct Case {
    const char* Step;
    int Want;
  } cases[] = {{"20", 20}, {"0", 0}, {"-10", 0}, {"65535", 65535}, {"70000", 65535}};
  // read unsigned, a negative double-hit time would merge every second axle
  struct TimeCase {
    const char* Ms;
    int Want;
  } times[] = {{"80", 80}, {"0", 0}, {"-1", 0}};
  // The time cases run first. Each writes one value into both double-hit times and the pause, so
  // one negative value checks all three.
  for (auto& c : times) {
    std::ofstream(path, std::ios::binary) << "[param]\nDoubleAxleT1=" << c.Ms << "\nDoubleAxleT2=" << c.Ms
                                          << "\nSleep=" << c.Ms << "\n";
    TServerSettings s = LoadServerSettings(TIniFile(path));
    EXPECT_EQ(s.Scales.DoubleAxleT1, c.Want) << c.Ms;
    EXPECT_EQ(s.Scales.DoubleAxleT2, c.Want) << c.Ms;
    EXPECT_EQ(s.Scales.Sleep, c.Want) << c.Ms;   // a negative pause would poll without one
  }
  for (auto& c : cases) {
    std::ofstream(path, std::ios::binary) << "[param]\nStaticDiscrecity=" << c.Step << "\nDynamicDiscrecity=" << c.Step
                                          << "\n";
    TServerSettings s = LoadServerSettings(TIniFile(path));
    EXPECT_EQ(s.Scales.StaticDiscrecity, c.Want) << c.Step;
    EXPECT_EQ(s.Scales.DynamicDiscrecity, c.Want) << c.Step;
  }
}

TEST_F(TIniSettingsTest, ALineBreakCannotAddKeysAndAFailedSaveIsReported) {
  const std::string path = (FFolder / "pelosrv_test.ini").string();
  {
    TIniFile ini(path);
    // The CR and the LF each become a space, so the value cannot open a [config] section of its
    // own.
    ini.WriteString("vehicles", "0", "truck\r\n[config]\r\nPlatformWidth=1");
    ASSERT_TRUE(ini.UpdateFile());
  }
  TIniFile back(path);
  EXPECT_EQ(back.ReadString("vehicles", "0", ""), "truck  [config]  PlatformWidth=1");
  EXPECT_EQ(back.ReadString("config", "PlatformWidth", "none"), "none");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder), {}), 1);   // no temporary left

  TIniFile elsewhere((FFolder / "missing-folder" / "pelosrv.ini").string());
  elsewhere.WriteInteger("param", "COM", 1);
  // The target folder does not exist, so the file cannot be written, and UpdateFile reports this
  // with false.
  EXPECT_FALSE(elsewhere.UpdateFile());
}
