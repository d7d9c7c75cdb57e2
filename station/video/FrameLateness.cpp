// How late a camera's frames come (see the header). The deque keeps only frames that may still be
// the latest of the window: one published before a later one that came at least as late never is.
#include "station/video/FrameLateness.h"

#include <algorithm>

namespace {

std::int32_t Since(std::uint32_t tick, std::uint32_t from) { return static_cast<std::int32_t>(tick - from); }

}  // namespace

void TFrameLateness::Note(std::uint32_t captureTick, std::uint32_t publishedTick) {
  // a frame stamped after its own notice (a stamp ahead of this clock) came on time
  const std::uint32_t lateMs = static_cast<std::uint32_t>(std::max(Since(publishedTick, captureTick), 0));
  while (!FFrames.empty() && FFrames.back().LateMs <= lateMs) FFrames.pop_back();
  FFrames.push_back({publishedTick, lateMs});
  const auto window = static_cast<std::int32_t>(WindowMs);
  while (FFrames.size() > MaxFrames || Since(publishedTick, FFrames.front().PublishedTick) > window) FFrames.pop_front();
}

std::uint32_t TFrameLateness::LateMs(std::uint32_t nowTick, std::uint32_t capMs) const {
  for (const TFrame& f : FFrames)
    if (Since(nowTick, f.PublishedTick) <= static_cast<std::int32_t>(WindowMs)) return std::min(f.LateMs, capMs);
  return 0;
}
