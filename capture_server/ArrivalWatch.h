// The time a frame came from a source that tells none of its own (a V4L2 driver whose time is of
// no known clock, a StreamTap that sends no stamps): the moment the capture thread found it. The
// thread can vouch for that moment only when it had looked shortly before and found nothing
// waiting, so that the frame came in between. A frame that was already waiting when the thread
// looked (the thread was behind, or itself stopped) may be of any earlier moment: its time is not
// known, and it is never taken for a photo of a moment.
#pragma once

#include <cstdint>
#include <optional>

class TArrivalWatch {
public:
  // How long before finding a frame the thread must have seen the source without one: the most
  // a vouched time may be late (a frame period at 10 frames a second).
  static constexpr std::int64_t MaxUnseenUs = 100'000;

  // The thread looked at nowUs and nothing was waiting.
  void SawNothing(std::int64_t nowUs) { FNothingUs = nowUs; }
  // The thread found a frame (its first bytes) at nowUs: nowUs when it saw nothing waiting at most
  // MaxUnseenUs before, else nullopt. The next frame needs a look of its own.
  std::optional<std::int64_t> Found(std::int64_t nowUs);
  // A new opening or connection: nothing seen yet.
  void Forget() { FNothingUs.reset(); }

private:
  std::optional<std::int64_t> FNothingUs;
};
