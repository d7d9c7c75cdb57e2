// How late a camera's frames reach the video channel after the moment they were captured, from
// the camera's own frames: the capture server publishes a frame some time after its capture (a
// camera that sends B-frames is decoded a few pictures behind, a relay holds its stream), and a
// photo waiting for the frame after its moment must wait that much longer. Each frame read gives
// one figure: when the notice of its publication was posted, less its capture time. Times are
// ticks of the monotonic clock in ms (wrap-safe differences).
#pragma once

#include <cstdint>
#include <deque>

class TFrameLateness {
 public:
  // Only the frames published this long before now count: a camera's delay as it is lately.
  static constexpr std::uint32_t WindowMs = 2000;
  static constexpr std::size_t MaxFrames = 256;   // the work per frame is bounded

  // A frame captured at captureTick was published at publishedTick (never earlier than a frame
  // noted before).
  void Note(std::uint32_t captureTick, std::uint32_t publishedTick);
  // The most any frame published in the last WindowMs before nowTick came after its capture, 0 for
  // none; at most capMs.
  std::uint32_t LateMs(std::uint32_t nowTick, std::uint32_t capMs) const;
  void Clear() { FFrames.clear(); }

 private:
  struct TFrame {
    std::uint32_t PublishedTick;
    std::uint32_t LateMs;
  };
  std::deque<TFrame> FFrames;   // the latest ones: lateness falling from the front, published rising
};
