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
  std::uint32_t Gap() const;

  bool FNoted = false;
  std::uint32_t FLastStamp = 0;     // of the last event, the window system's milliseconds (32 bits)
  std::uint32_t FSpanStart = 0;     // the tick at which this span began
  std::uint32_t FSpanGap = 0;       // the smallest gap (tick - stamp, 32 bits) of this span
  bool FHasEarlierSpan = false;
  std::uint32_t FEarlierGap = 0;    // of the span before
};
