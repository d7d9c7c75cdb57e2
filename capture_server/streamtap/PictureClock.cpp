#include "capture_server/streamtap/PictureClock.h"

// Trust: trusted -> not trusted [Judge: the least delay of the last StretchUs over that of the
// window by more than two frame intervals; CheckShowingOrder: a picture's time more than two frame
// intervals behind the one shown before it] -> trusted [Judge: the least delays within one frame
// interval of each other for a whole WindowUs]. A new stretch keeps the verdict and starts the
// count of keeping pace afresh.

#include <algorithm>
#include <cmath>
#include <utility>

void TPictureClock::Packet(std::int64_t number, std::int64_t cameUs, std::optional<std::int64_t> ptsUs) {
  TEntry& entry = EntryOf(number);
  entry = {number, cameUs, ptsUs, FStretch, 0};
  if (!ptsUs) return;
  if (FLastPtsUs) {
    // a presentation time goes back by the pictures shown before it (B pictures): only a long
    // step back is a jump
    const std::int64_t stepUs = *ptsUs - *FLastPtsUs;
    if (stepUs < -JumpUs || stepUs > cameUs - FLastCameUs + JumpUs) StartStretch();
  }
  FLastPtsUs = ptsUs;
  FLastCameUs = cameUs;
  FArrivals.push_back(cameUs);
  while (FArrivals.size() > 1 && (FArrivals.front() < cameUs - WindowUs || FArrivals.size() > MaxPackets))
    FArrivals.pop_front();
  const std::int64_t delayUs = cameUs - *ptsUs;
  while (!FDelays.empty() && FDelays.back().DelayUs >= delayUs) FDelays.pop_back();
  FDelays.push_back({cameUs, delayUs});
  while (FDelays.size() > 1 && (FDelays.front().CameUs < cameUs - WindowUs || FDelays.size() > MaxPackets))
    FDelays.pop_front();
  entry.Stretch = FStretch;
  entry.DelayUs = FDelays.front().DelayUs;
  Judge(cameUs);
}

void TPictureClock::StartStretch() {
  ++FStretch;
  FDelays.clear();
  FSoundSinceUs.reset();
}

std::int64_t TPictureClock::IntervalUs() const {
  if (FArrivals.size() < 2) return MinIntervalUs;
  const auto spanUs = FArrivals.back() - FArrivals.front();
  return std::max(MinIntervalUs, spanUs / static_cast<std::int64_t>(FArrivals.size() - 1));
}

// The least delay of the packets of the last StretchUs against the least of the window (the first
// of the last StretchUs in the rising deque is the least of them): a clock that keeps pace leaves
// some recent packet as early as the best of the window, one that stands still or runs slow leaves
// every recent packet later.
void TPictureClock::Judge(std::int64_t cameUs) {
  const auto recent = std::lower_bound(FDelays.begin(), FDelays.end(), cameUs - StretchUs,
                                       [](const TDelay& d, std::int64_t us) { return d.CameUs < us; });
  const TDelay& least = FDelays.front();
  const std::int64_t growthUs = recent->DelayUs - least.DelayUs;  // the newest packet is among the recent
  const std::int64_t intervalUs = IntervalUs();
  if (FTrusted) {
    if (growthUs <= 2 * intervalUs) return;
    // growth > 0: the recent least came after the window's least
    const double rate = 1.0 - static_cast<double>(growthUs) / static_cast<double>(recent->CameUs - least.CameUs);
    const auto perMille = static_cast<std::int64_t>(std::lround(std::max(rate, 0.0) * 1000.0));
    Distrust(perMille < 5 ? TClockVerdict{TClockDoubt::StandsStill, 0} : TClockVerdict{TClockDoubt::RunsSlow, perMille});
    return;
  }
  if (growthUs > intervalUs) {
    FSoundSinceUs.reset();
  } else if (!FSoundSinceUs) {
    FSoundSinceUs = cameUs;
  } else if (cameUs - *FSoundSinceUs >= WindowUs) {
    FTrusted = true;
    FChange = TClockVerdict{};
  }
}

// Pictures are shown in the order they were taken: one whose time is behind the one shown before it
// (of the same stretch) by more than two frame intervals has a clock that was set back.
void TPictureClock::CheckShowingOrder(const TEntry& entry) {
  if (FShown && FShown->Stretch == entry.Stretch) {
    const std::int64_t intervalUs = IntervalUs();
    const std::int64_t backUs = FShown->PtsUs - *entry.PtsUs;
    if (backUs > 2 * intervalUs) {
      if (FTrusted) Distrust({TClockDoubt::SteppedBack, std::min(backUs + intervalUs, MaxClockStepUs)});
      else FSoundSinceUs.reset();
    }
  }
  FShown = TShown{entry.Stretch, *entry.PtsUs};
}

void TPictureClock::Distrust(const TClockVerdict& why) {
  FTrusted = false;
  FSoundSinceUs.reset();
  FChange = why;
}

std::optional<TClockVerdict> TPictureClock::TakeChange() { return std::exchange(FChange, std::nullopt); }

std::optional<std::int64_t> TPictureClock::Picture(std::int64_t number) {
  if (number < 0) return std::nullopt;
  const TEntry& entry = EntryOf(number);
  if (entry.Number != number) return std::nullopt;
  std::int64_t us = entry.CameUs;
  if (entry.PtsUs) {
    CheckShowingOrder(entry);
    if (FTrusted) {
      const std::int64_t delayUs = entry.Stretch == FStretch && !FDelays.empty() ? FDelays.front().DelayUs : entry.DelayUs;
      us = std::min(*entry.PtsUs + delayUs, entry.CameUs);
    }
  }
  FLastUs = std::max(FLastUs, us);
  return FLastUs;
}
