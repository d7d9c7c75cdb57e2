// How late a camera's frames come after their capture, as tables of frames noted and asked.
#include "station/video/FrameLateness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each case expects the largest delay (published less captured) among frames published within 2000
// ms of now, held to the cap: the frame published at 500 still counts at 2500 but not at 2501; one
// stamped after it came counts as 0; a delay of 1800 against a cap of 1000 gives 1000.
TEST(FrameLatenessTest, TheLatestFrameOfTheLastTwoSecondsCountsBoundedByTheCap) {
  // Ticks in the last case run past 0xFFFFFFFF to small values, so the delays 0x200 and 0x64 must
  // come out of unsigned wraparound.
  constexpr std::uint32_t NearWrap = 0xFFFFF000u;
  struct TFrame {
    std::uint32_t CaptureTick, PublishedTick;
  };
  struct TCase {
    const char* Name;
    std::vector<TFrame> Frames;
    std::uint32_t NowTick;
    std::uint32_t CapMs;
    std::uint32_t LateMs;
  } cases[] = {
      {"none", {}, 1000, 1000, 0},
      {"on time", {{100, 100}, {200, 200}}, 300, 1000, 0},
      {"the latest of several", {{100, 400}, {200, 250}, {300, 410}}, 500, 1000, 300},
      {"a later one as late keeps it", {{0, 300}, {100, 400}}, 2350, 1000, 300},
      {"one later than the later ones, gone by", {{0, 500}, {600, 700}, {700, 800}}, 2600, 1000, 100},
      {"all gone by", {{0, 500}}, 2501, 1000, 0},
      {"just within the window", {{0, 500}}, 2500, 1000, 500},
      {"stamped ahead of this clock: on time", {{500, 400}}, 600, 1000, 0},
      {"beyond the cap", {{0, 1800}}, 1900, 1000, 1000},
      {"across the tick's wrap", {{NearWrap + 0xF00, NearWrap + 0x1100}, {NearWrap + 0x1000, NearWrap + 0x1064}},
       NearWrap + 0x1200, 1000, 0x200},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFrameLateness lateness;
    for (const TFrame& f : c.Frames) lateness.Note(f.CaptureTick, f.PublishedTick);
    EXPECT_EQ(lateness.LateMs(c.NowTick, c.CapMs), c.LateMs);
  }
}

// A camera of 100 frames a second over a minute: the figure follows the camera as its delay falls
// or rises.
TEST(FrameLatenessTest, TheFigureFollowsTheCameraAsItsDelayFallsOrRises) {
  TFrameLateness lateness;
  for (std::uint32_t ms = 0; ms < 60000; ms += 10) {
    // The first half cycles through 400, 300 and 200 ms late, the second is 50 ms late; only the
    // last two seconds count, so 50 is expected.
    const std::uint32_t lateMs = ms < 30000 ? 400 - (ms / 10) % 3 * 100 : 50;
    lateness.Note(ms, ms + lateMs);
  }
  EXPECT_EQ(lateness.LateMs(60000, 1000), 50u);
  TFrameLateness rising;
  // Delays grow 1 ms for each second of capture; the frames of the last two seconds reach 59.
  for (std::uint32_t ms = 0; ms < 60000; ms += 10) rising.Note(ms, ms + ms / 1000);
  EXPECT_EQ(rising.LateMs(60000, 1000), 59u);
}

}  // namespace
