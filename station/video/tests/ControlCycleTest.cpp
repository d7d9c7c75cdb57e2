// The control cycle's step tables run on a virtual clock: each row is a kind of post and the
// steps it takes, with the time of each step from the cycle's start.
#include "station/video/ControlCycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stamps each call the cycle makes with the virtual clock, so expected steps read as "time step".
// The clock moves only in RunCycle.
class TRecordingHost : public ICycleHost {
 public:
  int NowMs = 0;
  std::vector<std::string> Steps;
  void SelectChannel(int channel) override { Add("channel " + std::to_string(channel)); }
  void PutCurrentFrame(int slot) override { Add("slot " + std::to_string(slot)); }
  void PutAllFrames() override { Add("all frames"); }
  void OcrStart() override { Add("ocr start"); }
  void OcrStop() override { Add("ocr stop"); }

 private:
  void Add(const std::string& step) { Steps.push_back(std::to_string(NowMs) + " " + step); }
};

struct TCycleCase {
  const char* Name;
  TCycleConfig Config;
  std::vector<std::string> Steps;
  // How many Tick calls run before the cycle turns itself off.
  int Ticks;
};

// Runs a started cycle to its end; the first tick comes 1 ms after the start.
std::vector<std::string> RunCycle(const TCycleConfig& config, int& ticks) {
  TRecordingHost host;
  TControlCycle cycle(host);
  cycle.Start();
  ticks = 0;
  // Before each Tick the clock advances by the interval the cycle last asked for; after Start that
  // is 1 ms, so the first step is at 1. The cap of 100 ticks ends a cycle that never turns off.
  while (cycle.Enabled() && ticks < 100) {
    host.NowMs += cycle.IntervalMs();
    cycle.Tick(config);
    ++ticks;
  }
  return host.Steps;
}

// E.g. "switch, no reader, 500 ms": the tick at 1 selects channel 0 and asks for 500; at 501 it
// takes slot 0 and selects channel 1; at 1001 it takes slot 1 and returns to channel 0; three
// ticks in all.
TEST(ControlCycleTest, StepTablesRunInOrderWithTheirWaits) {
  //                                  switch ocr  camera delay  ocr  retake
  const TCycleCase cases[] = {
      {"switch, no reader, 500 ms", {true, false, 1, 500, 250, 0},
       {"1 channel 0", "501 slot 0", "501 channel 1", "1001 slot 1", "1001 channel 0"}, 3},
      {"switch, no reader, 0 ms: one tick", {true, false, 1, 0, 250, 0},
       {"1 channel 0", "1 slot 0", "1 channel 1", "1 slot 1", "1 channel 0"}, 1},
      {"switch, reader on camera 0", {true, true, 0, 500, 250, 0},
       {"1 channel 0", "501 slot 0", "501 ocr start", "751 ocr stop", "751 channel 1", "1251 slot 1",
        "1251 channel 0"}, 4},
      {"switch, reader on camera 1", {true, true, 1, 500, 250, 0},
       {"1 channel 0", "501 slot 0", "501 channel 1", "1001 slot 1", "1001 ocr start", "1251 ocr stop",
        "1251 channel 0"}, 4},
      {"switch, reader on camera 2: stops at once", {true, true, 2, 500, 250, 0}, {}, 1},
      {"reader alone", {false, true, 1, 500, 250, 0}, {"1 ocr start", "251 ocr stop"}, 2},
      {"retake after 300 ms", {false, false, 1, 500, 250, 300}, {"301 all frames"}, 2},
      {"reader and retake side by side", {false, true, 1, 500, 250, 300},
       {"1 ocr start", "301 all frames", "551 ocr stop"}, 3},
      {"reader with no reading time", {false, true, 1, 500, 0, 0}, {"1 ocr start", "1 ocr stop"}, 1},
      {"nothing to do", {false, false, 1, 500, 250, 0}, {}, 1},
  };
  for (const TCycleCase& c : cases) {
    int ticks = 0;
    EXPECT_EQ(RunCycle(c.Config, ticks), c.Steps) << c.Name;
    EXPECT_EQ(ticks, c.Ticks) << c.Name;
  }
}

TEST(ControlCycleTest, StartWhileRunningBeginsAgainAtStateOne) {
  TRecordingHost host;
  TControlCycle cycle(host);
  const TCycleConfig config{true, false, 1, 500, 250, 0};
  cycle.Start();
  cycle.Tick(config);  // channel 0, then wait
  EXPECT_EQ(cycle.State(), 3);
  EXPECT_EQ(cycle.IntervalMs(), 500);
  // Start in the middle of a cycle resets state and interval; no step runs in between.
  cycle.Start();
  EXPECT_EQ(cycle.State(), 1);
  EXPECT_EQ(cycle.IntervalMs(), 1);
  cycle.Tick(config);
  // NowMs is never advanced here, so both selections are stamped 0: the restarted cycle begins
  // again with channel 0.
  EXPECT_EQ(host.Steps, (std::vector<std::string>{"0 channel 0", "0 channel 0"}));
}

}  // namespace
