// When the operator last used the pointer, on the program's tick, taken from each input event's
// own time stamp rather than from when the program got round to it: an event the program handled
// late (it was busy saving a vehicle) still counts from when it happened.
#pragma once

#include <cstdint>

class TPointerMoment {
 public:
  // An event the window system stamped `stampMs` (its own clock), handled at the program's tick.
  void Note(std::uint64_t stampMs, std::uint32_t handledTick);
  // The last noted event happened no more than `withinMs` before `nowTick`.
  bool Within(std::uint32_t nowTick, std::uint32_t withinMs) const;

 private:
  // The window system's clock is not the program's (the X server counts its own milliseconds):
  // a stamp becomes a tick by the smallest gap seen between a stamp and the tick it was handled
  // at, the gap of an event handled at once. The smallest of this span and the one before is
  // used, so that a clock that changed pace or was set anew is followed within two spans.
  static constexpr std::uint32_t GapSpanMs = 60000;
  // A stamp that maps more than this past its own handling by the gap so far is from the future:
  // believed only once a later event of the span bears it out (the clock was set forward); until
  // then the event counts from when it was handled, and the gap stays, so one odd stamp holds nothing.
  static constexpr std::uint32_t AheadMs = 1000;
  std::uint32_t Gap() const;
  bool Believed(std::uint32_t gap) const;

  bool FNoted = false;
  std::uint32_t FLastMoment = 0;    // of the last event, on the program's tick
  std::uint32_t FSpanStart = 0;     // the tick at which this span began
  std::uint32_t FSpanGap = 0;       // the smallest gap (tick - stamp, 32 bits) of this span
  bool FHasEarlierSpan = false;
  std::uint32_t FEarlierGap = 0;    // of the span before
  bool FHasAhead = false;
  std::uint32_t FAheadGap = 0;      // of the last event, when its stamp was from the future
};
