// What every benchmark shares: a console reporter that keeps each run's throughput and time, so
// that a benchmark's main can set ours beside its anchor, and the one closing line that says the
// ratio and its goal. Colours only go to a terminal.
#pragma once

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Median of a few figures (0 when there are none).
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  TRatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  // Bytes per second of each run, by its full benchmark name ("BM_X/arg/real_time"); the last
  // repetition when there are several.
  std::map<std::string, double> BytesPerSecond;
  // Bytes per second of every repetition, by name.
  std::map<std::string, std::vector<double>> BytesPerSecondRuns;
  // Real time of one iteration in milliseconds, by name (the last repetition).
  std::map<std::string, double> RealMs;
  // Real time of one iteration in milliseconds of every repetition, by name.
  std::map<std::string, std::vector<double>> RealMsRuns;
  // The user counters of every repetition, by name and counter.
  std::map<std::string, std::map<std::string, std::vector<double>>> CounterRuns;

  // Real time of the run named `name` or `name/...` (a run's name carries its options, such as
  // "/min_time:1.000"); 0 when there is none.
  double RealMsOf(const std::string& name) const {
    for (const auto& [key, ms] : RealMs)
      if (key == name || (key.size() > name.size() && key.compare(0, name.size(), name) == 0 && key[name.size()] == '/'))
        return ms;
    return 0;
  }

  // The median over the repetitions of the run named `name` or `name/...`; 0 when there is none.
  double MedianRealMsOf(const std::string& name) const;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) {
        BytesPerSecond[name] = it->second;
        BytesPerSecondRuns[name].push_back(it->second);
      }
      RealMs[name] = run.GetAdjustedRealTime() * TimeUnitToMs(run.time_unit);
      RealMsRuns[name].push_back(RealMs[name]);
      for (const auto& [counter, value] : run.counters) CounterRuns[name][counter].push_back(value);
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  static double TimeUnitToMs(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1e-6;
      case benchmark::kMicrosecond: return 1e-3;
      case benchmark::kMillisecond: return 1.0;
      case benchmark::kSecond: return 1e3;
    }
    return 1.0;
  }
};

inline double TRatioReporter::MedianRealMsOf(const std::string& name) const {
  for (const auto& [key, runs] : RealMsRuns)
    if (key == name || (key.size() > name.size() && key.compare(0, name.size(), name) == 0 && key[name.size()] == '/'))
      return Median(runs);
  return 0;
}

// A goal on a ratio: at least or at most `Limit`.
struct TRatioGoal {
  bool AtLeast;
  double Limit;
  bool IsMet(double ratio) const { return AtLeast ? ratio >= Limit : ratio <= Limit; }
};

// The closing line of a benchmark (and the line of each ratio in one with several):
// "<what>: ratio 0.93 (goal >= 0.80) met".
inline void PrintRatioLine(const std::string& what, double ratio, TRatioGoal goal) {
  std::printf("%s: ratio %.2f (goal %s %.2f) %s\n", what.c_str(), ratio, goal.AtLeast ? ">=" : "<=",
              goal.Limit, goal.IsMet(ratio) ? "met" : "MISSED");
  std::fflush(stdout);
}

// The closing line of a benchmark whose ratio has no goal set.
inline void PrintRatioLine(const std::string& what, double ratio) {
  std::printf("%s: ratio %.2f (no goal set)\n", what.c_str(), ratio);
  std::fflush(stdout);
}

// The closing line of a benchmark whose goal is on a figure of its own rather than a ratio:
// "<what>: 12.3 us (goal <= 1000 us) met".
inline void PrintGoalLine(const std::string& what, double value, const char* unit, TRatioGoal goal) {
  std::printf("%s: %.1f %s (goal %s %g %s) %s\n", what.c_str(), value, unit, goal.AtLeast ? ">=" : "<=", goal.Limit,
              unit, goal.IsMet(value) ? "met" : "MISSED");
  std::fflush(stdout);
}

// Benchmarks draw offscreen unless the caller chose a display platform: none needs a screen.
inline void UseOffscreenDisplay() { ::setenv("QT_QPA_PLATFORM", "offscreen", 0); }

// benchmark::Initialize with the repetitions of ours and of the anchor taking turns in random
// order, so that a busy moment of the shared machine falls on both alike.
inline void InitializeTakingTurns(int argc, char** argv) {
  static std::vector<char*> args;
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.assign(argv, argv + argc);
  args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
}

