// The vehicle detector and the scales tolerances as tables of cases; the pattern file made with
// the sqlite3 tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Logger.h"
#include "core/Utf8.h"
#include "platform/tests/RunCommand.h"
#include "platform/tests/TestFolder.h"
#include "station/weighing/Axle.h"
#include "station/weighing/Detector.h"

namespace {

// Builds a pattern whose axle count n is the number of weights given, so a pattern with k weights
// takes k-1 spacings; slots past the given weights and spacings are not written here.
Detector::TPattern Pattern(const std::string& type, std::vector<int> w, std::vector<int> l) {
  Detector::TPattern p;
  p.SetType(type);
  p.n = static_cast<int>(w.size());
  for (size_t i = 0; i < w.size(); ++i) p.w[i] = w[i];
  for (size_t i = 0; i < l.size(); ++i) p.l[i] = l[i];
  return p;
}

// Every pattern is added before PreparePatterns runs once, so a detector is ready to recognize
// only after the whole table is in; the tie cases below show that rows of equal count keep the
// order they were added in.
std::unique_ptr<TVehicleDetector> Make(const std::vector<Detector::TPattern>& patterns) {
  auto d = Detector::CreateDetector();
  for (const auto& p : patterns) d->AddPattern(p);
  d->PreparePatterns();
  return d;
}

// Axles (weight, spacing to the one before), at 1 m/s.
void Feed(TVehicleDetector& d, const std::vector<std::pair<int, int>>& axles) {
  // The same 1 m/s speed for every axle; the first axle's spacing is passed as 0 in every table
  // here.
  for (auto [w, l] : axles) d.AddAxle(w, l, 1.0);
}

// A and B share the first weight and the spacing and differ only in the second weight, so the
// second axle's weight alone decides between them.
const Detector::TPattern A = Pattern("A", {6000, 9000}, {3500});
const Detector::TPattern B = Pattern("B", {6000, 15000}, {3500});

}  // namespace

TEST(DetectorTest, TheNearestPatternOfTheSameCountNamesTheVehicle) {
  struct Case {
    const char* Name;
    std::vector<Detector::TPattern> Patterns;
    std::vector<std::pair<int, int>> Axles;
    std::string Type;
    int N;
  } cases[] = {
      // distance to A = 500 + 100 + 1000 = 1600, to B = 5500 + 100 + 5000 = 10600
      {"A nearer than B", {B, A}, {{6500, 0}, {9500, 3600}}, "A", 2},
      // both 1000 away: the first row of the table wins (stable order within a count)
      {"tie", {Pattern("T1", {5000, 5000}, {3000}), Pattern("T2", {5000, 5000}, {3000})}, {{5500, 0}, {5000, 3000}}, "T1", 2},
      {"tie reversed", {Pattern("T2", {5000, 5000}, {3000}), Pattern("T1", {5000, 5000}, {3000})}, {{5500, 0}, {5000, 3000}}, "T2", 2},
      {"other counts only", {A, B}, {{6000, 0}, {9000, 3500}, {9000, 1300}}, "?3", 3},
      {"no patterns", {}, {{6000, 0}, {9000, 3500}}, "?2", 2},
      // a one-axle pattern: no spacing term
      {"single axle", {Pattern("S", {3000}, {})}, {{3300, 0}}, "S", 1},
  };
  // A fresh detector for each case, so no pending axle or wait carries over from the case before.
  for (const Case& c : cases) {
    auto d = Make(c.Patterns);
    Feed(*d, c.Axles);
    d->Recognize();
    EXPECT_EQ(d->Result.Type(), c.Type) << c.Name;
    EXPECT_EQ(d->Result.n, c.N) << c.Name;
    // After Recognize on fewer than nine axles, nothing stays pending and no timer is left armed.
    EXPECT_EQ(d->Pending, 0) << c.Name;
    EXPECT_EQ(d->Wait, 0) << c.Name;
  }
}

// Worked numbers: 10000 at 2.5 m/s gives 10000 / 2.5 = 4000; at 0.4 or 0.0 the speed is raised to
// 1, giving 10000; 11000 / 3.0 = 3666.67 is truncated to 3666.
TEST(DetectorTest, TheWaitIsTheMinimumDistanceOverTheLastSpeedWithAFloorOfOneMetrePerSecond) {
  struct Case {
    int MinDistance;
    double Speed;
    int Wait;
  } cases[] = {{10000, 0.4, 10000}, {10000, 2.5, 4000}, {10000, 0.0, 10000}, {11000, 3.0, 3666}, {10000, 1.0, 10000}};
  for (const Case& c : cases) {
    auto d = Make({});
    d->MinDistance = c.MinDistance;
    // A single axle at the case's speed; its speed alone sets the wait.
    d->AddAxle(5000, 0, c.Speed);
    EXPECT_EQ(d->Wait, c.Wait) << c.Speed;
    EXPECT_EQ(d->Pending, 1);
    EXPECT_FALSE(d->Split);
  }
  // A detector with no MinDistance set starts at 11000.
  auto d = Make({});
  EXPECT_EQ(d->MinDistance, 11000);   // until the window sets it
}

TEST(DetectorTest, NineAxlesSplitAtOnceAtTheNearestPatternAndTheRestWaits) {
  const auto p4 = Pattern("P4", {5000, 8000, 8000, 8000}, {3000, 1300, 1300});
  const auto p5 = Pattern("P5", {6000, 9000, 7000, 7000, 7000}, {3500, 5000, 1300, 1300});
  // a 4-axle vehicle followed closely by a 5-axle one
  std::vector<std::pair<int, int>> axles = {{5000, 0},    {8000, 3000}, {8000, 1300}, {8000, 1300}, {6000, 2000},
                                            {9000, 3500}, {7000, 5000}, {7000, 1300}, {7000, 1300}};
  // P5 is added before P4, so P4 winning the first vehicle comes from distance, not from table
  // order: the first four axles match P4 exactly.
  auto d = Make({p5, p4});
  // Eight axles still close by time: the wait is armed and no split is flagged.
  Feed(*d, {axles.begin(), axles.begin() + 8});
  EXPECT_FALSE(d->Split);
  EXPECT_GT(d->Wait, 0);
  // The ninth axle flags the split at once and zeroes the wait, so recognition need not wait for
  // the timer.
  Feed(*d, {axles[8]});
  EXPECT_TRUE(d->Split);
  EXPECT_EQ(d->Wait, 0);
  EXPECT_EQ(d->Pending, 9);
  d->Recognize();
  EXPECT_EQ(d->Result.Type(), "P4");
  // The first Recognize takes only the four axles that matched P4; the other five stay pending and
  // the wait is armed again for them.
  EXPECT_EQ(d->Pending, 5);
  EXPECT_FALSE(d->Split);
  EXPECT_GT(d->Wait, 0);   // the rest closes by time
  d->Recognize();
  EXPECT_EQ(d->Result.Type(), "P5") << "the remaining axles moved to the front with their spacings";
  EXPECT_EQ(d->Result.n, 5);
  EXPECT_EQ(d->Pending, 0);

  // with only the 4-axle pattern the rest closes as "?5" and keeps its own weights and spacings
  auto only4 = Make({p4});
  Feed(*only4, axles);
  only4->Recognize();
  EXPECT_EQ(only4->Result.Type(), "P4");
  only4->Recognize();
  EXPECT_EQ(only4->Result.Type(), "?5");
  EXPECT_EQ(only4->Result.w, (std::array<int, 9>{6000, 9000, 7000, 7000, 7000, 0, 0, 0, 0}));
  // The fifth axle's 2000 spacing was the gap to the vehicle before, so it is dropped; the
  // remainder's spacings start at 3500.
  EXPECT_EQ(only4->Result.l, (std::array<int, 8>{3500, 5000, 1300, 1300, 0, 0, 0, 0}));
  // 6000 + 9000 + 3 × 7000 = 36000.
  EXPECT_EQ(only4->Result.total, 36000);

  // without patterns the pile is one nine-axle vehicle
  auto none = Make({});
  Feed(*none, axles);
  none->Recognize();
  EXPECT_EQ(none->Result.Type(), "?9");
  EXPECT_EQ(none->Pending, 0);
  // a tenth axle while nine are pending is ignored
  auto full = Make({});
  Feed(*full, axles);
  full->AddAxle(1000, 1000, 1.0);
  EXPECT_EQ(full->Pending, 9);
}

TEST(DetectorTest, ClearingTheSplitFlagClosesEveryPendingAxleAsOneVehicle) {
  auto d = Make({Pattern("P4", {5000, 8000, 8000, 8000}, {3000, 1300, 1300})});
  for (int i = 0; i < 8; ++i) d->AddAxle(7000, i ? 1300 : 0, 2.0);
  // Clearing the flag by hand makes Recognize close every pending axle as one vehicle instead of
  // splitting at a pattern.
  d->Split = false;
  d->Recognize();
  EXPECT_EQ(d->Result.Type(), "?8");
  EXPECT_EQ(d->Result.n, 8);
  EXPECT_EQ(d->Pending, 0);
  // nine as well
  auto nine = Make({});
  // Here even the first axle carries a 1300 spacing; nine axles still close as one vehicle once
  // the flag is cleared.
  for (int i = 0; i < 9; ++i) nine->AddAxle(7000, 1300, 2.0);
  nine->Split = false;
  nine->Recognize();
  EXPECT_EQ(nine->Result.n, 9);
  EXPECT_EQ(nine->Pending, 0);
}

// ---- the pattern file ----

class PatternFileTest : public ::testing::Test {
 protected:
  TTestFolder FFolder;
  std::string FFile = FFolder / "patterns.db3";

  // The log goes into the test folder; Log() reads it back as "rlk.log", and TearDown points the
  // logger away again.
  void SetUp() override { Logger.SetFileName(FFolder / "rlk"); }
  void TearDown() override { Logger.SetFileName(""); }

  // Runs the sqlite3 command-line tool; the SQL sits inside double quotes in the shell line, so
  // statements here use single-quoted strings only.
  void Sql(const std::string& sql) {
    ASSERT_EQ(std::system(("sqlite3 '" + FFile + "' \"" + sql + "\"").c_str()), 0) << sql;
  }
  // Nine weight columns and eight spacing columns, the same sizes as a pattern's w and l arrays.
  void MakeTable() {
    Sql("CREATE TABLE patterns (vtype TEXT, n INTEGER, w1 INTEGER, w2 INTEGER, w3 INTEGER, w4 INTEGER, w5 INTEGER,"
        " w6 INTEGER, w7 INTEGER, w8 INTEGER, w9 INTEGER, l1 INTEGER, l2 INTEGER, l3 INTEGER, l4 INTEGER, l5 INTEGER,"
        " l6 INTEGER, l7 INTEGER, l8 INTEGER)");
  }
  std::string Log() { return TTestFolder::Read(FFolder / "rlk.log"); }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character past each hit, so overlapping matches are counted too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(PatternFileTest, RowsAreReadWithNullsAsZeroAndBadRowsAreSkippedWithOneLineEach) {
  MakeTable();
  // Of seven rows, three are valid: counts of 0, 10 and NULL are rejected, as is a 21-character
  // type, while a 20-character type is kept.
  Sql("INSERT INTO patterns (vtype, n, w1, w2, l1) VALUES ('A', 2, 6000, 9000, 3500);"
      "INSERT INTO patterns (vtype, n, w1, w2, l1) VALUES ('B', 2, 6000, 15000, NULL);"
      "INSERT INTO patterns (vtype, n, w1) VALUES ('ZERO', 0, 1000);"
      "INSERT INTO patterns (vtype, n, w1) VALUES ('TEN', 10, 1000);"
      "INSERT INTO patterns (vtype, n, w1) VALUES ('NONE', NULL, 1000);"
      "INSERT INTO patterns (vtype, n, w1) VALUES ('123456789012345678901', 1, 1000);"
      "INSERT INTO patterns (vtype, n, w1) VALUES ('12345678901234567890', 1, 1000);");
  const auto rows = Detector::ReadPatternFile(FFile);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Type(), "A");
  EXPECT_EQ(rows[0].l[0], 3500);
  EXPECT_EQ(rows[1].Type(), "B");
  EXPECT_EQ(rows[1].w[1], 15000);
  // A NULL column reads as 0, as does a column left out of the INSERT.
  EXPECT_EQ(rows[1].l[0], 0);
  EXPECT_EQ(rows[1].w[2], 0);
  EXPECT_EQ(rows[2].Type(), "12345678901234567890");
  const std::string log = Log();
  EXPECT_EQ(Count(log, ToUtf8("Некорректный тип ТС шаблона распознавания: '123456789012345678901'")), 1u) << log;
  EXPECT_EQ(Count(log, ToUtf8("Некорректное число осей шаблона распознавания 'ZERO': 0")), 1u) << log;
  EXPECT_EQ(Count(log, ToUtf8("Некорректное число осей шаблона распознавания 'TEN': 10")), 1u) << log;
  // A NULL axle count is reported as 0 in the log line.
  EXPECT_EQ(Count(log, ToUtf8("Некорректное число осей шаблона распознавания 'NONE': 0")), 1u) << log;

  // loaded into a detector, the file names vehicles
  auto d = Detector::LoadRecognitionPatterns(FFile);
  d->AddAxle(6500, 0, 1.0);
  d->AddAxle(9500, 3600, 1.0);
  d->Recognize();
  EXPECT_EQ(d->Result.Type(), "A");
}

TEST_F(PatternFileTest, AMissingFileOrTableGivesNoPatternsOneLineAndNoFile) {
  auto d = Detector::LoadRecognitionPatterns(FFile);
  // A missing file still yields a working detector with no patterns, so two axles close as "?2".
  EXPECT_FALSE(std::filesystem::exists(FFile)) << "opened read-only: never created";
  d->AddAxle(6000, 0, 1.0);
  d->AddAxle(9000, 3500, 1.0);
  d->Recognize();
  EXPECT_EQ(d->Result.Type(), "?2");
  EXPECT_EQ(Count(Log(), ToUtf8("Нет файла шаблонов распознавания ТС")), 1u) << Log();

  // Now the file exists but has no patterns table; the read returns nothing and the log carries
  // sqlite's own error text.
  Sql("CREATE TABLE other (x INTEGER)");
  EXPECT_TRUE(Detector::ReadPatternFile(FFile).empty());
  EXPECT_EQ(Count(Log(), ToUtf8("Шаблоны распознавания ТС не прочитаны")), 1u) << Log();
  EXPECT_NE(Log().find("no such table: patterns"), std::string::npos) << Log();
}

// ---- tolerances ----

TEST(ScalesErrorTest, ByScalesTypeRegimeAndSpeedBand) {
  struct Case {
    int Type;
    TMeasureRegime Regime;
    int Speed;
    std::vector<int> Weights;
    std::vector<int> Errors;
    int TotalError;
  } cases[] = {
      {2, TMeasureRegime::Dynamic, 10, {20000, 21000}, {400, 400}, 1400},    // 2 % of 70 000
      {2, TMeasureRegime::Dynamic, 25, {45000, 45000}, {1600, 1600}, 7200},  // 8 % of 90 000
      {2, TMeasureRegime::Dynamic, 12, {35000, 35000}, {600, 600}, 2100},    // 3 % of 70 000, exact
      {2, TMeasureRegime::Dynamic, 11, {1000}, {600}, 2100},
      {2, TMeasureRegime::Dynamic, 20, {1000}, {600}, 2100},
      {2, TMeasureRegime::Dynamic, 21, {1000}, {1600}, 5600},
      {2, TMeasureRegime::Dynamic, 40, {1000}, {1600}, 5600},
      {2, TMeasureRegime::Dynamic, 41, {50000, 50001}, {2600, 2600}, 13000},  // 13 % of 100 001, truncated
      {2, TMeasureRegime::Dynamic, 0, {1000}, {400}, 1400},
      {1, TMeasureRegime::Static, 0, {4999, 5000}, {20, 40}, -1},
      {2, TMeasureRegime::Static, 0, {4999, 5000}, {10, 20}, -1},
      {1, TMeasureRegime::Dynamic, 30, {4999, 5000}, {-1, -1}, -1},
      {0, TMeasureRegime::Dynamic, 30, {4999, 5000}, {-1, -1}, -1},
      {0, TMeasureRegime::Static, 0, {4999, 5000}, {-1, -1}, -1},
      {3, TMeasureRegime::Static, 0, {4999}, {-1}, -1},
  };
  // Each case starts every error at -1, so a tolerance the calculation leaves alone still shows as
  // -1 afterwards.
  for (const Case& c : cases) {
    std::vector<TAxle> axles(c.Weights.size());
    int total = 0;
    for (size_t i = 0; i < axles.size(); ++i) {
      axles[i].Weight = c.Weights[i];
      axles[i].Error = -1;   // "unchanged" shows as the value held before
      total += c.Weights[i];
    }
    TScalesErrorInput m;
    m.Regime = c.Regime;
    m.Speed = c.Speed;
    m.TotalWeight = total;
    m.TotalError = -1;
    // The calculation writes each axle's Error through this pointer into the local vector.
    m.Axles = &axles;
    // Worked numbers: type 2, dynamic, speed 41, 100001 kg total: 13 % is 13000.13, truncated to
    // 13000; per-axle errors step 400, 600, 1600, 2600 across the speed bands.
    CalcScalesError(c.Type, m);
    for (size_t i = 0; i < axles.size(); ++i) EXPECT_EQ(axles[i].Error, c.Errors[i]) << c.Type << " " << c.Speed << " " << i;
    EXPECT_EQ(m.TotalError, c.TotalError) << c.Type << " " << c.Speed;
  }
}

// Clear resets the fields set just before it back to zero.
TEST(AxleTest, ANewOrClearedAxleIsAllZero) {
  TAxle a;
  EXPECT_EQ(a.Time, 0);
  EXPECT_EQ(a.Weight + a.Error + a.PlatformTime + a.SpacingTime + a.Spacing, 0);
  EXPECT_EQ(a.Speed, 0);
  a.Weight = 5;
  a.Speed = 1.5;
  a.Time = 2;
  a.Clear();
  EXPECT_EQ(a.Weight, 0);
  EXPECT_EQ(a.Speed, 0);
  EXPECT_EQ(a.Time, 0);
}
