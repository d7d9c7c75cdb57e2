// Time as the capture threads see it: a millisecond tick and waits that a stop request cuts
// short. Tests put a clock of their own in its place.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A one-way stop request that sleeping threads see at once.
class TStopSignal {
public:
  void Set();
  bool IsSet() const;
  // Waits up to ms; true when the signal is (or becomes) set.
  bool WaitFor(std::uint32_t ms);

private:
  mutable std::mutex FLock;  // guards FSet
  std::condition_variable FChanged;
  bool FSet = false;
};

class ICaptureClock {
public:
  virtual ~ICaptureClock() = default;
  // Milliseconds, wrapping at 32 bits: take differences in uint32_t.
  virtual std::uint32_t TickMs() = 0;
  // The same clock in microseconds, not wrapped: the time a frame was captured.
  virtual std::int64_t MonotonicUs() { return std::int64_t{TickMs()} * 1000; }
  // Sleeps up to ms; false when the stop signal ended the sleep (or was already set).
  virtual bool Sleep(TStopSignal& stop, std::uint32_t ms) = 0;
};

// The monotonic system tick and real waits.
class TSystemCaptureClock : public ICaptureClock {
public:
  std::uint32_t TickMs() override;
  std::int64_t MonotonicUs() override;
  bool Sleep(TStopSignal& stop, std::uint32_t ms) override;
};

// The clock of every capture thread unless a test gives another.
ICaptureClock& SystemCaptureClock();
