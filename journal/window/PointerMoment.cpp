// When the operator last used the pointer (see the header). Stamps and ticks are 32-bit
// milliseconds that wrap: every comparison is of differences, so a wrap of either changes nothing.
#include "journal/window/PointerMoment.h"

namespace {

// a comes before b on a wrapping 32-bit count
bool Smaller(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

}  // namespace

void TPointerMoment::Note(std::uint64_t stampMs, std::uint32_t handledTick) {
  if (stampMs == 0) return;  // an event nobody stamped says nothing of when it happened
  const auto stamp = static_cast<std::uint32_t>(stampMs);
  const std::uint32_t gap = handledTick - stamp;
  if (!FNoted) {
    FNoted = true;
    FSpanStart = handledTick;
    FSpanGap = gap;
  } else if (handledTick - FSpanStart >= GapSpanMs) {
    FHasEarlierSpan = true;
    FEarlierGap = FSpanGap;
    FSpanStart = handledTick;
    FSpanGap = gap;
  } else if (Smaller(gap, FSpanGap)) {
    FSpanGap = gap;
  }
  FLastStamp = stamp;
}

std::uint32_t TPointerMoment::Gap() const {
  return FHasEarlierSpan && Smaller(FEarlierGap, FSpanGap) ? FEarlierGap : FSpanGap;
}

bool TPointerMoment::Within(std::uint32_t nowTick, std::uint32_t withinMs) const {
  if (!FNoted) return false;
  const std::uint32_t age = nowTick - (FLastStamp + Gap());
  // A stamp that maps past the present (a stamp from a clock that jumped) is not believed recent.
  return static_cast<std::int32_t>(age) >= 0 && age <= withinMs;
}
