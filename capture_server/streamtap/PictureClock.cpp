#include "capture_server/streamtap/PictureClock.h"

// Trust: trusted -> not trusted [Judge: the least pace of the stretch (StretchFromUs) over that of
// the window by more than two frame intervals; CheckShowingOrder: a picture's time more than two frame
// intervals behind the one shown before it] -> trusted [Judge: the least paces within one frame
// interval of each other for a whole WindowUs, all since it was found not trusted]. A new stretch
// keeps the verdict and starts the count of keeping pace afresh, and its lag [Follow, Frontier] and
// placing [Place] from nothing.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

void TPictureClock::Packet(std::int64_t number, std::int64_t cameUs, std::optional<std::int64_t> ptsUs,
                           std::optional<std::int64_t> originUs) {
  TEntry& entry = EntryOf(number);
  entry = {number, cameUs, ptsUs, FStretch, 0, 0};
  if (!ptsUs) return;
  if (FLastPtsUs) {
    // a B picture's time is behind the furthest but never behind the picture before it, however
    // long the run: only a step back beyond that, or on from the furthest faster than the data
    // came, is a jump
    const std::int64_t furthestUs = FFurthestPtsUs.value_or(*FLastPtsUs);
    const std::int64_t behindUs = FBeforeFurthestPtsUs.value_or(furthestUs);
    const std::int64_t sinceUs = cameUs - (FFurthestPtsUs ? FFurthestCameUs : FLastCameUs);
    // (an encoder that holds a key picture for a run of B pictures sends the P picture after it
    // that run ahead of it: a step on is a jump only beyond the runs the stream showed, and a
    // stretch's first step on never is)
    const bool ahead = FMovedOnCameUs.size() >= 2 && *ptsUs - furthestUs > sinceUs + JumpUs + FReorderUs;
    if (*ptsUs < behindUs - JumpUs || ahead) StartStretch();
    else if (FFurthestPtsUs && *ptsUs < *FFurthestPtsUs) FReorderUs = std::max(FReorderUs, *FFurthestPtsUs - *ptsUs);
  }
  const bool burst = !FLastPtsUs || cameUs - FLastCameUs > IntervalUs() / 2;
  if (FLastPtsUs) FQuietUs = std::max(FQuietUs, cameUs - FLastCameUs);
  FLastPtsUs = ptsUs;
  FLastCameUs = cameUs;
  FArrivals.push_back({cameUs, burst});
  FBursts += burst ? 1 : 0;
  if (burst) FSilenceUs = 0;   // what a silence held back has all come
  while (FArrivals.size() > 1 && (FArrivals.front().CameUs < cameUs - WindowUs || FArrivals.size() > MaxPackets)) {
    FBursts -= FArrivals.front().Burst ? 1 : 0;
    FArrivals.pop_front();
  }
  const std::int64_t delayUs = cameUs - *ptsUs;
  while (!FDelays.empty() && FDelays.back().DelayUs >= delayUs) FDelays.pop_back();
  FDelays.push_back({cameUs, delayUs});
  const std::int64_t windowFromUs = std::min(cameUs - WindowUs, 2 * StretchFromUs(cameUs) - cameUs);
  while (FDelays.size() > 1 && (FDelays.front().CameUs < windowFromUs || FDelays.size() > MaxPackets))
    FDelays.pop_front();
  if (originUs && (!FOriginUs || FOriginStretch == FStretch)) {
    FOriginUs = originUs;
    FOriginStretch = FStretch;
  }
  JudgeOwnTimes(cameUs);
  entry.Stretch = FStretch;
  Frontier(cameUs, *ptsUs);
  Follow(cameUs, *ptsUs, delayUs - FDelays.front().DelayUs);
  while (FPaces.size() > 1 && (FPaces.front().CameUs < windowFromUs || FPaces.size() > MaxPackets)) FPaces.pop_front();
  Place(cameUs);
  entry.DelayUs = OwnPlacing();
  entry.LagUs = LagUs();
  Judge(cameUs);
}

// The least delay of the window, or the one carried on from before it: moved on by as much as the
// least pace of the stretch rose since it came (a clock found not trusted is placed afresh).
void TPictureClock::Place(std::int64_t cameUs) {
  const auto recent = std::lower_bound(FPaces.begin(), FPaces.end(), StretchFromUs(cameUs),
                                       [](const TDelay& d, std::int64_t us) { return d.CameUs < us; });
  const std::optional<std::int64_t> paceUs = recent != FPaces.end() ? std::optional(recent->DelayUs) : std::nullopt;
  FDelays.back().PaceUs = paceUs;
  const TDelay& least = FDelays.front();
  FPlacingUs = least.DelayUs;
  if (!paceUs) return;
  const auto carried = [&](const TDelay& d) { return d.DelayUs + std::max<std::int64_t>(*paceUs - *d.PaceUs, 0); };
  if (least.PaceUs && (!FPlace || carried(least) <= carried(*FPlace))) FPlace = least;
  if (FPlace) FPlacingUs = std::min(FPlacingUs, carried(*FPlace));
}

void TPictureClock::StartStretch() {
  ++FStretch;
  FDelays.clear();
  FPaces.clear();
  FPaceUs.reset();
  FFrontierPtsUs.reset();
  FAhead.clear();
  FPaceLagUs = 0;
  FPlace.reset();
  FSoundSinceUs.reset();
  FFurthestPtsUs.reset();
  FBeforeFurthestPtsUs.reset();
  FMovedOnCameUs.clear();
  FLagUs = FSilenceUs = FQuietUs = 0;
}

// Only a packet whose time is at or beyond the furthest of the stretch tells the lag (a B picture's
// is behind it). A gap of the packets between two such (B pictures keep coming between the P
// pictures of a paced stream) longer than twice the usual one between bursts of packets is most
// likely a silence of the network (a hold, after which the held packets come at once and move the
// time on without a gap): beyond the usual gap it is not counted against the camera until the
// held packets have all come (the next burst), by when those of a clock that keeps pace have
// moved its time on by as much.
void TPictureClock::Follow(std::int64_t cameUs, std::int64_t ptsUs, std::int64_t excessUs) {
  if (FFurthestPtsUs && ptsUs < *FFurthestPtsUs) return;
  if (FFurthestPtsUs) {
    const std::int64_t gapUs = cameUs - FFurthestCameUs, usualUs = UsualGapUs();
    if (FQuietUs > 2 * usualUs) FSilenceUs += FQuietUs - usualUs;
    FLagUs = std::clamp<std::int64_t>(FLagUs + gapUs - (ptsUs - *FFurthestPtsUs), 0, excessUs);
  }
  if (FFurthestPtsUs && ptsUs > *FFurthestPtsUs) FBeforeFurthestPtsUs = FFurthestPtsUs;
  FFurthestPtsUs = ptsUs;
  FFurthestCameUs = cameUs;
  FQuietUs = 0;
  FMovedOnCameUs.push_back(cameUs);
  if (FMovedOnCameUs.size() > MovedOnPerStretch) FMovedOnCameUs.pop_front();
}

// Every picture up to the frontier has come: the times beyond it that came join it while they are
// a frame interval apart, and the pictures shown before the furthest have all come once a packet
// at or beyond it comes (the P picture after a run, whatever the order of the run's B pictures).
// The pace is how long after the frontier's time the packet came; the lag it tells grows and
// shrinks with it, never more than the packet waited beyond the least delay of the window.
void TPictureClock::Frontier(std::int64_t cameUs, std::int64_t ptsUs) {
  if (FFrontierPtsUs) {
    const std::int64_t stepUs = std::abs(ptsUs - FLastStepPtsUs);
    if (stepUs > 0) FSteps.push_back(stepUs);
    if (FSteps.size() > Remembered) FSteps.pop_front();
  }
  FLastStepPtsUs = ptsUs;
  if (!FFrontierPtsUs) {
    FFrontierPtsUs = ptsUs;
  } else {
    // the pictures shown before the furthest have all come once the next one beyond it comes
    if (FFurthestPtsUs && ptsUs >= *FFurthestPtsUs) FFrontierPtsUs = std::max(*FFrontierPtsUs, *FFurthestPtsUs);
    if (ptsUs > *FFrontierPtsUs) FAhead.insert(std::upper_bound(FAhead.begin(), FAhead.end(), ptsUs), ptsUs);
    if (FAhead.size() > Remembered) FAhead.erase(FAhead.begin());
    // the stream's frame interval on its own clock: the least step of its times, once some B
    // pictures have shown it where the stream has them (the first steps may be a run's); a jump
    // of its clock keeps it
    const std::size_t needed = FReorderUs > 0 ? Remembered / 4 : 2;
    const std::int64_t intervalUs = FSteps.size() < needed ? 0 : *std::min_element(FSteps.begin(), FSteps.end());
    std::size_t done = 0;
    while (done < FAhead.size() && FAhead[done] <= *FFrontierPtsUs + intervalUs * 3 / 2)
      FFrontierPtsUs = std::max(*FFrontierPtsUs, FAhead[done++]);
    FAhead.erase(FAhead.begin(), FAhead.begin() + static_cast<std::ptrdiff_t>(done));
  }
  const std::int64_t paceUs = cameUs - *FFrontierPtsUs;
  while (!FPaces.empty() && FPaces.back().DelayUs >= paceUs) FPaces.pop_back();
  FPaces.push_back({cameUs, paceUs});
  if (FPaceUs) {
    const std::int64_t excessUs = std::max<std::int64_t>(paceUs - FDelays.front().DelayUs, 0);
    FPaceLagUs = std::clamp<std::int64_t>(FPaceLagUs + paceUs - *FPaceUs, 0, excessUs);
  }
  FPaceUs = paceUs;
}

std::int64_t TPictureClock::LagUs() const { return std::max<std::int64_t>(FLagUs - FSilenceUs, 0); }

std::int64_t TPictureClock::IntervalUs() const {
  if (FArrivals.size() < 2) return MinIntervalUs;
  const auto spanUs = FArrivals.back().CameUs - FArrivals.front().CameUs;
  return std::max(MinIntervalUs, spanUs / static_cast<std::int64_t>(FArrivals.size() - 1));
}

std::int64_t TPictureClock::UsualGapUs() const {
  const std::int64_t spanUs = FArrivals.back().CameUs - FArrivals.front().CameUs;
  return std::max(IntervalUs(), spanUs / std::max<std::int64_t>(FBursts, 1));
}

std::int64_t TPictureClock::StretchFromUs(std::int64_t cameUs) const {
  std::int64_t fromUs = cameUs - StretchUs;
  if (!FMovedOnCameUs.empty()) fromUs = std::min(fromUs, FMovedOnCameUs.front());
  return std::max(fromUs, cameUs - MaxStretchUs);
}

// The least pace of the stretch against the least of the window (the first of the stretch in the
// rising deque is the least of them): a clock that keeps pace leaves some recent pace as early as
// the best of the window, one that stands still or runs slow leaves every recent pace later.
void TPictureClock::Judge(std::int64_t cameUs) {
  // only by what came since it was last found not trusted (a stretch that reaches back over a step
  // of the clock would show none)
  if (StretchFromUs(cameUs) < FDoubtedAtUs) return;
  const auto byCame = [](const TDelay& d, std::int64_t us) { return d.CameUs < us; };
  const auto recent = std::lower_bound(FPaces.begin(), FPaces.end(), StretchFromUs(cameUs), byCame);
  if (recent == FPaces.end()) return;  // nothing of the stretch has told its pace yet
  const TDelay& least = *std::lower_bound(FPaces.begin(), FPaces.end(), FDoubtedAtUs, byCame);
  const std::int64_t growthUs = recent->DelayUs - least.DelayUs;
  const std::int64_t intervalUs = IntervalUs();
  if (FTrusted) {
    if (growthUs <= 2 * intervalUs) return;
    // growth > 0: the recent least came after the window's least. The rate is that between the
    // least of the stretch and the least of its later half where they are two frame intervals
    // apart: the window's least may be from before the clock went wrong, and a single packet may
    // have been held (a key picture).
    const std::int64_t fromUs = StretchFromUs(cameUs);
    const auto later = std::lower_bound(recent, FPaces.end(), fromUs + (cameUs - fromUs) / 2, byCame);
    const bool ownRate = later != FPaces.end() && later->CameUs - recent->CameUs >= 2 * intervalUs;
    const TDelay& start = ownRate ? *recent : least;
    const TDelay& end = ownRate ? *later : *recent;
    const double rate = 1.0 - static_cast<double>(end.DelayUs - start.DelayUs) / static_cast<double>(end.CameUs - start.CameUs);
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
    FChanges.push_back(TClockVerdict{});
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
  FDoubtedAtUs = FLastCameUs;
  // nor is it placed again by the delays from before
  FDelays.erase(FDelays.begin(), FDelays.end() - 1);
  FPlace.reset();
  FSoundSinceUs.reset();
  FChanges.push_back(why);
}

void TPictureClock::JudgeOwnTimes(std::int64_t cameUs) {
  FOwnTimes = false;
  if (!FOriginUs || FOriginStretch != FStretch) return;
  if (!FOwnSinceUs) FOwnSinceUs = cameUs;
  const std::int64_t heldUs = FDelays.front().DelayUs - *FOriginUs;  // before the best packet came
  TClockVerdict verdict{TClockDoubt::OwnTimesWrong, -heldUs};
  if (!FOwnClockSet) {
    verdict = {TClockDoubt::OwnTimesNotSet, std::clamp(heldUs, -MaxClockStepUs, MaxClockStepUs)};
  } else if (heldUs >= -2 * IntervalUs() && heldUs <= MaxOwnHoldUs) {
    FOwnTimes = true;
    verdict = {TClockDoubt::OwnTimes, std::max<std::int64_t>(heldUs, 0)};
  }
  // told once the window is full (the packets read while the stream was opened came all at once),
  // and again when it turns (a hold that changes by little is the same hold)
  if (cameUs - *FOwnSinceUs >= WindowUs && (!FOwnVerdict || FOwnVerdict->Doubt != verdict.Doubt)) {
    FOwnVerdict = verdict;
    FChanges.push_back(verdict);
  }
}

std::int64_t TPictureClock::OwnPlacing() const {
  const std::int64_t leastUs = FPlacingUs;
  return FOwnTimes ? std::min(*FOriginUs, leastUs) : leastUs;
}

std::optional<TClockVerdict> TPictureClock::TakeChange() {
  if (FChanges.empty()) return std::nullopt;
  const TClockVerdict change = FChanges.front();
  FChanges.pop_front();
  return change;
}

std::optional<std::int64_t> TPictureClock::Picture(std::int64_t number) {
  if (number < 0) return std::nullopt;
  const TEntry& entry = EntryOf(number);
  if (entry.Number != number) return std::nullopt;
  std::int64_t us = entry.CameUs;
  if (entry.PtsUs) {
    CheckShowingOrder(entry);
    if (FTrusted) {
      const bool current = entry.Stretch == FStretch;
      const std::int64_t delayUs = current && !FDelays.empty() ? OwnPlacing() : entry.DelayUs;
      // The lag as its packet came, or as it is now if less: a packet that came late once while
      // those after it kept pace again (a key picture an encoder sends with the pictures after it)
      // was held by the camera or the network, not by its clock.
      // (and no more than its pace tells now: a paced encoder's P picture of a short run)
      const std::int64_t lagUs = current ? std::min({entry.LagUs, LagUs(), FPaceLagUs}) : entry.LagUs;
      const std::int64_t heldUs = std::max<std::int64_t>(lagUs - 2 * IntervalUs(), 0);
      us = std::min(*entry.PtsUs + delayUs + heldUs, entry.CameUs);
    }
  }
  FLastUs = std::max(FLastUs, us);
  return FLastUs;
}
