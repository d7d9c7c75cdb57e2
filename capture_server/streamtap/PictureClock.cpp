#include "capture_server/streamtap/PictureClock.h"

#include <algorithm>

namespace {

constexpr std::size_t MaxDelays = 4096;  // the window of a stream of many small packets

}  // namespace

void TPictureClock::Packet(std::int64_t number, std::int64_t cameUs, std::optional<std::int64_t> ptsUs,
                           std::optional<std::int64_t> dtsUs) {
  TEntry& entry = FEntries[static_cast<std::size_t>(number % static_cast<std::int64_t>(Remembered))];
  entry = {number, cameUs, ptsUs, FStretch, 0};
  if (!ptsUs) return;
  const std::optional<std::int64_t> decodeUs = dtsUs ? dtsUs : ptsUs;
  if (FLastDtsUs) {
    const std::int64_t stepUs = *decodeUs - *FLastDtsUs;
    // a presentation time alone may step back by the pictures shown before it: only a long step
    // back is a jump then
    const std::int64_t backUs = dtsUs ? 0 : JumpUs;
    if (stepUs < -backUs || stepUs > cameUs - FLastCameUs + JumpUs) {
      ++FStretch;
      FDelays.clear();
    }
  }
  FLastDtsUs = decodeUs;
  FLastCameUs = cameUs;
  const std::int64_t delayUs = cameUs - *ptsUs;
  while (!FDelays.empty() && FDelays.back().DelayUs >= delayUs) FDelays.pop_back();
  FDelays.push_back({cameUs, delayUs});
  while (FDelays.size() > 1 && (FDelays.front().CameUs < cameUs - WindowUs || FDelays.size() > MaxDelays))
    FDelays.pop_front();
  entry.Stretch = FStretch;
  entry.DelayUs = FDelays.front().DelayUs;
}

std::optional<std::int64_t> TPictureClock::Picture(std::int64_t number) {
  if (number < 0) return std::nullopt;
  const TEntry& entry = FEntries[static_cast<std::size_t>(number % static_cast<std::int64_t>(Remembered))];
  if (entry.Number != number) return std::nullopt;
  std::int64_t us = entry.CameUs;
  if (entry.PtsUs) {
    const std::int64_t delayUs = entry.Stretch == FStretch && !FDelays.empty() ? FDelays.front().DelayUs : entry.DelayUs;
    us = std::min(*entry.PtsUs + delayUs, entry.CameUs);
  }
  FLastUs = std::max(FLastUs, us);
  return FLastUs;
}
