// Why a photo came too late for the frames of its moment, from what the video window itself saw:
// its own stands (a message that waited in its queue, a timer that came late: the window thread
// or the whole program stood), when the axle's message reached the program, and how far back the
// capture server's kept frames reached when the photo was decided. A cause is named only when the
// evidence singles it out. Times are ticks of the monotonic clock in ms (wrap-safe differences).
#pragma once

#include <cstdint>
#include <deque>

// The stretches in which the window did not run, as its own clock saw them afterwards.
class TStandLog {
 public:
  static constexpr std::size_t MaxStands = 32;
  static constexpr std::uint32_t KeptForMs = 120000;   // older stands explain no photo still waiting

  // The window did not run from fromTick to toTick (merged with the stands it overlaps).
  void Note(std::uint32_t fromTick, std::uint32_t toTick);
  // How long the window stood between fromTick and toTick.
  std::uint32_t StoodMs(std::uint32_t fromTick, std::uint32_t toTick) const;
  std::size_t Size() const { return FStands.size(); }

 private:
  struct TStand {
    std::uint32_t FromTick;
    std::uint32_t ToTick;
  };
  std::deque<TStand> FStands;   // oldest first, none overlapping
};

enum class TLateCause {
  Program,        // without this program's own stands the frames would still have been kept
  ScalesServer,   // without the axle's late coming from the scales server they would have been
  NotSingledOut,  // neither alone: both together, or a delay nobody's evidence explains
};

struct TLateness {
  TLateCause Cause = TLateCause::NotSingledOut;
  std::uint32_t ProgramMs = 0;   // the program stood this long between the axle and the decision
  std::uint32_t ScalesMs = 0;    // the axle came this much later than the program's stands explain
};

// The axle at axleTick reached the program at arrivedTick; the photo was decided at decidedTick,
// when the oldest frame the capture server still kept was captured missedByMs after the moment
// whose frame was wanted (so a decision that much earlier would have found it).
TLateness WhyNotKept(std::uint32_t axleTick, std::uint32_t arrivedTick, std::uint32_t decidedTick,
                     std::uint32_t missedByMs, const TStandLog& stands);
