// The system clock behind IClock.
#include "core/Clock.h"

#include "platform/Clock.h"

TDateTime TSystemClock::Now() const { return ::Now(); }

std::uint32_t TSystemClock::TickMs() const { return platform::TickCountMs(); }

TSystemClock& TSystemClock::Instance() {
  static TSystemClock clock;
  return clock;
}
