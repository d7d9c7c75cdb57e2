#include "scales_server/AxleClock.h"

namespace pelo {

void TAxleClock::Reset() {
  FChained = false;
  FBridging = false;
  FGapSeen = false;
}

void TAxleClock::Polled(uint32_t gapMs) {
  if (gapMs > ToleranceMs()) FGapSeen = true;
}

uint32_t TAxleClock::AxleTick(uint32_t readTick, uint32_t t1) {
  const bool afterGap = FGapSeen;
  FGapSeen = false;
  // No axle before it, T1 at its limit (the hardware counted no further), or a gap after which T1
  // may have wrapped: the chain starts again at the read time.
  if (!FChained || t1 >= 0xFFFF || readTick - FLastTick >= ChainLimitMs) {
    FChained = true;
    FBridging = false;
    FLastTick = readTick;
    return readTick;
  }
  const uint32_t chained = FLastTick + t1;
  const int32_t lateMs = static_cast<int32_t>(readTick - chained);
  if (lateMs > static_cast<int32_t>(ToleranceMs()) && (FBridging || afterGap)) {
    if (!FBridging && StallBridged) StallBridged(static_cast<uint32_t>(lateMs));
    FBridging = true;
    FLastTick = chained;
    return chained;
  }
  // Read in time: the chain's time when the read came later (this read waited longer than the one
  // the chain runs from), else the read's (the axle the chain started from was itself read late).
  // A slow read beyond the tolerance without a gap in the polls keeps its own time.
  FBridging = false;
  FLastTick = lateMs > 0 && lateMs <= static_cast<int32_t>(ToleranceMs()) ? chained : readTick;
  return FLastTick;
}

uint32_t TAxleClock::EventTick(uint32_t readTick) const {
  const bool late = FBridging || FGapSeen;
  return late && FChained ? FLastTick : readTick;
}

}  // namespace pelo
