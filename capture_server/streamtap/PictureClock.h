// When each decoded picture was taken, on this machine's monotonic clock, from its own
// presentation time and the moments the stream's data came.
//
// A camera's stream carries each picture's presentation time on the camera's clock. The data of a
// picture comes some time after the picture was taken; the least of (came - presentation time)
// over the packets of the last WindowUs is the camera clock's place on ours (the packets that
// waited least), so a picture's moment is its presentation time moved by that least delay. The
// moment so found is never later than its own data came, is the same whatever order the pictures
// were sent in (B pictures are sent after the picture shown after them), and follows a camera
// clock that runs fast or slow (one 1% slow makes a moment at most 1% of WindowUs early).
//   - The stream's clock jumps (a camera's clock set, a stream of another origin joined on): a
//     decoding time that goes back, or ahead of the data's coming by more than JumpUs, starts a
//     new stretch, placed afresh from its own packets; the pictures of the stretch before keep its
//     placing.
//   - A packet without a presentation time: its picture has the moment its data came.
// The moments given are never earlier than the one given before, nor than the floor (when
// StreamTap started), as FrameHost requires.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

class TPictureClock {
public:
  static constexpr std::int64_t WindowUs = 2'000'000;
  static constexpr std::int64_t JumpUs = 1'000'000;
  static constexpr std::size_t Remembered = 64;  // packets whose pictures may still come

  explicit TPictureClock(std::int64_t floorUs) : FLastUs(floorUs) {}

  // In decoding order: packet `number` came at cameUs with its presentation and decoding times
  // (microseconds of the stream's clock; nullopt when the stream gives none).
  void Packet(std::int64_t number, std::int64_t cameUs, std::optional<std::int64_t> ptsUs,
              std::optional<std::int64_t> dtsUs);
  // In showing order: the moment of the picture decoded from packet `number`; nullopt when the
  // packet is not among the last Remembered.
  std::optional<std::int64_t> Picture(std::int64_t number);

private:
  struct TEntry {
    std::int64_t Number = -1;
    std::int64_t CameUs = 0;
    std::optional<std::int64_t> PtsUs;
    std::int64_t Stretch = 0;
    std::int64_t DelayUs = 0;  // the stretch's least delay when the packet came
  };
  struct TDelay {
    std::int64_t CameUs;
    std::int64_t DelayUs;  // came - presentation time
  };

  std::array<TEntry, Remembered> FEntries{};
  std::deque<TDelay> FDelays;  // the least delays of the window, rising from the front
  std::int64_t FStretch = 0;
  std::optional<std::int64_t> FLastDtsUs;
  std::int64_t FLastCameUs = 0;
  std::int64_t FLastUs;
};
