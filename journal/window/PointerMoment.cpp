// When the operator last used the pointer (see the header). Stamps and ticks are 32-bit
// milliseconds that wrap: every comparison is of differences, so a wrap of either changes nothing.
// An event's moment is never after its handling: the gap is never larger than its own.
#include "journal/window/PointerMoment.h"

namespace {

// a comes before b on a wrapping 32-bit count
bool Smaller(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

// a and b lie within `reach` of each other
bool Near(std::uint32_t a, std::uint32_t b, std::uint32_t reach) { return !Smaller(a + reach, b) && !Smaller(b + reach, a); }

}  // namespace

bool TPointerMoment::Believed(std::uint32_t gap) const {
  if (!FNoted || !Smaller(gap + AheadMs, Gap())) return true;
  return FHasAhead && Near(gap, FAheadGap, AheadMs);  // a second stamp as far ahead: the clock was set forward
}

void TPointerMoment::Note(std::uint64_t stampMs, std::uint32_t handledTick) {
  if (stampMs == 0) return;  // an event nobody stamped says nothing of when it happened
  const auto stamp = static_cast<std::uint32_t>(stampMs);
  const std::uint32_t gap = handledTick - stamp;
  if (!Believed(gap)) {
    FHasAhead = true;
    FAheadGap = gap;
    FLastMoment = handledTick;
    return;
  }
  if (FHasAhead && Near(gap, FAheadGap, AheadMs)) FHasAhead = false;  // borne out
  if (!FNoted) {
    FNoted = true;
    FSpanStart = handledTick;
    FSpanGap = gap;
  } else if (handledTick - FSpanStart >= GapSpanMs) {
    FHasEarlierSpan = true;
    FHasAhead = false;  // an odd stamp is borne out within its span, or forgotten
    FEarlierGap = FSpanGap;
    FSpanStart = handledTick;
    FSpanGap = gap;
  } else if (Smaller(gap, FSpanGap)) {
    FSpanGap = gap;
  }
  FLastMoment = stamp + Gap();
}

std::uint32_t TPointerMoment::Gap() const {
  return FHasEarlierSpan && Smaller(FEarlierGap, FSpanGap) ? FEarlierGap : FSpanGap;
}

bool TPointerMoment::Within(std::uint32_t nowTick, std::uint32_t withinMs) const {
  if (!FNoted) return false;
  const std::uint32_t age = nowTick - FLastMoment;
  return static_cast<std::int32_t>(age) >= 0 && age <= withinMs;
}
