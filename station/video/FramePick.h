// Choosing the frame of a moment by the frames' own capture times: of the frames a camera still
// has, the one nearest the moment, within reach of it, once no frame still to come could be
// nearer: a frame comes up to the camera's lateness after its capture, so one captured nearer
// than the frame before the moment may still come until that much after its capture. Times are
// ticks of the monotonic clock in ms (wrap-safe differences).
#pragma once

#include <cstdint>
#include <vector>

struct TFrameCandidate {
  std::uint32_t CaptureTick = 0;
  int Index = 0;   // the caller's: which frame this is
};

enum class TFramePickResult {
  Wait,   // a frame still to come could be nearer
  Take,   // Index is the frame of the moment
  None,   // no frame within reach of the moment exists, nor can come
};

struct TFramePick {
  TFramePickResult Result = TFramePickResult::Wait;
  int Index = -1;
  std::int32_t OffsetMs = 0;   // the taken frame's capture less the moment: + later, - earlier
};

// Of `frames` (any order), the nearest to `momentTick` (the earlier of two as near), taken once
// a frame captured after the moment is there, or the time since the moment (`nowTick`) has passed
// the earlier frame's distance, or `reachMs`, by the camera's `lateMs` (how long after its capture
// a frame of the camera may still come); a frame further than `reachMs` is never taken. With
// `moreMayCome` false (the camera stopped) it decides at once with what is there.
TFramePick PickFrame(const std::vector<TFrameCandidate>& frames, std::uint32_t momentTick, std::uint32_t nowTick,
                     std::uint32_t reachMs, std::uint32_t lateMs, bool moreMayCome);
