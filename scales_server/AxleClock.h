// Axle times from the scales' own clock. The weighing thread reads each event when it polls
// the line; after a stall (the thread, the process or the whole machine held) the waiting events
// are read late and one right after another. The scales give with every axle T1, the ms since the
// axle before it left the platform, so the time between two axles is known whatever the computer
// did meanwhile: an axle read later than that chain allows takes its time from the chain, counted
// from the last axle read in time. A stretch of such axles begins only where the line went
// unpolled for a while (a read that is merely slow, or a chain that runs ahead, keeps the read time).
// An axle read in time (within MaxReadLatenessMs of the chain) takes the earlier of the two: each
// is late by a read of its own (this axle's, or the one the chain runs from), and the earlier is
// nearer when the axle left the platform; the axles' times then keep the scales' own spacing, and
// a time stored to the second does not move with the computer's load.
//
// no chain --axle--> chained --axle read in time--> chained (the earlier of read and chain time)
//   chained --axle read late after a gap in the polls--> bridging (chain time) [the stall is reported]
//   bridging --axle read late--> bridging --axle read in time--> chained
//   any --Reset (a connection or a regime begins), T1 at its 16-bit limit, a gap near its wrap--> no chain
#pragma once

#include <cstdint>
#include <functional>

namespace pelo {

class TAxleClock {
public:
  // An axle read this much later than the chain says, beyond the pause between polls, is read
  // late (the exchange of a poll and the line's own delay stay well below it).
  static constexpr uint32_t MaxReadLatenessMs = 100;
  // T1 is 16 bits: a gap this close to its wrap (about 65 s) may have wrapped.
  static constexpr uint32_t ChainLimitMs = 65535 - 1000;

  // The pause the weighing thread makes between polls (its Sleep setting).
  uint32_t PollPauseMs = 0;
  // Called as a stretch of late axles begins, with the first one's lateness (ms): the first
  // axle read after a stall waited longest.
  std::function<void(uint32_t lateMs)> StallBridged;

  // Forgets the chain.
  void Reset();
  // The line went unattended for gapMs: between a poll and the one before it, or while a reply
  // was on its way.
  void Polled(uint32_t gapMs);
  // The time of a dynamic axle read at readTick (ms ticks) whose T1 the scales gave.
  uint32_t AxleTick(uint32_t readTick, uint32_t t1);
  // The time of another event of the scales (the end of a vehicle) read at readTick: one read
  // late gets the earliest time it can have had, the last axle's, so it never comes after the
  // axles read behind it.
  uint32_t EventTick(uint32_t readTick) const;
  bool Bridging() const { return FBridging; }

private:
  uint32_t ToleranceMs() const { return MaxReadLatenessMs + PollPauseMs; }

  bool FChained = false;
  bool FBridging = false;
  bool FGapSeen = false;    // the line went unpolled for a while since the last axle
  uint32_t FLastTick = 0;   // the last axle's time
};

}  // namespace pelo
