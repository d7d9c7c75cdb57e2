// The window's stands and the reckoning of a photo's lateness (see the header).
#include "station/video/PhotoLateness.h"

#include <algorithm>

namespace {

std::int32_t Since(std::uint32_t tick, std::uint32_t from) { return static_cast<std::int32_t>(tick - from); }

}  // namespace

void TStandLog::Note(std::uint32_t fromTick, std::uint32_t toTick) {
  if (Since(toTick, fromTick) <= 0) return;
  FStands.push_back({fromTick, toTick});
  // a message handled late may tell of a stand that began before the last one noted
  std::sort(FStands.begin(), FStands.end(),
            [](const TStand& a, const TStand& b) { return Since(a.FromTick, b.FromTick) < 0; });
  std::deque<TStand> merged;
  for (const TStand& s : FStands) {
    if (!merged.empty() && Since(s.FromTick, merged.back().ToTick) <= 0) {
      if (Since(s.ToTick, merged.back().ToTick) > 0) merged.back().ToTick = s.ToTick;
    } else {
      merged.push_back(s);
    }
  }
  const std::uint32_t newest = merged.back().ToTick;
  while (merged.size() > MaxStands || Since(newest, merged.front().ToTick) > static_cast<std::int32_t>(KeptForMs))
    merged.pop_front();
  FStands = std::move(merged);
}

std::uint32_t TStandLog::StoodMs(std::uint32_t fromTick, std::uint32_t toTick) const {
  const std::int32_t length = Since(toTick, fromTick);
  std::int64_t stood = 0;
  for (const TStand& s : FStands) {
    const std::int32_t a = std::max(Since(s.FromTick, fromTick), 0);
    const std::int32_t b = std::min(Since(s.ToTick, fromTick), length);
    if (b > a) stood += b - a;
  }
  return static_cast<std::uint32_t>(stood);
}

TLateness WhyNotKept(std::uint32_t axleTick, std::uint32_t arrivedTick, std::uint32_t decidedTick,
                     std::uint32_t missedByMs, const TStandLog& stands) {
  TLateness late;
  late.ProgramMs = stands.StoodMs(axleTick, decidedTick);
  // While the program stood, its queue filled and the scales server had to hold the axle: that
  // part of the axle's way is the program's.
  const std::int32_t wayMs = std::max(Since(arrivedTick, axleTick), 0);
  late.ScalesMs = static_cast<std::uint32_t>(
      std::max<std::int64_t>(std::int64_t{wayMs} - stands.StoodMs(axleTick, arrivedTick), 0));
  const bool programAlone = late.ProgramMs >= missedByMs && late.ScalesMs < missedByMs;
  const bool scalesAlone = late.ScalesMs >= missedByMs && late.ProgramMs < missedByMs;
  late.Cause = programAlone ? TLateCause::Program : scalesAlone ? TLateCause::ScalesServer : TLateCause::NotSingledOut;
  return late;
}
