// The dynamic axle path with a manual clock: speeds, spacings, the detector timer, splits,
// manual saves, the mean speed, the tolerances and the minimum-weight filter.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "scales_server/PeloMessages.h"
#include "station/weighing/AxlePath.h"

namespace {

class AxlePathTest : public ::testing::Test {
 protected:
  TManualClock FClock{EncodeDate(2024, 5, 1) + 0.5, 1000};
  TAxlePath FPath{FClock, Detector::CreateDetector()};
  std::vector<TClosedVehicle> FVehicles;
  std::vector<std::string> FWarnings;
  int FTimer = -1;   // armed interval, -1 stopped
  int FViolations = 0;

  void SetUp() override {
    FPath.Detector().PreparePatterns();
    FPath.Settings.PlatformWidth = 600;
    FPath.SetMinDistance(10000);
    FPath.StartTimer = [this](int ms) { FTimer = ms; };
    FPath.StopTimer = [this] { FTimer = -1; };
    FPath.VehicleClosed = [this](TClosedVehicle& v) { FVehicles.push_back(v); };
    FPath.Warn = [this](const std::string& t) { FWarnings.push_back(t); };
    FPath.DistanceViolated = [this] { ++FViolations; };
  }

  void Axle(int weight, int t2, int t1, int dir = 1) {
    FClock.AdvanceMs(t1);
    const pelo::TAxleParams p = pelo::PackAxle(weight, t2, t1, static_cast<uint8_t>(dir));
    FPath.OnAxle(p.WParam, p.LParam);
  }
  // An axle sent with the time it left the platform, atMs after the test began (read late or in
  // time, whatever the clock says now), with its T1.
  void AxleLeftAt(int weight, int atMs, int t1) {
    const auto p = pelo::PackAxle(weight, 300, static_cast<uint32_t>(t1), 1);
    FPath.OnAxle(p.WParam, p.LParam, FStart + atMs / MsPerDay, FStartTick + static_cast<uint32_t>(atMs));
  }
  const TDateTime FStart = FClock.Now();
  const uint32_t FStartTick = FClock.TickMs();

  // The armed timer fires.
  void Fire() {
    ASSERT_GE(FTimer, 0);
    FClock.AdvanceMs(FTimer);
    FPath.DetectorTimerTick();
  }
};

}  // namespace

TEST_F(AxlePathTest, TwoAxlesGiveSpeedsSpacingAndAMeanSpeedRoundedHalfUp) {
  Axle(6000, 500, 0);
  Axle(9000, 500, 3000, 2);
  ASSERT_EQ(FPath.Queue().size(), 2u);
  EXPECT_DOUBLE_EQ(FPath.Queue()[0].Speed, 1.2);
  EXPECT_EQ(FPath.Queue()[1].Spacing, 3600);
  EXPECT_EQ(FPath.Directions()[1], 2);
  EXPECT_EQ(FPath.Queue()[1].SpacingTime, 3000);
  EXPECT_EQ(FPath.Queue()[1].PlatformTime, 500);
  EXPECT_EQ(FTimer, 8333);   // 10 000 mm at 1.2 m/s
  EXPECT_TRUE(FVehicles.empty());
  Fire();
  ASSERT_EQ(FVehicles.size(), 1u);
  const TClosedVehicle& v = FVehicles[0];
  EXPECT_EQ(v.SpeedKmh, 4);   // 1.2 x 3.6 + 0.5 = 4.82
  EXPECT_EQ(v.TypeCode, "?2");
  EXPECT_EQ(v.TotalWeight, 15000);
  EXPECT_EQ(v.ClosedBy, TClosedBy::Time);
  EXPECT_DOUBLE_EQ(v.Time, FVehicles[0].Axles[0].Time);
  EXPECT_NEAR((v.Axles[1].Time - v.Axles[0].Time) * MsPerDay, 3000, 0.01);
  EXPECT_TRUE(FPath.Queue().empty());
  EXPECT_EQ(FTimer, -1);
}

TEST_F(AxlePathTest, SpacingsByTheAxleBeforeAndWithoutPlatformTime) {
  struct Case {
    const char* Name;
    int Width;
    std::vector<std::array<int, 2>> Axles;   // T2, T1
    std::vector<int> Spacings;
  } cases[] = {
      // the first axle of an empty queue: T1 x its own speed
      {"first axle", 600, {{300, 1000}}, {2000}},
      // T2 = 0: speed 0; spacing T1 x half the previous speed
      {"no T2", 600, {{300, 0}, {0, 1000}}, {0, 1000}},
      {"no T2 first", 600, {{0, 1000}}, {0}},
      {"mean of two", 600, {{300, 0}, {600, 1000}}, {0, 1500}},
      {"no platform width", 0, {{300, 0}, {300, 1000}}, {0, 0}},
      {"truncated", 700, {{300, 0}, {300, 1}}, {0, 2}},   // 2.333 mm
  };
  for (const Case& c : cases) {
    TAxlePath path(FClock, Detector::CreateDetector());
    path.Settings.PlatformWidth = c.Width;
    for (auto [t2, t1] : c.Axles) {
      const auto p = pelo::PackAxle(5000, t2, t1, 1);
      path.OnAxle(p.WParam, p.LParam);
    }
    ASSERT_EQ(path.Queue().size(), c.Spacings.size()) << c.Name;
    for (size_t i = 0; i < c.Spacings.size(); ++i) EXPECT_EQ(path.Queue()[i].Spacing, c.Spacings[i]) << c.Name << " " << i;
  }
}

TEST_F(AxlePathTest, EachAxleRestartsTheWaitAndWithoutWidthTheDistanceIsSeconds) {
  FPath.Settings.PlatformWidth = 0;
  Axle(5000, 300, 0);
  EXPECT_EQ(FTimer, 10000);
  Axle(5000, 300, 4000);
  EXPECT_EQ(FTimer, 10000);
  EXPECT_TRUE(FVehicles.empty());
  Fire();
  ASSERT_EQ(FVehicles.size(), 1u);
  EXPECT_EQ(FVehicles[0].SpeedKmh, 0);
  EXPECT_EQ(FVehicles[0].Axles[1].Spacing, 0);
}

TEST_F(AxlePathTest, NineAxlesSplitAtOnceWithAWarningAndTheRestClosesByTime) {
  for (int i = 0; i < 9; ++i) Axle(7000, 300, i ? 500 : 0);
  EXPECT_EQ(FViolations, 1);
  ASSERT_EQ(FWarnings.size(), 1u);
  EXPECT_EQ(FWarnings[0], "нарушена дистанция 10 м");
  // without patterns the pile closes as one nine-axle vehicle
  ASSERT_EQ(FVehicles.size(), 1u);
  EXPECT_EQ(FVehicles[0].AxleCount, 9);
  EXPECT_EQ(FVehicles[0].ClosedBy, TClosedBy::Split);
  EXPECT_TRUE(FPath.Queue().empty());
  EXPECT_EQ(FTimer, -1);

  // with 4- and 5-axle patterns, the split keeps the second vehicle waiting
  TAxlePath path(FClock, Detector::CreateDetector());
  Detector::TPattern p4;
  p4.SetType("P4");
  p4.n = 4;
  p4.w = {7000, 7000, 7000, 7000};
  path.Detector().AddPattern(p4);
  path.Detector().PreparePatterns();
  std::vector<TClosedVehicle> closed;
  int timer = -1;
  path.VehicleClosed = [&](TClosedVehicle& v) { closed.push_back(v); };
  path.StartTimer = [&](int ms) { timer = ms; };
  for (int i = 0; i < 9; ++i) {
    const auto p = pelo::PackAxle(7000, 300, 500, 1);
    path.OnAxle(p.WParam, p.LParam);
  }
  // the split takes four; the five left wait, as the split fires only at nine
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].TypeCode, "P4");
  EXPECT_EQ(path.Queue().size(), 5u);
  EXPECT_GT(timer, 0);
  path.DetectorTimerTick();
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[1].AxleCount, 5);
  EXPECT_EQ(closed[1].ClosedBy, TClosedBy::Time);
}

TEST_F(AxlePathTest, AManualSaveTakesAllPendingAxles) {
  for (int i = 0; i < 3; ++i) Axle(7000, 300, 500);
  FPath.SaveVehicle();
  ASSERT_EQ(FVehicles.size(), 1u);
  EXPECT_EQ(FVehicles[0].AxleCount, 3);
  EXPECT_EQ(FVehicles[0].ClosedBy, TClosedBy::Manual);
  EXPECT_EQ(FTimer, -1);
  EXPECT_TRUE(FPath.Queue().empty());
}

TEST_F(AxlePathTest, TheMinimumWeightFilterIsStrictAndOneAxleIsAlwaysSaved) {
  struct Case {
    int MinTotal, MinAxle;
    bool SingleAxle;
    std::vector<int> Weights;
    bool Save, Announce;
  } cases[] = {
      {15000, 0, true, {6000, 9000}, false, true},   // total equal to the minimum: not saved, announced
      {14999, 0, true, {6000, 9000}, true, true},
      {0, 9000, true, {6000, 9000}, false, true},    // heaviest equal: not saved
      {0, 8999, true, {6000, 9000}, true, true},
      {50000, 50000, true, {1000}, true, true},      // one axle: saved whatever
      {50000, 50000, false, {1000}, true, false},    // ... silently
      {0, 0, false, {1000, 1000}, true, true},
  };
  for (const Case& c : cases) {
    FVehicles.clear();
    FPath.Settings.MinTotalWeight = c.MinTotal;
    FPath.Settings.MinAxleWeight = c.MinAxle;
    FPath.Settings.SingleAxle = c.SingleAxle;
    for (int w : c.Weights) Axle(w, 300, 500);
    Fire();
    ASSERT_EQ(FVehicles.size(), 1u);
    EXPECT_EQ(FVehicles[0].Save, c.Save) << c.MinTotal << " " << c.MinAxle;
    EXPECT_EQ(FVehicles[0].Announce, c.Announce) << c.MinTotal << " " << c.MinAxle;
  }
}

TEST_F(AxlePathTest, TolerancesOfTheScalesTypeAreSetOnTheClosedVehicle) {
  FPath.Settings.ScalesType = 2;
  Axle(20000, 48, 0);     // 12.5 m/s
  Axle(21000, 48, 300);
  Fire();
  ASSERT_EQ(FVehicles.size(), 1u);
  EXPECT_EQ(FVehicles[0].SpeedKmh, 45);
  EXPECT_EQ(FVehicles[0].Axles[0].Error, 2600);
  EXPECT_EQ(FVehicles[0].TotalError, 9100);   // 13 % of 70 000
}

TEST(AxlePathStatic, TheTrackBarPositionIsClamped) {
  EXPECT_EQ(TAxlePath::ClampDistancePosition(0), 1);
  EXPECT_EQ(TAxlePath::ClampDistancePosition(-5), 1);
  EXPECT_EQ(TAxlePath::ClampDistancePosition(10), 10);
  EXPECT_EQ(TAxlePath::ClampDistancePosition(50), 50);
  EXPECT_EQ(TAxlePath::ClampDistancePosition(51), 50);
}

TEST(PeloMessagesTest, AnAxleUnpacksAsItWasPacked) {
  struct Case {
    double Weight;
    uint32_t T2, T1;
    uint8_t Flags;
    pelo::TAxleReport Report;
  } cases[] = {
      {7350, 320, 1500, 1, {7350, 1, 320, 1500}},
      {40000, 0, 0, 2, {40000, 2, 0, 0}},
      {65535, 65535, 65535, 3, {65535, 3, 65535, 65535}},
      {500, 300, 100, 0x83, {500, 3, 300, 100}},   // sign-extended flags: only bits 16-17 are direction
      {70000, 70000, 1, 0, {65535, 0, 65535, 1}},
  };
  for (const Case& c : cases) {
    const pelo::TAxleParams p = pelo::PackAxle(c.Weight, c.T2, c.T1, c.Flags);
    const pelo::TAxleReport r = pelo::UnpackAxle(p.WParam, p.LParam);
    EXPECT_EQ(r.Weight, c.Report.Weight) << c.Weight;
    EXPECT_EQ(r.Direction, c.Report.Direction) << c.Weight;
    EXPECT_EQ(r.T2, c.Report.T2) << c.Weight;
    EXPECT_EQ(r.T1, c.Report.T1) << c.Weight;
  }
}

TEST_F(AxlePathTest, ASaveThatThrowsLeavesTheAxlesBehindItsVehicleQueuedAndTheTimerArmed) {
  Detector::TPattern p4;
  p4.SetType("P4");
  p4.n = 4;
  p4.w = {7000, 7000, 7000, 7000};
  TAxlePath path(FClock, Detector::CreateDetector());
  path.Detector().AddPattern(p4);
  path.Detector().PreparePatterns();
  path.Settings.PlatformWidth = 600;
  path.SetMinDistance(10000);
  int timer = -1;
  bool fail = true;
  std::vector<int> closed;
  path.StartTimer = [&](int ms) { timer = ms; };
  path.StopTimer = [&] { timer = -1; };
  path.VehicleClosed = [&](TClosedVehicle& v) {
    closed.push_back(v.AxleCount);
    if (fail) throw std::runtime_error("disk full");
  };
  for (int i = 0; i < 8; ++i) {
    const auto p = pelo::PackAxle(7000, 300, 500, 1);
    path.OnAxle(p.WParam, p.LParam);
  }
  const auto p = pelo::PackAxle(7000, 300, 500, 1);
  EXPECT_THROW(path.OnAxle(p.WParam, p.LParam), std::runtime_error);
  EXPECT_EQ(closed, std::vector<int>{4});
  EXPECT_EQ(path.Queue().size(), 5u) << "the failed vehicle's four axles are gone, the rest wait";
  EXPECT_EQ(path.Detector().Pending, 5);
  EXPECT_EQ(timer, 5000) << "10 m at 2 m/s";
  fail = false;
  path.DetectorTimerTick();
  EXPECT_EQ(closed, (std::vector<int>{4, 5}));
  EXPECT_TRUE(path.Queue().empty());
}

// The vehicle whose wait was over when the next axle came is closed on that axle's arrival; a
// save that fails there reaches the caller (who logs the lost vehicle), and the new axle is
// queued all the same.
TEST_F(AxlePathTest, ASaveThatFailsWhenTheNextAxleClosesTheVehicleReachesTheCaller) {
  bool fail = true;
  std::vector<int> closed;
  FPath.VehicleClosed = [&](TClosedVehicle& v) {
    closed.push_back(v.AxleCount);
    if (fail) throw std::runtime_error("disk full");
  };
  Axle(6000, 300, 0);
  Axle(9000, 300, 1500);
  ASSERT_TRUE(FPath.TimerArmed());
  FClock.AdvanceMs(FTimer + 100);   // the timer never got its turn
  const auto p = pelo::PackAxle(5000, 300, 9000, 1);
  EXPECT_THROW(FPath.OnAxle(p.WParam, p.LParam), std::runtime_error);
  EXPECT_EQ(closed, std::vector<int>{2});
  ASSERT_EQ(FPath.Queue().size(), 1u) << "the new axle waits for its own vehicle";
  EXPECT_EQ(FPath.Queue().front().Weight, 5000);
  fail = false;
  Fire();
  EXPECT_EQ(closed, (std::vector<int>{2, 1}));
}

// ---- the axles' own arrival times ----

TEST_F(AxlePathTest, AnAxleArrivingAtOrAfterTheDueTickClosesThePendingVehicleFirst) {
  // 2 m/s on 600 mm; 10 m: the first vehicle's wait is 5000 ms from its last axle
  struct Case {
    const char* Name;
    int GapMs;        // from the first vehicle's last axle to the next axle's arrival
    size_t Vehicles;  // closed when the next axle has been taken
    size_t Queued;
  } cases[] = {
      {"one ms before the due tick: the same vehicle", 4999, 0, 3},
      {"at the due tick: closed first", 5000, 1, 1},
      {"long after it: closed first", 65000, 1, 1},
  };
  for (const Case& c : cases) {
    TAxlePath path(FClock, Detector::CreateDetector());
    path.Detector().PreparePatterns();
    path.Settings.PlatformWidth = 600;
    path.SetMinDistance(10000);
    std::vector<TClosedVehicle> closed;
    path.VehicleClosed = [&](TClosedVehicle& v) { closed.push_back(v); };
    const uint32_t start = FClock.TickMs();
    auto axle = [&](int weight, uint32_t tick) {
      const auto p = pelo::PackAxle(weight, 300, 1000, 1);
      path.OnAxle(p.WParam, p.LParam, FClock.Now() + (tick - FClock.TickMs()) / MsPerDay, tick);
    };
    axle(6000, start);
    axle(9000, start + 700);
    ASSERT_TRUE(path.TimerArmed()) << c.Name;
    EXPECT_EQ(path.TimerDueTick(), start + 5700) << c.Name;
    axle(5000, start + 700 + static_cast<uint32_t>(c.GapMs));
    EXPECT_EQ(closed.size(), c.Vehicles) << c.Name;
    EXPECT_EQ(path.Queue().size(), c.Queued) << c.Name;
    if (!closed.empty()) {
      EXPECT_EQ(closed[0].AxleCount, 2) << c.Name;
      EXPECT_EQ(closed[0].ClosedBy, TClosedBy::Time) << c.Name;
      EXPECT_EQ(path.Queue().front().Weight, 5000) << c.Name;
      EXPECT_EQ(path.Queue().front().Spacing, 2000) << c.Name << ": the first axle of an empty queue";
    }
  }
}

TEST_F(AxlePathTest, AxlesTakenLateByABusyThreadMakeTheVehiclesOfTheirArrivalTimes) {
  // Two trucks 2 s apart with a 1000 ms wait (2 m at 2 m/s), once taken as they come and once
  // all at 3 s, when the thread that was busy gets round to them.
  FPath.SetMinDistance(2000);
  struct Arrival {
    int Weight, AtMs;
  } arrivals[] = {{6000, 0}, {9000, 300}, {8000, 600}, {5000, 2600}, {7000, 2900}};
  auto run = [&](bool late) {
    TManualClock clock(FClock.Now(), FClock.TickMs());
    TAxlePath path(clock, Detector::CreateDetector());
    path.Detector().PreparePatterns();
    path.Settings.PlatformWidth = 600;
    path.SetMinDistance(2000);
    std::vector<TClosedVehicle> closed;
    int armed = -1;
    path.VehicleClosed = [&](TClosedVehicle& v) { closed.push_back(v); };
    path.StartTimer = [&](int ms) { armed = ms; };
    path.StopTimer = [&] { armed = -1; };
    const TDateTime t0 = clock.Now();
    const uint32_t tick0 = clock.TickMs();
    uint32_t at = 0;
    auto advanceTo = [&](uint32_t ms) {
      clock.AdvanceMs(ms - at);
      at = ms;
    };
    if (late) advanceTo(3000);
    int previous = 0;
    for (const Arrival& a : arrivals) {
      if (!late) {
        // the timer fires when it falls due, before a later axle is taken
        if (path.TimerArmed() && static_cast<uint32_t>(a.AtMs) >= path.TimerDueTick() - tick0) {
          advanceTo(path.TimerDueTick() - tick0);
          path.DetectorTimerDue();
        }
        advanceTo(static_cast<uint32_t>(a.AtMs));
      }
      const auto p = pelo::PackAxle(a.Weight, 300, static_cast<uint32_t>(a.AtMs - previous), 1);
      path.OnAxle(p.WParam, p.LParam, t0 + a.AtMs / MsPerDay, tick0 + static_cast<uint32_t>(a.AtMs));
      previous = a.AtMs;
    }
    EXPECT_EQ(armed, late ? 900 : 1000) << "the last axle's wait ends at 3900";
    EXPECT_TRUE(path.TimerArmed());
    advanceTo(path.TimerDueTick() - tick0);
    path.DetectorTimerDue();
    return closed;
  };
  const std::vector<TClosedVehicle> onTime = run(false), late = run(true);
  ASSERT_EQ(onTime.size(), 2u);
  ASSERT_EQ(late.size(), 2u);
  for (size_t v = 0; v < 2; ++v) {
    EXPECT_EQ(late[v].TypeCode, onTime[v].TypeCode) << v;
    EXPECT_EQ(late[v].SpeedKmh, onTime[v].SpeedKmh) << v;
    EXPECT_EQ(late[v].TotalWeight, onTime[v].TotalWeight) << v;
    EXPECT_DOUBLE_EQ(late[v].Time, onTime[v].Time) << v << ": the first axle's arrival";
    ASSERT_EQ(late[v].Axles.size(), onTime[v].Axles.size()) << v;
    for (size_t i = 0; i < late[v].Axles.size(); ++i) {
      EXPECT_EQ(late[v].Axles[i].Weight, onTime[v].Axles[i].Weight) << v << " " << i;
      EXPECT_EQ(late[v].Axles[i].Spacing, onTime[v].Axles[i].Spacing) << v << " " << i;
      EXPECT_DOUBLE_EQ(late[v].Axles[i].Time, onTime[v].Axles[i].Time) << v << " " << i;
    }
  }
  EXPECT_EQ(onTime[0].AxleCount, 3);
  EXPECT_EQ(onTime[1].AxleCount, 2);
  EXPECT_EQ(onTime[1].Axles[0].Spacing, 4000) << "2000 ms x 2 m/s: the first axle of its own queue";
}

TEST_F(AxlePathTest, TheTimerActsOnItsDueTickWhetherItFiresEarlyLateOrAfterTheVehicleClosed) {
  Axle(6000, 300, 0);
  Axle(9000, 300, 500);
  ASSERT_EQ(FTimer, 5000);
  const uint32_t due = FPath.TimerDueTick();
  // early: armed again for the rest, nothing closed
  FClock.AdvanceMs(4990);
  FPath.DetectorTimerDue();
  EXPECT_TRUE(FVehicles.empty());
  EXPECT_EQ(FTimer, 10);
  EXPECT_EQ(FPath.TimerDueTick(), due);
  // late, with no axle handled since its due tick (this program or its machine was held): what
  // the server read meanwhile is waited for once, QuietAfterAxleMs, then closed
  FClock.AdvanceMs(3000);
  FPath.DetectorTimerDue();
  EXPECT_TRUE(FVehicles.empty());
  EXPECT_EQ(FTimer, TAxlePath::QuietAfterAxleMs);
  FClock.AdvanceMs(TAxlePath::QuietAfterAxleMs);
  FPath.DetectorTimerDue();
  ASSERT_EQ(FVehicles.size(), 1u);
  EXPECT_EQ(FVehicles[0].AxleCount, 2);
  EXPECT_FALSE(FPath.TimerArmed());
  EXPECT_EQ(FTimer, -1);
  // a tick that was on its way when the vehicle closed does nothing
  FPath.DetectorTimerDue();
  EXPECT_EQ(FVehicles.size(), 1u);
  // a late thread that is handed an axle after the due tick armed the timer with nothing left
  TManualClock clock(FClock.Now(), FClock.TickMs());
  TAxlePath path(clock, Detector::CreateDetector());
  path.Detector().PreparePatterns();
  path.Settings.PlatformWidth = 600;
  path.SetMinDistance(10000);
  int armed = -1;
  path.StartTimer = [&](int ms) { armed = ms; };
  clock.AdvanceMs(7000);
  const auto p = pelo::PackAxle(6000, 300, 0, 1);
  path.OnAxle(p.WParam, p.LParam, clock.Now() - 7000 / MsPerDay, clock.TickMs() - 7000);
  EXPECT_EQ(armed, 0) << "due 5000 ms after its arrival, 2000 ms ago";
}

TEST_F(AxlePathTest, ADetectorResultOfNoAxlesSavesNothing) {
  // axles the detector never saw (fixed in the static regime) and a manual save
  TAxle fixed;
  fixed.Weight = 6100;
  FPath.AddFixedAxle(fixed);
  FPath.AddFixedAxle(fixed);
  FPath.SaveVehicle();
  EXPECT_TRUE(FVehicles.empty());
  EXPECT_EQ(FPath.Detector().Result.n, 0);
}

// A truck's three axles, 300 ms apart, whose server was held: they are handled only at 3 s, one
// right after another, with times of the past. The timer falls due between them (by their times
// the wait ended long ago), yet the truck stays open while its axles still come, and closes once
// none came for a while.
TEST_F(AxlePathTest, AxlesThatComeLateOneAfterAnotherKeepTheirVehicleOpenWhileTheyCome) {
  FPath.SetMinDistance(2000);   // a 1000 ms wait at 2 m/s
  const TDateTime t0 = FClock.Now();
  const uint32_t tick0 = FClock.TickMs();
  FClock.AdvanceMs(3000);
  const int at[] = {0, 300, 600}, weights[] = {6000, 9000, 8000};
  for (int i = 0; i < 3; ++i) {
    const auto p = pelo::PackAxle(weights[i], 300, static_cast<uint32_t>(i ? 300 : 0), 1);
    FPath.OnAxle(p.WParam, p.LParam, t0 + at[i] / MsPerDay, tick0 + static_cast<uint32_t>(at[i]));
    FClock.AdvanceMs(40);
    FPath.DetectorTimerDue();   // the timer, due long ago, fires before the next axle is handled
    EXPECT_TRUE(FVehicles.empty()) << "closed on axle " << i;
    EXPECT_GT(FTimer, 0) << "armed again while axles come";
  }
  FClock.AdvanceMs(TAxlePath::QuietAfterAxleMs);
  FPath.DetectorTimerDue();
  ASSERT_EQ(FVehicles.size(), 1u);
  EXPECT_EQ(FVehicles[0].AxleCount, 3);
  EXPECT_DOUBLE_EQ(FVehicles[0].Time, t0);
}

// The whole machine was held for 3 s while a truck crossed: the window thread's timer fires long
// after its due tick, and the server, held too, reads the truck's last axle from the line only
// now. The timer waits a moment for it, so the truck is closed whole, by the axles' own times.
TEST_F(AxlePathTest, ATimerThatFiresLongAfterItsDueTickWaitsForTheAxlesTheServerReadMeanwhile) {
  FPath.SetMinDistance(2000);   // a 1000 ms wait at 2 m/s
  AxleLeftAt(6000, 0, 0);
  FClock.AdvanceMs(3500);   // held from 100 ms on; the truck's second axle came at 800
  FPath.DetectorTimerDue();
  EXPECT_TRUE(FVehicles.empty()) << "closed before the server could send what it read meanwhile";
  FClock.AdvanceMs(20);
  AxleLeftAt(9000, 800, 800);
  FClock.AdvanceMs(TAxlePath::QuietAfterAxleMs);
  FPath.DetectorTimerDue();
  ASSERT_EQ(FVehicles.size(), 1u);
  EXPECT_EQ(FVehicles[0].AxleCount, 2);
  // the next truck is held alike: its timer waits for its second axle too
  FClock.AdvanceMs(1000);
  const int next = static_cast<int>(FClock.TickMs() - FStartTick);
  AxleLeftAt(6500, next, 5000);
  FClock.AdvanceMs(3500);
  FPath.DetectorTimerDue();
  EXPECT_EQ(FVehicles.size(), 1u) << "the next truck closed before the server could send its second axle";
  FClock.AdvanceMs(20);
  AxleLeftAt(9500, next + 800, 800);
  FClock.AdvanceMs(TAxlePath::QuietAfterAxleMs);
  FPath.DetectorTimerDue();
  ASSERT_EQ(FVehicles.size(), 2u);
  EXPECT_EQ(FVehicles[1].AxleCount, 2);
}

// While the scales server may still hold axles (it does not answer: stopped, or its machine held),
// the timer keeps the vehicle open, MaxServerHoldMs at most; the axles it sends once it goes on
// join the vehicle by their times.
TEST_F(AxlePathTest, AVehicleStaysOpenWhileTheServerMayHoldItsAxles) {
  FPath.SetMinDistance(2000);
  bool holding = true;
  int asked = 0;
  FPath.ServerHolding = [&] { return ++asked, holding; };
  AxleLeftAt(6000, 0, 0);
  for (int ms = 1000; ms <= 3000; ms += TAxlePath::ServerRecheckMs) {
    FClock.AdvanceMs(ms == 1000 ? 1000 : TAxlePath::ServerRecheckMs);
    FPath.DetectorTimerDue();
  }
  EXPECT_TRUE(FVehicles.empty());
  EXPECT_GT(asked, 10);
  EXPECT_EQ(FTimer, TAxlePath::ServerRecheckMs);
  AxleLeftAt(9000, 800, 800);   // sent once the server went on
  holding = false;
  FClock.AdvanceMs(TAxlePath::QuietAfterAxleMs);
  FPath.DetectorTimerDue();
  ASSERT_EQ(FVehicles.size(), 1u);
  EXPECT_EQ(FVehicles[0].AxleCount, 2);
  // a server that never answers again does not keep a vehicle for ever
  holding = true;
  FClock.AdvanceMs(20000 - 3300);
  AxleLeftAt(7000, 20000, 19200);
  FClock.AdvanceMs(1000 + TAxlePath::MaxServerHoldMs);
  FPath.DetectorTimerDue();
  FClock.AdvanceMs(TAxlePath::QuietAfterAxleMs);   // the late timer's wait
  FPath.DetectorTimerDue();
  EXPECT_EQ(FVehicles.size(), 2u);
}
