// The window's stands and the reckoning of why a photo came too late for its frames, as tables.
#include "station/video/PhotoLateness.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using TSpans = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Builds the log by noting each span in the order listed, so cases can check that the order of
// noting does not change the sum.
TStandLog Log(const TSpans& stands) {
  TStandLog log;
  for (const auto& [from, to] : stands) log.Note(from, to);
  return log;
}

TEST(StandLogTest, StandsMergeAndCountOnlyWhereTheyOverlapTheStretchAsked) {
  // Ticks just under the 32-bit top: the stand NearWrap+0xE00 to NearWrap+0x1200 ends past zero,
  // yet it must still count as 0x400 ms.
  constexpr std::uint32_t NearWrap = 0xFFFFF000u;
  struct TCase {
    const char* Name;
    TSpans Stands;
    std::uint32_t From, To;
    std::uint32_t StoodMs;
  } cases[] = {
      {"none", {}, 0, 1000, 0},
      {"one inside", {{100, 400}}, 0, 1000, 300},
      {"one across each end", {{0, 300}, {900, 1500}}, 200, 1000, 200},
      {"overlapping ones counted once", {{100, 500}, {300, 700}, {650, 800}}, 0, 1000, 700},
      {"one told after a later one", {{600, 800}, {100, 300}}, 0, 1000, 400},
      {"one that began before a later one noted first", {{500, 900}, {200, 700}}, 0, 1000, 700},
      {"outside the stretch", {{2000, 3000}}, 0, 1000, 0},
      {"across the tick's wrap", {{NearWrap + 0xE00, NearWrap + 0x1200}}, NearWrap, NearWrap + 0x2000, 0x400},
      {"an empty or backward stand is none", {{500, 500}, {700, 600}}, 0, 1000, 0},
  };
  // Each case expects only the milliseconds of [From, To] covered by some stand, counted once. For
  // example, 0–300 and 900–1500 clipped to 200–1000 give 100 + 100 = 200.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Log(c.Stands).StoodMs(c.From, c.To), c.StoodMs);
  }
}

TEST(StandLogTest, TheLogKeepsItsNewestStandsAndForgetsTheOldOnes) {
  TStandLog log;
  // A hundred 300 ms stands, one per second, overflow the log. Only the last MaxStands stay, so
  // 99000–99300 still counts and 0–300 is gone.
  for (std::uint32_t i = 0; i < 100; ++i) log.Note(i * 1000, i * 1000 + 300);
  EXPECT_EQ(log.Size(), TStandLog::MaxStands);
  EXPECT_EQ(log.StoodMs(99000, 100000), 300u) << "the newest kept";
  EXPECT_EQ(log.StoodMs(0, 1000), 0u) << "the oldest forgotten";
  // A stand noted more than KeptForMs after every other one drops them all.
  log.Note(99000 + TStandLog::KeptForMs + 5000, 99000 + TStandLog::KeptForMs + 6000);
  EXPECT_EQ(log.Size(), 1u) << "what is older than it keeps for goes";
}

// The axle at 10000; the oldest kept frame captured missedBy after the moment wanted.
TEST(PhotoLatenessTest, ACauseIsNamedOnlyWhenItAloneExplainsTheFramesGone) {
  // The table expects ProgramMs to be the stand time between the axle and the decision. ScalesMs
  // is arrival minus axle, less any stand before arrival. In the second case, 30100 − 30000 = 100.
  // A cause is named only when exactly one of the two reaches MissedByMs: 5900 against 50 with
  // 1200 missed names the program, and 3000 with 4000 against 2500 names neither.
  struct TCase {
    const char* Name;
    TSpans Stands;
    std::uint32_t ArrivedTick, DecidedTick, MissedByMs;
    TLateCause Cause;
    std::uint32_t ProgramMs, ScalesMs;
  } cases[] = {
      {"the program stood with the axle in its queue", {{10100, 16000}}, 10050, 16000, 1200, TLateCause::Program, 5900,
       50},
      // its queue full, the scales server held the axle until the program went on
      {"the scales server held the axle while the program stood", {{9000, 40000}}, 40100, 40200, 25000,
       TLateCause::Program, 30000, 100},
      {"the axle came late from the scales server", {}, 16500, 16600, 2000, TLateCause::ScalesServer, 0, 6500},
      {"a short stand beside a long late coming", {{16400, 16700}}, 16500, 16800, 2000, TLateCause::ScalesServer, 300,
       6400},
      {"the program stood while the photo waited", {{10300, 22000}}, 10000, 22000, 7000, TLateCause::Program, 11700,
       0},
      {"both long enough alone", {{14000, 17000}}, 14000, 17000, 2500, TLateCause::NotSingledOut, 3000, 4000},
      {"neither alone", {{12000, 13500}}, 12000, 13500, 2500, TLateCause::NotSingledOut, 1500, 2000},
      {"nobody's evidence", {}, 10000, 16000, 2000, TLateCause::NotSingledOut, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TLateness late = WhyNotKept(10000, c.ArrivedTick, c.DecidedTick, c.MissedByMs, Log(c.Stands));
    EXPECT_EQ(late.Cause, c.Cause);
    EXPECT_EQ(late.ProgramMs, c.ProgramMs);
    EXPECT_EQ(late.ScalesMs, c.ScalesMs);
  }
}

}  // namespace
