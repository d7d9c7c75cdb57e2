// The frame of a moment (see the header).
#include "station/video/FramePick.h"

#include <cstdlib>

namespace {

std::int32_t Since(std::uint32_t tick, std::uint32_t from) { return static_cast<std::int32_t>(tick - from); }

}  // namespace

TFramePick PickFrame(const std::vector<TFrameCandidate>& frames, std::uint32_t momentTick, std::uint32_t nowTick,
                     std::uint32_t reachMs, std::uint32_t lateMs, bool moreMayCome) {
  const TFrameCandidate* before = nullptr;   // the last captured at or before the moment
  const TFrameCandidate* after = nullptr;    // the first captured after it
  for (const TFrameCandidate& f : frames) {
    const std::int32_t offset = Since(f.CaptureTick, momentTick);
    if (offset <= 0) {
      if (!before || offset > Since(before->CaptureTick, momentTick)) before = &f;
    } else if (!after || offset < Since(after->CaptureTick, momentTick)) {
      after = &f;
    }
  }
  const auto take = [&](const TFrameCandidate* f) {
    const std::int32_t offset = Since(f->CaptureTick, momentTick);
    if (static_cast<std::uint32_t>(std::abs(offset)) > reachMs) return TFramePick{TFramePickResult::None, -1, 0};
    return TFramePick{TFramePickResult::Take, f->Index, offset};
  };
  const std::int32_t beforeMs = before ? -Since(before->CaptureTick, momentTick) : 0;
  if (after) {
    if (before && beforeMs <= Since(after->CaptureTick, momentTick)) return take(before);
    return take(after);
  }
  // a frame captured d after the moment comes by d + lateMs after it
  const std::int32_t elapsed = Since(nowTick, momentTick) - static_cast<std::int32_t>(lateMs);
  const bool nothingNearerCanCome = !moreMayCome || (before && elapsed >= beforeMs) ||
                                    elapsed >= static_cast<std::int32_t>(reachMs);
  if (!nothingNearerCanCome) return {};
  if (!before) return {TFramePickResult::None, -1, 0};
  return take(before);
}
