// Speed of one record's calculation through the calculator with the built-in script: a 5-axle
// road train over three road parts, from the record's data to the read result (input JSON
// built, script run, result read), beside the same rules in plain C++ as the anchor. Prints
// calculations per second, microseconds per calculation and the share inside the engine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "journal/calc/RecordCalculation.h"
#include "resources/CalcBaseResource.h"
#include "bench/RatioReporter.h"

namespace {

struct TBenchRecord {
  TDEMeasurement Measurement;
  TCalcRecord Record;
  // Axle weights and errors are in the same unit as TotalWeight, 43800 being the sum of the five
  // weights; RunNative repeats these figures divided by 1000.
  TBenchRecord() {
    Measurement.Type = 1;
    const int weights[] = {7300, 11900, 8100, 8300, 8200};
    for (int w : weights) {
      TAxle a;
      a.Weight = w;
      a.Error = 200;
      Measurement.Axles.push_back(a);
    }
    Measurement.TotalWeight = 43800;
    Measurement.TotalError = 800;
    Record.AxleCount = 5;
    Record.First = &Measurement;
    Record.VehicleTypeCode = "S2H3";
    TCalcModel tractor;
    tractor.AxleCount = 2;
    tractor.ClassId = 102;
    tractor.CouplingDistance = 500;
    tractor.Axles = {{1.0, false, false, 0}, {2.0, true, false, 3600}};
    TCalcModel trailer;
    trailer.AxleCount = 3;
    trailer.ClassId = 300;
    trailer.CouplingDistance = 7500;
    trailer.Axles = {{2.0, true, false, 0}, {2.0, true, false, 1310}, {2.0, true, true, 1310}};
    Record.Automobile = tractor;
    Record.Trailer = trailer;
    Json::Value parts(Json::arrayValue);
    for (int code : {2, 3, 13}) {
      Json::Value p;
      p["Roadnorm"] = code;
      p["Km"] = 120.5;
      parts.append(p);
    }
    Record.RouteParts = parts;
    Record.ActiveRoadnorms = {2, 3, 13};
  }
};

// ---- the anchor: the same rules for this complete input, in C++ ----
struct TNorm {
  bool Season;
  int Ni;
  double N[3];
};

// Looks up the tariff for an excess in column `col`: r ends on the last row whose first cell is
// below the excess, and the next row's value is taken. With AxleTariff, an excess of 15 gives r =
// 1 and returns row 2, so column 1 is 1120. An excess of exactly 10 stays at r = 0 and returns row
// 1. Past the last row the value is extrapolated from the last two rows: 70 gives (70 - 50) *
// (5215 - 4105) / 10 + 4105 = 6325.
double StepTariff(const double (*table)[4], int rows, int col, double excess) {
  int r = 0;
  for (int i = 0; i < rows; ++i)
    if (table[i][0] < excess) r = i;
  if (r < rows - 1) return table[r + 1][col];
  const double* a = table[rows - 2];
  const double* b = table[rows - 1];
  return (excess - a[0]) * (b[col] - a[col]) / (b[0] - a[0]) + a[col];
}

const double AxleTariff[7][4] = {{0, 0, 0, 0},           {10, 925, 785, 5260},    {20, 1120, 950, 7710},
                                 {30, 2000, 1700, 10960}, {40, 3125, 2660, 15190}, {50, 4105, 3490, 21260},
                                 {60, 5215, 4430, 27330}};
// Only the first two cells of each row are given; the rest are zero, so only column 1 may be read
// here.
const double GrossTariff[12][4] = {{0, 0},     {5, 240},   {7, 285},    {10, 395},   {15, 550},   {20, 760},
                                   {25, 1035}, {30, 1365}, {35, 1730}, {40, 2155}, {45, 2670}, {50, 3255}};

// The result is 0 when the weight is not above the limit (NaN included), when the error is 0, or
// when the excess is at most 2 percent. Axle charges are looked up by percent over, and the gross
// charge by the absolute excess. A weight of 11.7 against 10 gives 17 percent, so column 2 returns
// 950.
double Charge(double weight, double error, double limit, bool axle, int col) {
  if (!(weight > limit)) return 0;
  const double over = weight - limit;
  const double percent = over * 100.0 / limit;
  if (error == 0 || percent <= 2) return 0;
  return axle ? StepTariff(AxleTariff, 7, col, percent) : StepTariff(GrossTariff, 12, 1, over);
}

double NativeCalculation(const double* w, const double* e, const int* group, const bool* air, const double* spacing,
                         int n, double total, double totalError, const TNorm* norms, const double* km, int parts) {
  static const double T[5][3] = {{2.00, 10, 11.5}, {1.65, 9, 10.5}, {1.35, 8, 9.0}, {1.00, 7, 8.0}, {-1, 6, 7.0}};
  double cost = 0;
  for (int p = 0; p < parts; ++p) {
    double damage = 0;
    for (int i = 0; i < n; ++i) {
      double norm = 0;
      // Season parts take the norm by axle group: group 1 takes N[0], group 2 takes N[1], and any
      // other group takes N[2].
      if (norms[p].Season) {
        norm = norms[p].N[group[i] == 1 ? 0 : group[i] == 2 ? 1 : 2];
      } else {
        // The first and last axles use their one neighbour spacing, and inner axles use the
        // smaller of their two spacings. The first row of T that s exceeds gives the norm. The -1
        // row catches any remaining s, so norm is always set when Ni is 1 or 2.
        double s = i == 0 ? spacing[0] : i == n - 1 ? spacing[n - 2] : std::min(spacing[i - 1], spacing[i]);
        for (const auto& row : T)
          if (s > row[0]) {
            norm = row[norms[p].Ni];
            break;
          }
        // With Ni = 1, spacing 1.31 falls to the 1.00 row (norm 7), then becomes 7.5 for an air
        // axle.
        if (norms[p].Ni == 1 && s > 1.30 && s <= 1.35 && air[i]) norm = 7.5;
      }
      // The error is subtracted before the charge, floored at 0. Column 3 is used on season parts,
      // column 2 for air axles, and column 1 otherwise.
      const double considered = w[i] > e[i] ? w[i] - e[i] : 0;
      damage += Charge(considered, e[i], norm, true, norms[p].Season ? 3 : air[i] ? 2 : 1);
    }
    // The gross charge is added once per part, against a limit of 40. Here 43.8 - 0.8 = 43 gives
    // an excess of 3, so r = 0 and the charge is 240.
    damage += Charge(total - totalError, totalError, 40, false, 1);
    // Each part's damage is scaled by its length in km divided by 100.
    cost += damage * km[p] / 100.0;
  }
  return cost;
}

double RunNative() {
  static const double w[] = {7.3, 11.9, 8.1, 8.3, 8.2}, e[] = {0.2, 0.2, 0.2, 0.2, 0.2};
  static const int group[] = {2, 2, 3, 3, 3};  // "S2H3"
  static const bool air[] = {false, true, true, true, true};
  // The inner spacings 1.31 repeat the trailer's 1310 divided by 1000.
  static const double spacing[] = {3.6, 7.0, 1.31, 1.31}, km[] = {120.5, 120.5, 120.5};
  static const TNorm norms[] = {{false, 1, {}}, {false, 2, {}}, {true, 0, {8, 7, 6}}};
  return NativeCalculation(w, e, group, air, spacing, 5, 43.8, 0.8, norms, km, 3);
}

void BM_RecordCalculation(benchmark::State& state) {
  TBenchRecord bench;
  TCalculator calculator;
  // Loading happens outside the timed loop, so only CalculateRecord is measured; `result` is
  // reused on every iteration.
  calculator.Load(std::string(CalcBaseResource()));
  const TCalcSettings settings;
  TCalcState result;
  for (auto _ : state) {
    CalculateRecord(calculator, bench.Record, settings, result);
    benchmark::DoNotOptimize(result.Compensation);
  }
  // kIsRate divides the iteration count by the elapsed time, so the counter reads as calculations
  // per second.
  state.counters["calc/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordCalculation);

void BM_NativeAnchor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RunNative());
  state.counters["calc/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NativeAnchor);

template <class F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prints the figures of one timed run after a warm-up; returns microseconds a calculation.
double PrintSummary() {
  constexpr int Calls = 5000;
  TBenchRecord bench;
  TCalculator calculator;
  calculator.Load(std::string(CalcBaseResource()));
  const TCalcSettings settings;
  TCalcState result;
  // The warm-up makes Calls / 10 = 500 untimed calls.
  for (int i = 0; i < Calls / 10; ++i) CalculateRecord(calculator, bench.Record, settings, result);  // warm-up
  const double ours = Seconds([&] {
    for (int i = 0; i < Calls; ++i) CalculateRecord(calculator, bench.Record, settings, result);
  });
  // The volatile sink keeps each RunNative call from being dropped. The native loop runs 100 times
  // as many calls, and dividing by 100 makes `native` the time of Calls runs, directly comparable
  // with `ours`.
  volatile double sink = 0;
  const double native = Seconds([&] {
    for (int i = 0; i < Calls * 100; ++i) sink = sink + RunNative();
  }) / 100;
  std::printf("record calculation (5 axles, 3 road parts): %.0f calculations/s, %.1f us each; "
              "%.0f %% inside the script engine\n",
              Calls / ours, ours / Calls * 1e6, calculator.EngineMicroseconds() * 1e-6 / ours * 100);
  std::printf("cost %.2f roubles (native anchor %.2f); native anchor %.3f us each, ratio %.0fx slower\n",
              result.Compensation, RunNative(), native / Calls * 1e6, ours / native);
  return ours / Calls * 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  // The summary runs before benchmark::Initialize. Its microseconds feed the closing goal line of
  // at most 1000 us.
  const double microseconds = PrintSummary();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintGoalLine("a record's calculation through the built-in script", microseconds, "us", {false, 1000});
  return 0;
}
