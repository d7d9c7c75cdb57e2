// The frame of a moment (see the header).
#include "station/video/FramePick.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::int32_t Since(std::uint32_t tick, std::uint32_t from) { return static_cast<std::int32_t>(tick - from); }

// Whether the camera captured all across the moment, from `before` to `after`: the frames it
// published between them (ones not kept for the reader) leave no space longer than twice its
// spacing. A reader that got to the moment late has only the kept frames around it (a quarter of
// a second apart), further from it than a fast camera's spacing, though the camera captured it.
// A frame of no known number (one held from before) counts as next to the other: a frame left
// out at most.
bool CapturedAcross(const TFrameCandidate* before, const TFrameCandidate* after, std::uint32_t spacingMs) {
  if (!before || !after || spacingMs == 0) return false;
  std::int32_t published = 1;
  if (before->Sequence != 0 && after->Sequence != 0) {
    published = static_cast<std::int32_t>(after->Sequence - before->Sequence) / 2;
    if (published <= 0) return false;
  }
  return Since(after->CaptureTick, before->CaptureTick) <= (published + 1) * static_cast<std::int32_t>(spacingMs);
}

}  // namespace

std::uint32_t UsualSpacingMs(const std::vector<TFrameCandidate>& frames, std::uint32_t momentTick) {
  struct TFrame {
    std::int32_t OffsetMs;
    std::uint32_t Sequence;
  };
  std::vector<TFrame> known;
  known.reserve(frames.size());
  for (const TFrameCandidate& f : frames)
    if (f.Sequence != 0) known.push_back({Since(f.CaptureTick, momentTick), f.Sequence});
  std::sort(known.begin(), known.end(), [](const TFrame& a, const TFrame& b) { return a.OffsetMs < b.OffsetMs; });
  std::vector<std::int32_t> spaces;
  for (std::size_t k = 1; k < known.size(); ++k) {
    const TFrame& a = known[k - 1];
    const TFrame& b = known[k];
    const std::int32_t published = static_cast<std::int32_t>(b.Sequence - a.Sequence) / 2;
    // the same frame twice (in hand and kept) is no space; the pair across the moment is not the usual one
    if (published <= 0 || b.OffsetMs <= a.OffsetMs || (a.OffsetMs <= 0 && b.OffsetMs > 0)) continue;
    spaces.push_back((b.OffsetMs - a.OffsetMs) / published);
  }
  if (spaces.empty()) return 0;
  const auto middle = spaces.begin() + static_cast<std::ptrdiff_t>(spaces.size() / 2);
  std::nth_element(spaces.begin(), middle, spaces.end());
  return static_cast<std::uint32_t>(std::max(*middle, 1));
}

TFramePick PickFrame(const std::vector<TFrameCandidate>& frames, std::uint32_t momentTick, std::uint32_t nowTick,
                     std::uint32_t reachMs, std::uint32_t waitMs, bool moreMayCome) {
  const TFrameCandidate* before = nullptr;   // the last captured at or before the moment
  const TFrameCandidate* after = nullptr;    // the first captured after it
  const TFrameCandidate* seenBefore = nullptr;   // the same of every frame, also those only seen
  const TFrameCandidate* seenAfter = nullptr;
  const auto nearer = [momentTick](const TFrameCandidate& f, const TFrameCandidate*& last, const TFrameCandidate*& first) {
    const std::int32_t offset = Since(f.CaptureTick, momentTick);
    if (offset <= 0) {
      if (!last || offset > Since(last->CaptureTick, momentTick)) last = &f;
    } else if (!first || offset < Since(first->CaptureTick, momentTick)) {
      first = &f;
    }
  };
  for (const TFrameCandidate& f : frames) {
    nearer(f, seenBefore, seenAfter);
    if (!f.SeenOnly) nearer(f, before, after);
  }
  // By evidence only: a camera may begin to come late at any moment, so nothing learnt from its
  // earlier frames says a frame after the moment can no longer come.
  // A frame of the moment itself has none nearer.
  const bool exact = before && before->CaptureTick == momentTick;
  if (!after && !exact && moreMayCome && Since(nowTick, momentTick) < static_cast<std::int32_t>(waitMs)) return {};
  // A frame shows the moment only where the camera was capturing then: the last frame before a gap
  // of its capture shows what was there before (the truck before), the first one after it what
  // came since (the truck behind). A frame left out here and there is no gap. A frame before the
  // moment is its photo only where the capture went on across the moment (a frame after it came
  // as near as the spacing allows, or the numbers of the frames published between show it): what
  // the last frame before a gap shows says nothing of a moment in the gap, however near.
  const std::uint32_t spacing = UsualSpacingMs(frames, momentTick);
  const bool across = CapturedAcross(before, after, spacing) || CapturedAcross(seenBefore, seenAfter, spacing);
  std::uint32_t nearMs = reachMs;
  if (spacing != 0 && !across) nearMs = std::min(nearMs, 2 * spacing);
  const std::int32_t beforeMs = before ? -Since(before->CaptureTick, momentTick) : 0;
  const std::int32_t afterMs = after ? Since(after->CaptureTick, momentTick) : 0;
  const bool beforeNear = before && beforeMs <= static_cast<std::int32_t>(nearMs);
  if (before && !exact && (!across || !beforeNear)) before = nullptr;
  if (after && afterMs > static_cast<std::int32_t>(nearMs)) after = nullptr;
  const TFrameCandidate* nearest = before && (!after || beforeMs <= afterMs) ? before : after;
  if (!nearest) return {TFramePickResult::None, -1, 0, beforeNear};
  const std::int32_t offset = Since(nearest->CaptureTick, momentTick);
  return {TFramePickResult::Take, nearest->Index, offset};
}
