// Choosing the frame of a moment by the frames' own capture times: of the frames a camera still
// has, the one nearest the moment, once a frame captured after the moment has come (frames come in
// the order they were captured, so none still to come can be nearer). A frame is taken only where
// the camera's frames show it was capturing then: the last frame before a gap of its capture shows
// what was there before the moment (the truck before), the first frame after it what came since
// (the truck behind), each further from the moment than the camera's own spacing of frames allows.
// Times are ticks of the monotonic clock in ms (wrap-safe differences).
#pragma once

#include <cstdint>
#include <vector>

struct TFrameCandidate {
  std::uint32_t CaptureTick = 0;
  int Index = 0;               // the caller's: which frame this is
  std::uint32_t Sequence = 0;  // the frame's number in its camera's run, 2 more each frame published; 0 unknown
  // Only its time and number are known (a frame seen in hand, its picture gone): evidence of the
  // camera's capture, never taken.
  bool SeenOnly = false;
};

enum class TFramePickResult {
  Wait,   // a frame still to come could be nearer
  Take,   // Index is the frame of the moment
  None,   // the camera has no frame of the moment, nor can one come
};

struct TFramePick {
  TFramePickResult Result = TFramePickResult::Wait;
  int Index = -1;
  std::int32_t OffsetMs = 0;   // the taken frame's capture less the moment: + later, - earlier
  // With None: a frame before the moment was as near as a frame may be, and was left out as the
  // last before a gap of the capture (nothing shows the camera captured on across the moment).
  bool LastBeforeGap = false;
};

// The camera's usual spacing of frames, from `frames` (any order) of known Sequence away from
// `momentTick`: the median, over frames next to each other, of the time between them per frame
// published between them (the frames a reader has are not all the camera gave), the pair across
// the moment left out (it may be the gap itself); 0 when there is none.
std::uint32_t UsualSpacingMs(const std::vector<TFrameCandidate>& frames, std::uint32_t momentTick);

// Of `frames` (any order), the nearest to `momentTick` (the earlier of two as near), decided once a
// frame captured after the moment (or at it) is there, or `waitMs` after the moment (`nowTick`)
// without one (the camera stopped, or is held longer than that), or at once with `moreMayCome`
// false. A frame after the moment is taken within twice the camera's usual spacing of frames
// (UsualSpacingMs; a frame left out here and there is no gap), and within `reachMs`, alone where
// the spacing is not known or the frames published between the two around the moment show the
// camera captured all across it. A frame before the moment is taken only where the camera's
// capture went on across the moment: a frame after it came no further from it than that spacing
// allows (a frame left out at most), or the frames published between them show it (also those
// only seen, SeenOnly, around the moment: then the nearer frame taken, within `reachMs`); the last frame
// before a gap (the camera stopped, or no frame after the moment yet) never is, however near. None
// when neither is.
TFramePick PickFrame(const std::vector<TFrameCandidate>& frames, std::uint32_t momentTick, std::uint32_t nowTick,
                     std::uint32_t reachMs, std::uint32_t waitMs, bool moreMayCome);
