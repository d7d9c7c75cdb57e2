// The bins of the statistics diagrams: a table of edge values, the shown bars and their labels,
// and the counts over a period against the sqlite3 tool running the binning as a GROUP BY.
#include "journal/statistics/StatisticsBins.h"

#include <gtest/gtest.h>

#include <random>

#include "journal/statistics/tests/StatisticsFixture.h"

namespace {

TStatValue Null() { return {}; }
TStatValue Number(double v) { return {false, std::to_string(v), v}; }
TStatValue Text(const std::string& t) { return {false, t, 0}; }

constexpr int None = -1;

}  // namespace

TEST(StatisticsBinsTest, EachValueFallsInItsBinOrIsNotCounted) {
  using K = TDiagramKind;
  struct Case {
    const char* Name;
    TDiagramKind Kind;
    TStatValue Value;
    int Bin;  // None: not counted
  } cases[] = {
      {"hour of a time", K::HourlyTraffic, Text("09:15:00"), 9},
      {"last hour", K::HourlyTraffic, Text("23:59:59"), 23},
      {"midnight", K::HourlyTraffic, Text("00:00:00"), 0},
      {"NULL time is skipped", K::HourlyTraffic, Null(), None},
      {"time that is no number", K::HourlyTraffic, Text("x9:00:00"), None},
      {"heaviest axle 19 999 kg", K::HeaviestAxle, Text("[8000,19999,500]"), 19},
      {"heaviest axle 20 000 kg", K::HeaviestAxle, Text("[20000]"), None},
      {"fractional kilograms truncate", K::HeaviestAxle, Text("[5000,12999.9,700]"), 12},
      {"empty axle list", K::HeaviestAxle, Text("[]"), 0},
      {"no measurement", K::HeaviestAxle, Null(), 0},
      {"axle list that is no JSON", K::HeaviestAxle, Text("{"), 0},
      {"negative axle under a tonne", K::HeaviestAxle, Text("[-999]"), 0},
      {"negative axle of a tonne", K::HeaviestAxle, Text("[-1000]"), None},
      {"total 69 499 kg", K::TotalWeight, Number(69499), 69},
      {"total 69 500 kg", K::TotalWeight, Number(69500), None},
      {"total 499 kg", K::TotalWeight, Number(499), 0},
      {"total 500 kg", K::TotalWeight, Number(500), 1},
      {"total NULL", K::TotalWeight, Null(), 0},
      {"total -600 kg truncates to 0", K::TotalWeight, Number(-600), 0},
      {"total -1600 kg", K::TotalWeight, Number(-1600), None},
      {"speed 59.4", K::Speed, Number(59.4), 59},
      {"speed 59.5 counted", K::Speed, Number(59.5), 60},
      {"speed 99.4", K::Speed, Number(99.4), 99},
      {"speed 99.5", K::Speed, Number(99.5), None},
      {"speed NULL", K::Speed, Null(), 0},
      {"speed -1.6", K::Speed, Number(-1.6), None},
      {"damage 29 999", K::Damage, Number(29999), 29},
      {"damage 30 000", K::Damage, Number(30000), 30},
      {"damage 99 999.9", K::Damage, Number(99999.9), 99},
      {"damage 100 000", K::Damage, Number(100000), None},
      {"damage -999", K::Damage, Number(-999), 0},
      {"damage -1000", K::Damage, Number(-1000), None},
      {"damage huge", K::Damage, Number(1e300), None},
      {"class TP with digits", K::VehicleClasses, Text("T2P3"), 4},
      {"class lower case and blanks", K::VehicleClasses, Text(" c1p "), 1},
      {"class empty", K::VehicleClasses, Text(""), 0},
      {"class NULL", K::VehicleClasses, Null(), 0},
      {"class bus", K::VehicleClasses, Text("M3"), 2},
      {"class lorry", K::VehicleClasses, Text("S"), 3},
      {"class articulated", K::VehicleClasses, Text("TH2"), 5},
      {"class unknown letters", K::VehicleClasses, Text("TPX"), 0},
      {"Cyrillic letter is no class", K::VehicleClasses, Text("Т2"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<int> bin = BinValue(c.Kind, c.Value);
    EXPECT_EQ(bin.value_or(None), c.Bin);
  }
}

TEST(StatisticsBinsTest, ShownBarsAndTheirLabels) {
  struct Case {
    TDiagramKind Kind;
    std::size_t Bars;
    const char* First;
    const char* Last;
    int FirstBin;  // the bin the first bar shows
  } cases[] = {
      {TDiagramKind::HourlyTraffic, 24, "0", "23", 0},  {TDiagramKind::HeaviestAxle, 20, "1", "20", 0},
      {TDiagramKind::TotalWeight, 69, "1", "69", 1},    {TDiagramKind::Speed, 59, "1", "59", 1},
      {TDiagramKind::Damage, 30, "1", "30", 0},         {TDiagramKind::VehicleClasses, 6, "не определён", "седельные автопоезда", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DiagramSpec(c.Kind).Name);
    std::vector<int> bins(std::size_t(DiagramSpec(c.Kind).BinCount));
    for (std::size_t i = 0; i < bins.size(); ++i) bins[i] = int(i) * 10;
    const std::vector<TBar> bars = BarsOf(c.Kind, bins);
    ASSERT_EQ(bars.size(), c.Bars);
    EXPECT_EQ(bars.front().Label, c.First);
    EXPECT_EQ(bars.back().Label, c.Last);
    EXPECT_EQ(bars.front().Value, c.FirstBin * 10);
    EXPECT_EQ(bars.back().Value, (c.FirstBin + int(c.Bars) - 1) * 10);
  }
  const std::vector<TBar> classes = BarsOf(TDiagramKind::VehicleClasses, std::vector<int>(6, 1));
  EXPECT_EQ(classes[0].Color, BarYellow);
  for (std::size_t i = 1; i < classes.size(); ++i) EXPECT_EQ(classes[i].Color, BarGreen) << i;
  EXPECT_EQ(classes[4].Label, "прицепные автопоезда");
}

class StatisticsCountTest : public TStatisticsFixture {
 protected:
  static constexpr const char* Begin = "2026-12-01";
  static constexpr const char* End = "2026-12-10";

  // Rows on both sides of the period and every edge value, then random ones.
  void FillJournal() {
    FDb.Execute("BEGIN");
    for (const char* stamp : {"2026-11-30 23:59:59", "2026-12-01 00:00:00", "2026-12-10 23:59:59",
                              "2026-12-11 00:00:00", "2026-12-05", "garbage"})
      AddRow({.Stamp = stamp});
    for (double kg : {499.0, 500.0, 69499.0, 69500.0, -400.0, -600.0, -1600.0, 0.0}) AddRow({.TotalWeight = kg});
    AddRow({.TotalWeight = std::nullopt, .Speed = std::nullopt, .AxleWeights = std::nullopt});
    AddRow({.Measured = false});
    for (double kmh : {59.4, 59.5, 99.4, 99.5, -0.4, -0.6, -1.6}) AddRow({.Speed = kmh});
    for (const char* axles : {"[19999]", "[20000]", "[]", "[-500]", "[-1500]", "[1000,1999.9]"})
      AddRow({.AxleWeights = std::string(axles)});
    for (double roubles : {29999.9, 30000.0, 99999.0, 100000.0, -500.0, -1000.5}) AddRow({.Compensation = roubles});
    for (const char* code : {"T2P3", "tp", " C ", "CP2", "", "SH12", "X", "A1", "M", "S3", "TH", "SP", "C1P"})
      AddRow({.VehicleType = std::string(code)});
    AddRow({.VehicleType = std::nullopt});

    std::mt19937 random(20261212);
    const char* codes[] = {"T2", "T2P3", "S2H3", "C", "A2", "M", "CP", "TP", "SP4", "X9", ""};
    for (int i = 0; i < 600; ++i) {
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "2026-%02d-%02d %02d:%02d:%02d", i % 17 < 3 ? 11 : 12,
                    i % 17 < 3 ? 28 + i % 3 : 1 + i % 14, int(random() % 24), int(random() % 60), int(random() % 60));
      TStatRow r{.Stamp = stamp};
      r.VehicleType = codes[random() % std::size(codes)];
      if (random() % 3) r.Compensation = double(random() % 150000) - 2000;
      r.Measured = random() % 10 != 0;
      r.TotalWeight = double(random() % 90000);
      r.Speed = double(random() % 1300) / 10.0;
      std::string axles = "[";
      for (int a = 0, n = 2 + int(random() % 4); a < n; ++a) axles += (a ? "," : "") + std::to_string(random() % 26000);
      r.AxleWeights = axles + "]";
      AddRow(r);
    }
    FDb.Execute("COMMIT");
  }

  std::string Period(const std::string& column) {
    return " WHERE date(" + column + ") >= '" + Begin + "' AND date(" + column + ") <= '" + End + "'";
  }
  std::string Grouped(const std::string& expression, const std::string& from, const std::string& stampColumn) {
    return "SELECT b, count(*) FROM (SELECT " + expression + " AS b FROM " + from + Period(stampColumn) +
           ") WHERE b IS NOT NULL GROUP BY b ORDER BY b;";
  }
  std::string OracleQuery(TDiagramKind kind) {
    const std::string joined = "journal j LEFT OUTER JOIN measurement m ON m.id = j.measurement_id";
    std::string digitsOut = "coalesce(vtype, '')";
    for (char d = '0'; d <= '9'; ++d) digitsOut = "replace(" + digitsOut + ", '" + d + "', '')";
    switch (kind) {
      case TDiagramKind::HourlyTraffic:
        return Grouped("CAST(substr(time(time_stamp), 1, 2) AS INTEGER)", "journal", "time_stamp");
      case TDiagramKind::VehicleClasses:
        return Grouped("CASE trim(upper(" + digitsOut +
                           ")) WHEN 'C' THEN 1 WHEN 'CP' THEN 1 WHEN 'A' THEN 2 WHEN 'M' THEN 2 WHEN 'T' THEN 3 "
                           "WHEN 'S' THEN 3 WHEN 'SP' THEN 4 WHEN 'TP' THEN 4 WHEN 'SH' THEN 5 WHEN 'TH' THEN 5 "
                           "ELSE 0 END",
                       "journal", "time_stamp");
      case TDiagramKind::HeaviestAxle:
        return Grouped("coalesce((SELECT max(CAST(value AS INTEGER)) FROM json_each(m.axle_weight)), 0) / 1000",
                       joined, "j.time_stamp");
      case TDiagramKind::TotalWeight:
        return Grouped("CAST(coalesce(m.total_weight, 0) / 1000.0 + 0.5 AS INTEGER)", joined, "j.time_stamp");
      case TDiagramKind::Speed: return Grouped("CAST(coalesce(m.speed, 0) + 0.5 AS INTEGER)", joined, "j.time_stamp");
      case TDiagramKind::Damage:
        return Grouped("CAST(coalesce(compensation, 0) / 1000.0 AS INTEGER)", "journal", "time_stamp");
    }
    return "";
  }
};

TEST_F(StatisticsCountTest, BinsAgreeWithTheSqliteGroupBy) {
  FillJournal();
  const TDateTime begin = EncodeDate(2026, 12, 1), end = EncodeDate(2026, 12, 10);
  for (const TDiagramSpec& spec : Diagrams) {
    SCOPED_TRACE(spec.Name);
    const std::vector<int> ours = CountBins(FDb, spec.Kind, begin, end);
    const std::vector<int> oracle = OracleBins(OracleQuery(spec.Kind), spec.BinCount);
    EXPECT_EQ(ours, oracle);
    int total = 0;
    for (int n : ours) total += n;
    EXPECT_GT(total, 150);  // most rows of the period fall into the bins
  }
}

TEST_F(StatisticsCountTest, PeriodBoundsAreWholeDaysBothInclusive) {
  for (const char* stamp : {"2026-11-30 23:59:59", "2026-12-01 00:00:00", "2026-12-10 23:59:59", "2026-12-11 00:00:00"})
    AddRow({.Stamp = stamp});
  const std::vector<int> hours =
      CountBins(FDb, TDiagramKind::HourlyTraffic, EncodeDate(2026, 12, 1) + 0.75, EncodeDate(2026, 12, 10) + 0.25);
  EXPECT_EQ(hours[0], 1);
  EXPECT_EQ(hours[23], 1);
  int total = 0;
  for (int n : hours) total += n;
  EXPECT_EQ(total, 2);
}
