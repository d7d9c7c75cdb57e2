// The reporter's medians over repetitions: every repetition of a run is counted once, a run whose
// name only begins with another's is not taken for it, and aggregates are no repetitions.
#include <gtest/gtest.h>

#include <sstream>

#include "bench/RatioReporter.h"

namespace {

using TRun = benchmark::BenchmarkReporter::Run;

TRun MakeRun(const std::string& function, double ms, TRun::RunType type = TRun::RT_Iteration) {
  TRun run;
  run.run_name.function_name = function;
  run.run_name.min_time = "min_time:0.500";
  run.run_name.time_type = "real_time";
  run.run_type = type;
  if (type == TRun::RT_Aggregate) run.aggregate_name = "median";
  run.time_unit = benchmark::kMillisecond;
  run.iterations = 4;
  run.real_accumulated_time = ms * 4 / 1000;  // seconds over the four iterations
  return run;
}

struct TReported {
  std::ostringstream Out, Errors;
  TRatioReporter Reporter;
  // Both streams point at strings the fixture owns, so whatever the reporter writes stays inside
  // the test.
  TReported() { Reporter.SetOutputStream(&Out), Reporter.SetErrorStream(&Errors); }
  // Each repetition reported apart, as a run with repetitions taken in turns reports them.
  void Report(const std::vector<TRun>& runs) {
    // Each run is passed as its own one-element vector, so the reporter has to gather the
    // repetitions across calls.
    for (const TRun& run : runs) Reporter.ReportRuns({run});
  }
};

struct TMedianCase {
  const char* Name;
  std::vector<double> Ms;
  double Median;
};

// Names the case by its Name alone, so failure messages say which case failed instead of printing
// the struct's fields.
void PrintTo(const TMedianCase& c, std::ostream* out) { *out << c.Name; }

class MedianOfRepetitions : public ::testing::TestWithParam<TMedianCase> {};

TEST_P(MedianOfRepetitions, IsTakenOverEveryRepetition) {
  const TMedianCase& c = GetParam();
  TReported reported;
  std::vector<TRun> runs;
  for (double ms : c.Ms) runs.push_back(MakeRun("BM_Path", ms));
  reported.Report(runs);
  EXPECT_DOUBLE_EQ(reported.Reporter.MedianRealMsOf("BM_Path"), c.Median);
  // With a single function name, begin() is BM_Path's entry, and its size shows that each
  // repetition was kept once.
  EXPECT_EQ(reported.Reporter.RealMsRuns.begin()->second.size(), c.Ms.size());
}

// An odd count takes the middle value: {9, 1, 3, 2, 4} sorts to 1, 2, 3, 4, 9, giving 3. An even
// count averages the middle two: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
INSTANTIATE_TEST_SUITE_P(Repetitions, MedianOfRepetitions,
                         ::testing::Values(TMedianCase{"One", {2.5}, 2.5},
                                           TMedianCase{"FiveTheFirstTheSlowest", {9, 1, 3, 2, 4}, 3},
                                           TMedianCase{"FiveTheFirstTheMedian", {3, 1, 9, 2, 4}, 3},
                                           TMedianCase{"FourTheMiddleTwoAveraged", {4, 1, 3, 2}, 2.5}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(RatioReporterTest, ARunWhoseNameOnlyBeginsWithAnothersIsNotTakenForIt) {
  TReported reported;
  // The two names are interleaved, so matching by prefix would mix their times.
  reported.Report({MakeRun("BM_FrameNoticeToPaintedWindowNoneKept", 7), MakeRun("BM_FrameNoticeToPaintedWindow", 1),
                   MakeRun("BM_FrameNoticeToPaintedWindowNoneKept", 8), MakeRun("BM_FrameNoticeToPaintedWindow", 2),
                   MakeRun("BM_FrameNoticeToPaintedWindowNoneKept", 9)});
  // Only its own runs, {1, 2}, count, which gives 1.5. The other name's three runs give 8, and a
  // prefix of both names matches neither, which gives 0.
  EXPECT_DOUBLE_EQ(reported.Reporter.MedianRealMsOf("BM_FrameNoticeToPaintedWindow"), 1.5);
  EXPECT_DOUBLE_EQ(reported.Reporter.MedianRealMsOf("BM_FrameNoticeToPaintedWindowNoneKept"), 8);
  EXPECT_DOUBLE_EQ(reported.Reporter.MedianRealMsOf("BM_FrameNotice"), 0);
}

TEST(RatioReporterTest, AggregatesAreNoRepetitions) {
  TReported reported;
  // Counting the aggregate would make {1, 3, 100}, whose median is 3. The expected 2 shows it is
  // left out.
  reported.Report({MakeRun("BM_Path", 1), MakeRun("BM_Path", 3), MakeRun("BM_Path", 100, TRun::RT_Aggregate)});
  EXPECT_DOUBLE_EQ(reported.Reporter.MedianRealMsOf("BM_Path"), 2);
  EXPECT_EQ(reported.Reporter.RealMsRuns.size(), 1u);   // the aggregate's "..._median" is kept nowhere
}

}  // namespace
