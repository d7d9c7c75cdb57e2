// The frame of a moment against timelines of a camera's frames: when each was captured and when
// it came, the picker asked as time goes on, as the video window asks it.
#include "station/video/FramePick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr std::uint32_t ReachMs = 1000;
constexpr std::uint32_t WaitMs = 3000;
constexpr int PeriodMs = 100;

struct TFrameAt {
  int CaptureMs;   // from the moment
  int CameMs;      // when it came, from the moment
};

// A camera capturing every periodMs over [fromMs, toMs) of the moment's time, each frame coming
// lateMs(its capture) after it; frames for which lateMs gives nullopt never come.
std::vector<TFrameAt> Frames(int fromMs, int toMs, const std::function<std::optional<int>(int)>& lateMs,
                             int periodMs = PeriodMs) {
  std::vector<TFrameAt> frames;
  for (int ms = fromMs; ms < toMs; ms += periodMs)
    if (const std::optional<int> late = lateMs(ms)) frames.push_back({ms, ms + *late});
  return frames;
}

std::vector<TFrameAt> operator+(std::vector<TFrameAt> a, const std::vector<TFrameAt>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct TOutcome {
  TFramePickResult Result = TFramePickResult::Wait;
  std::int32_t OffsetMs = 0;
  int DecidedMs = 0;   // from the moment
};

// Frames are numbered as published, in the order of their capture (`frames` is in that order).
// Asks the picker every 10 ms from handledMs after the moment on, with the frames that came by
// then, until it decides (at most 10 s).
TOutcome Decide(const std::vector<TFrameAt>& frames, std::uint32_t momentTick, int handledMs) {
  for (int now = handledMs; now <= 10000; now += 10) {
    std::vector<TFrameCandidate> came;
    for (std::size_t k = 0; k < frames.size(); ++k)
      if (frames[k].CameMs <= now)
        came.push_back({momentTick + static_cast<std::uint32_t>(frames[k].CaptureMs), static_cast<int>(k),
                        static_cast<std::uint32_t>(2 * k + 2)});
    const TFramePick pick = PickFrame(came, momentTick, momentTick + static_cast<std::uint32_t>(now), ReachMs, WaitMs, true);
    if (pick.Result == TFramePickResult::Wait) continue;
    if (pick.Result == TFramePickResult::Take) {
      EXPECT_EQ(frames[static_cast<std::size_t>(pick.Index)].CaptureMs, pick.OffsetMs) << "the index is the frame's";
    }
    return {pick.Result, pick.OffsetMs, now};
  }
  return {};
}

std::optional<int> Prompt(int) { return 0; }

TEST(FramePickTest, TheFrameOfAMomentByItsCameraTimeline) {
  constexpr auto None = TFramePickResult::None;
  constexpr auto Take = TFramePickResult::Take;
  struct TCase {
    const char* Name;
    std::vector<TFrameAt> Frames;
    int HandledMs;             // the moment is handled this long after it
    TFramePickResult Result;
    std::int32_t OffsetMs;     // with Take
    int DecidedByMs;           // decided no later than this after the moment
    int DecidedFromMs;         // and no sooner
  } cases[] = {
      {"prompt, the frame before nearer", Frames(-3030, 3000, Prompt), 0, Take, -30, 70, 70},
      {"prompt, the frame after nearer", Frames(-3070, 3000, Prompt), 0, Take, 30, 30, 30},
      {"prompt, as near: the earlier", Frames(-3050, 3000, Prompt), 0, Take, -50, 50, 50},
      {"prompt, a frame of the moment itself: at once", Frames(-3000, 3000, Prompt), 0, Take, 0, 0, 0},
      {"stopped at the moment, the frame of the moment itself", Frames(-3000, 1, Prompt), 0, Take, 0, 0, 0},
      {"handled 5 s late", Frames(-3030, 6000, Prompt), 5000, Take, -30, 5000, 5000},
      // the whole post stopped 10 s: the moment fell in the capture's gap
      {"the last frame before a gap, 945 ms before", Frames(-3945, -900, Prompt) + Frames(9055, 12000, Prompt), 9500,
       None, 0, 9500, 9500},
      {"in a gap, 250 ms from its start", Frames(-3250, -200, Prompt) + Frames(9750, 12000, Prompt), 9500, None, 0,
       9500, 9500},
      {"in a gap, 250 ms from its start, handled as the capture goes on",
       Frames(-3250, -200, Prompt) + Frames(9750, 12000, Prompt), 9750, None, 0, 9750, 9750},
      // the last frame before a gap is no photo of a moment in it, however near: it shows what was
      // there before (a truck comes into view about 60 ms before its axle)
      {"at a gap's start, 30 ms after the last frame", Frames(-3030, 0, Prompt) + Frames(9970, 12000, Prompt), 0,
       None, 0, 3000, 3000},
      {"at a gap's start, 30 ms after the last frame, handled as the capture goes on",
       Frames(-3030, 0, Prompt) + Frames(9970, 12000, Prompt), 9990, None, 0, 9990, 9990},
      {"at a gap's start, 100 ms after the last frame, handled as the capture goes on",
       Frames(-3100, -99, Prompt) + Frames(9900, 12000, Prompt), 9950, None, 0, 9950, 9950},
      {"at a gap's start, 170 ms after the last frame, handled as the capture goes on",
       Frames(-3170, -169, Prompt) + Frames(9830, 12000, Prompt), 9950, None, 0, 9950, 9950},
      {"at a gap's end, 40 ms before the first frame", Frames(-6000, -5000, Prompt) + Frames(40, 3000, Prompt), 0,
       Take, 40, 40, 40},
      // the first frame after a gap may show the truck behind (trucks come 1.27 s apart): it is the
      // photo only as near as the camera's spacing allows, decided as it comes
      {"in a gap, the first frame 0.3 s after", Frames(-6000, -5000, Prompt) + Frames(300, 3000, Prompt), 0, None, 0,
       300, 300},
      {"in a gap, the first frame 0.7 s after", Frames(-6000, -5000, Prompt) + Frames(700, 3000, Prompt), 0, None, 0,
       700, 700},
      {"in a gap, the first frame 0.99 s after", Frames(-6000, -5000, Prompt) + Frames(990, 3000, Prompt), 0, None, 0,
       990, 990},
      {"in a gap, 300 ms after its start, 700 ms before its end",
       Frames(-3300, -200, Prompt) + Frames(700, 3000, Prompt), 0, None, 0, 700, 700},
      {"in a gap, 300 ms after its start, 1.2 s before its end",
       Frames(-3300, -200, Prompt) + Frames(1200, 3000, Prompt), 0, None, 0, 1200, 1200},
      {"in a gap, the first frame twice the spacing after", Frames(-6000, -5000, Prompt) + Frames(200, 3000, Prompt),
       0, Take, 200, 200, 200},
      {"in a gap, the first frame just beyond twice the spacing after",
       Frames(-6000, -5000, Prompt) + Frames(210, 3000, Prompt), 0, None, 0, 210, 210},
      {"in a gap, handled as the capture goes on 0.7 s after",
       Frames(-3300, -200, Prompt) + Frames(700, 3000, Prompt), 1500, None, 0, 1500, 1500},
      // a camera two frames old as the gap began: the space across the moment is not its spacing
      {"in a gap, two frames before it", Frames(-400, -200, Prompt) + Frames(700, 3000, Prompt), 0, None, 0, 700, 700},
      // the gap begins just after the frame before: that one is no photo either, decided once a
      // frame after the moment has come
      {"a gap from 30 ms before, the first frame 0.3 s after", Frames(-3030, 0, Prompt) + Frames(300, 3000, Prompt), 0,
       None, 0, 300, 300},
      {"a gap from 30 ms before, the first frame 0.7 s after", Frames(-3030, 0, Prompt) + Frames(700, 3000, Prompt), 0,
       None, 0, 700, 700},
      {"a gap from 30 ms before, the first frame 0.99 s after", Frames(-3030, 0, Prompt) + Frames(990, 3000, Prompt),
       0, None, 0, 990, 990},
      {"a gap from 200 ms before, the first frame 0.3 s after", Frames(-3200, -100, Prompt) + Frames(300, 3000, Prompt),
       0, None, 0, 300, 300},
      // the capture went on across the moment, a frame left out: the frame before is the photo
      {"a frame left out just after the moment", Frames(-3030, 3000, [](int ms) -> std::optional<int> {
         if (ms == 70) return std::nullopt;
         return 0;
       }), 0, Take, -30, 170, 170},
      {"two frames left out just after the moment", Frames(-3030, 3000, [](int ms) -> std::optional<int> {
         if (ms == 70 || ms == 170) return std::nullopt;
         return 0;
       }), 0, None, 0, 270, 270},
      // a slow camera (5 frames a second): twice its spacing is 400 ms either side
      {"5 a second, prompt", Frames(-3090, 3000, Prompt, 200), 0, Take, -90, 110, 110},
      {"5 a second, a frame left out after the moment", Frames(-3100, 3000, [](int ms) -> std::optional<int> {
         if (ms == 100) return std::nullopt;
         return 0;
       }, 200), 0, Take, -100, 300, 300},
      // two frames in a row not captured: 600 ms without a frame around the moment; the frame
      // after it is as near as the spacing allows, the one before it is the last before that gap
      {"5 a second, a frame left out on each side", Frames(-3100, 3000, [](int ms) -> std::optional<int> {
         if (ms == -100 || ms == 100) return std::nullopt;
         return 0;
       }, 200), 0, Take, 300, 300, 300},
      {"5 a second, a gap from 100 ms before", Frames(-3100, 0, Prompt, 200) + Frames(9900, 12000, Prompt, 200), 9950,
       None, 0, 9950, 9950},
      {"5 a second, in a gap, the first frame 0.3 s after",
       Frames(-6000, -5000, Prompt, 200) + Frames(300, 3000, Prompt, 200), 0, Take, 300, 300, 300},
      {"5 a second, in a gap, the first frame 0.5 s after",
       Frames(-6000, -5000, Prompt, 200) + Frames(500, 3000, Prompt, 200), 0, None, 0, 500, 500},
      {"5 a second, in a gap, the first frame 0.7 s after",
       Frames(-6000, -5000, Prompt, 200) + Frames(700, 3000, Prompt, 200), 0, None, 0, 700, 700},
      {"5 a second, in a gap, the first frame 0.99 s after",
       Frames(-6000, -5000, Prompt, 200) + Frames(990, 3000, Prompt, 200), 0, None, 0, 990, 990},
      {"5 a second, the last frame 0.5 s before a gap", Frames(-3500, -400, Prompt, 200) + Frames(9500, 12000, Prompt, 200),
       0, None, 0, 3000, 3000},
      // a prompt camera of 25 frames a second: 80 ms either side
      {"25 a second, prompt", Frames(-3020, 3000, Prompt, 40), 0, Take, -20, 20, 20},
      {"25 a second, a gap from 20 ms before", Frames(-3020, 0, Prompt, 40) + Frames(9980, 12000, Prompt, 40), 9990,
       None, 0, 9990, 9990},
      {"25 a second, in a gap, the first frame 0.3 s after",
       Frames(-6000, -5000, Prompt, 40) + Frames(300, 3000, Prompt, 40), 0, None, 0, 300, 300},
      // a camera whose frames begin to come late: a hold of the network, a relay that turns 2 s late
      {"a hold of 1 s from the moment", Frames(-3030, 3000, [](int ms) { return ms >= -30 && ms < 1000 ? 1000 - ms : 0; }),
       0, Take, -30, 1000, 1000},
      {"a hold of 1 s from 200 ms before", Frames(-3030, 3000, [](int ms) { return ms >= -230 && ms < 770 ? 770 - ms : 0; }),
       0, Take, -30, 770, 770},
      {"2 s late from 300 ms before", Frames(-3030, 5000, [](int ms) { return ms < -300 ? 0 : 2000; }), 0, Take, -30,
       2070, 2070},
      {"2 s late from the moment", Frames(-3070, 5000, [](int ms) { return ms < 0 ? 0 : 2000; }), 0, Take, 30, 2030,
       2030},
      {"2 s late from 600 ms after", Frames(-3030, 5000, [](int ms) { return ms < 600 ? 0 : 2000; }), 0, Take, -30, 70,
       70},
      // and prompt again: a relay 1.5 s late restarted, the frames it held lost
      {"prompt again, the moment after", Frames(-3030, 5000, [](int ms) -> std::optional<int> {
         if (ms < -1500) return 1500;
         if (ms < 0) return std::nullopt;
         return 0;
       }) , 0, Take, 70, 70, 70},
      // the frames the relay held are lost: the post sees a gap of the capture
      {"prompt again, the moment in what the relay held", Frames(-3030, 5000, [](int ms) -> std::optional<int> {
         if (ms < -700) return 1500;
         if (ms < 800) return std::nullopt;
         return 0;
       }), 0, None, 0, 870, 870},
      // the frames it held come at once, in order, as a stream gives them
      {"1.5 s late, then prompt", Frames(-3030, 5000, [](int ms) { return ms < 300 ? 1500 : std::max(0, 1770 - ms); }),
       0, Take, -30, 1570, 1570},
      // a camera that stops: the photo waits WaitMs for a frame after its moment, then takes what is there
      // (nothing shows it captured on across the moment: the last frame is no photo of it)
      {"stopped 30 ms before", Frames(-3030, 0, Prompt), 0, None, 0, 3000, 3000},
      {"stopped 130 ms before, a frame left out", Frames(-3130, -100, Prompt), 0, None, 0, 3000, 3000},
      {"stopped 600 ms before", Frames(-3600, -500, Prompt), 0, None, 0, 3000, 3000},
      {"1.5 s late, then dead, 100 ms after its last frame",
       Frames(-3100, 0, [](int) { return 1500; }), 0, None, 0, 3000, 3000},
      {"1.5 s late, then dead, 500 ms after its last frame", Frames(-3500, -400, [](int) { return 1500; }), 0, None, 0,
       3000, 3000},
      {"no frame at all", {}, 0, None, 0, 3000, 3000},
      {"only frames of long before", Frames(-3000, -1400, Prompt), 0, None, 0, 3000, 3000},
      {"a frame within reach, but only two frames to tell the spacing", {{-1400, -1400}, {-600, -600}}, 0, None, 0,
       3000, 3000},
      // a server that leaves a frame out here and there is capturing all the same
      {"a frame left out on each side", Frames(-3060, 3000, [](int ms) -> std::optional<int> {
         if (ms == -60 || ms == 40) return std::nullopt;
         return 0;
       }), 0, Take, 140, 140, 140},
  };
  for (const std::uint32_t momentTick : {100000u, 0xFFFFFF00u}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (momentTick > 0x80000000u ? ", across the tick's wrap" : ""));
      const TOutcome outcome = Decide(c.Frames, momentTick, c.HandledMs);
      EXPECT_EQ(outcome.Result, c.Result);
      if (c.Result == Take) {
        EXPECT_EQ(outcome.OffsetMs, c.OffsetMs);
      }
      EXPECT_LE(outcome.DecidedMs, c.DecidedByMs);
      EXPECT_GE(outcome.DecidedMs, c.DecidedFromMs);
    }
  }
}

// Asked to decide now (the vehicle is saved, the window goes), the picker takes what is there by
// the same rule.
TEST(FramePickTest, DecidedNowWithTheFramesThereAre) {
  struct TCase {
    const char* Name;
    std::vector<int> FramesMs;   // captured this long from the moment
    TFramePickResult Result;
    std::int32_t OffsetMs;
  } cases[] = {
      {"the frame before, near, none after it", {-330, -230, -130, -30}, TFramePickResult::None, 0},
      {"the frame before, near, the next after it", {-330, -230, -130, -30, 70}, TFramePickResult::Take, -30},
      {"the frame of the moment itself, none after it", {-300, -200, -100, 0}, TFramePickResult::Take, 0},
      {"the frame before, a gap on", {-1245, -1145, -1045, -945}, TFramePickResult::None, 0},
      {"none", {}, TFramePickResult::None, 0},
      {"the frame after, near", {40, 140, 240}, TFramePickResult::Take, 40},
      {"the frame after, a gap before it", {-1500, -1400, -1300, 700, 800}, TFramePickResult::None, 0},
      {"the frame after, twice the spacing", {-1500, -1400, -1300, 200, 300}, TFramePickResult::Take, 200},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TFrameCandidate> frames;
    for (std::size_t k = 0; k < c.FramesMs.size(); ++k)
      frames.push_back({5000u + static_cast<std::uint32_t>(c.FramesMs[k]), static_cast<int>(k),
                        static_cast<std::uint32_t>(2 * k + 2)});
    const TFramePick pick = PickFrame(frames, 5000, 5000, ReachMs, WaitMs, false);
    EXPECT_EQ(pick.Result, c.Result);
    if (c.Result == TFramePickResult::Take) {
      EXPECT_EQ(pick.OffsetMs, c.OffsetMs);
    }
  }
}

// A reader that gets to a moment late has only the frames the server keeps around it, a quarter of
// a second apart, and the one in hand: further from the moment than a fast camera's spacing, yet
// the frames published between them (by their numbers) show the camera captured all across it;
// the nearest of them is then its photo. Where those numbers leave a space longer than twice the
// camera's spacing, the moment may be in a gap of the capture, and only a frame as near as that
// is its photo.
TEST(FramePickTest, TheFramesPublishedBetweenThoseAroundTheMomentShowWhetherItWasCaptured) {
  struct TFrame {
    int Ms;
    std::uint32_t Sequence;   // 2 more each frame published
    bool SeenOnly = false;    // seen in hand, its picture gone
  };
  // kept every `everyFrames` frames of a camera capturing every periodMs from fromMs up to toMs,
  // and the last one in hand
  const auto kept = [](int fromMs, int toMs, int periodMs, int everyFrames) {
    std::vector<TFrame> frames;
    std::uint32_t sequence = 2;
    int ms = fromMs;
    for (; ms <= toMs; ms += periodMs, sequence += 2)
      if ((ms - fromMs) % (periodMs * everyFrames) == 0) frames.push_back({ms, sequence});
    if (frames.back().Ms != ms - periodMs) frames.push_back({ms - periodMs, sequence - 2});
    return frames;
  };
  struct TCase {
    const char* Name;
    std::vector<TFrame> Frames;
    TFramePickResult Result;
    std::int32_t OffsetMs;
  } cases[] = {
      {"10 a second, kept 300 ms apart: one within twice the spacing", kept(-1450, 250, 100, 3),
       TFramePickResult::Take, 50},
      {"25 a second, kept 280 ms apart, the moment midway", kept(-1540, 300, 40, 7), TFramePickResult::Take, -140},
      {"25 a second, in hand 100 ms after, the one kept before 140 ms before", kept(-1540, 100, 40, 7),
       TFramePickResult::Take, 100},
      {"25 a second, kept 280 ms apart, the moment 100 ms after one", kept(-1500, 340, 40, 7), TFramePickResult::Take,
       -100},
      // no more than one frame's space beyond the frames published between: a frame left out
      {"a space of two spacings among the frames published between", {{-1500, 2}, {-1200, 8}, {-900, 14}, {-300, 26},
       {300, 36}}, TFramePickResult::Take, -300},
      {"a space just longer", {{-1500, 2}, {-1200, 8}, {-900, 14}, {-310, 26}, {300, 36}}, TFramePickResult::None, 0},
      // the server stood: frames published up to 650 ms before the moment, then none until after it
      {"a gap, the first frame after it 700 ms after", {{-1450, 2}, {-1150, 8}, {-850, 14}, {700, 20}},
       TFramePickResult::None, 0},
      {"a gap, the first frame after it 150 ms after", {{-1450, 2}, {-1150, 8}, {-850, 14}, {150, 20}},
       TFramePickResult::Take, 150},
      {"a gap, the last frame before it kept 150 ms before", {{-1350, 2}, {-1050, 8}, {-750, 14}, {-450, 20},
       {-150, 26}, {700, 28}}, TFramePickResult::None, 0},
      // the frame before, 60 ms before, held from before: the numbers show the camera captured on
      // (frames published between, none kept) or not (none published)
      {"held from before, captured on across the moment", {{-60, 2}, {1150, 50}, {1400, 60}, {1650, 70}},
       TFramePickResult::Take, -60},
      {"held from before, nothing published after it up to the kept ones", {{-60, 2}, {1150, 4}, {1400, 14},
       {1650, 24}}, TFramePickResult::None, 0},
      // the axle handled 5 s late (the scales server stood): the kept frames, 300 ms apart, all after
      // it; the frames seen in hand around it (their pictures gone) show the camera captured across
      // it, and the nearer kept frame is its photo; without them nothing shows it
      {"kept ones all after the moment, frames seen across it", {{-40, 100, true}, {60, 102, true}, {300, 106},
       {600, 112}, {900, 118}}, TFramePickResult::Take, 300},
      {"kept ones all after the moment, none seen across it", {{300, 106}, {600, 112}, {900, 118}},
       TFramePickResult::None, 0},
      {"kept ones all after the moment, frames seen before a gap", {{-240, 96, true}, {-140, 98, true}, {300, 100},
       {600, 106}, {900, 112}}, TFramePickResult::None, 0},
      // a frame held from before whose number is not known tells nothing of what came between
      {"the frame before of no known number", {{-1450, 2}, {-1150, 8}, {-850, 14}, {-250, 0}, {250, 32}},
       TFramePickResult::None, 0},
  };
  for (const std::uint32_t momentTick : {100000u, 0xFFFFFF80u}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (momentTick > 0x80000000u ? ", across the tick's wrap" : ""));
      std::vector<TFrameCandidate> frames;
      for (std::size_t k = 0; k < c.Frames.size(); ++k)
        frames.push_back({momentTick + static_cast<std::uint32_t>(c.Frames[k].Ms), static_cast<int>(k),
                          c.Frames[k].Sequence, c.Frames[k].SeenOnly});
      for (const bool moreMayCome : {true, false}) {
        const TFramePick pick = PickFrame(frames, momentTick, momentTick + 3000, ReachMs, WaitMs, moreMayCome);
        EXPECT_EQ(pick.Result, c.Result);
        if (c.Result == TFramePickResult::Take) {
          EXPECT_EQ(pick.OffsetMs, c.OffsetMs);
        }
      }
    }
  }
}

// The frames a reader has are not all the camera gave: kept ones a few frames apart, one in hand,
// one held from before whose number is not known.
TEST(FramePickTest, TheUsualSpacingIsPerFramePublishedAwayFromTheMoment) {
  struct TFrame {
    int Ms;
    std::uint32_t Sequence;
  };
  struct TCase {
    const char* Name;
    std::vector<TFrame> Frames;
    std::uint32_t SpacingMs;
  } cases[] = {
      {"none", {}, 0},
      {"one frame", {{-100, 2}}, 0},
      {"only the pair across the moment", {{-100, 2}, {9000, 4}}, 0},
      {"numbers not known", {{-300, 0}, {-200, 0}, {-100, 0}}, 0},
      {"kept frames three apart, a gap across the moment", {{-1245, 2}, {-945, 8}, {9055, 10}, {9355, 16}}, 100},
      {"a gap across the moment, two frames before it", {{-300, 2}, {-200, 4}, {700, 6}}, 100},
      {"a gap across the moment, two frames after it", {{-300, 2}, {700, 4}, {800, 6}}, 100},
      {"the same frame in hand and kept", {{-200, 2}, {-100, 4}, {-100, 4}, {0, 6}}, 100},
      {"a frame of unknown number left out", {{-300, 2}, {-250, 0}, {-100, 6}}, 100},
      {"the median of unequal spaces", {{-1000, 2}, {-900, 4}, {-500, 6}, {-400, 8}, {100, 10}, {350, 12}, {450, 14}},
       100},
      {"any order", {{-400, 8}, {-1000, 2}, {-500, 6}, {-900, 4}}, 100},
      {"across the number's wrap", {{-300, 0xFFFFFFFCu}, {-200, 0xFFFFFFFEu}, {-100, 0}, {0, 2}}, 100},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TFrameCandidate> frames;
    for (const TFrame& f : c.Frames) frames.push_back({7000u + static_cast<std::uint32_t>(f.Ms), 0, f.Sequence});
    EXPECT_EQ(UsualSpacingMs(frames, 7000), c.SpacingMs);
  }
}

}  // namespace
