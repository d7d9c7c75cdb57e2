/*
 * Implements the stop signal as a flag behind a mutex and a condition variable, and the system
 * clock, whose Sleep is a wait on that signal, so that setting the signal ends every sleep at
 * once.
 */
#include "capture_server/CaptureClock.h"

#include "platform/Clock.h"

#include <chrono>

void TStopSignal::Set() {
  {
    std::lock_guard guard(FLock);
    FSet = true;
  }
  FChanged.notify_all();
}

bool TStopSignal::IsSet() const {
  std::lock_guard guard(FLock);
  return FSet;
}

bool TStopSignal::WaitFor(std::uint32_t ms) {
  std::unique_lock guard(FLock);
  return FChanged.wait_for(guard, std::chrono::milliseconds(ms), [this] { return FSet; });
}

std::uint32_t TSystemCaptureClock::TickMs() { return platform::TickCountMs(); }

std::int64_t TSystemCaptureClock::MonotonicUs() { return platform::MonotonicClockUs(); }

// WaitFor returns true when the signal is set, so the result is inverted: true means the full time
// passed.
bool TSystemCaptureClock::Sleep(TStopSignal& stop, std::uint32_t ms) { return !stop.WaitFor(ms); }

ICaptureClock& SystemCaptureClock() {
  static TSystemCaptureClock clock;
  return clock;
}
