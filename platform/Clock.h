// Clocks: the local wall-clock time and the monotonic millisecond tick.
#pragma once

#include <cstdint>

namespace platform {

struct TLocalTime {
  int Year = 0, Month = 0, Day = 0;  // Month 1..12, Day 1..31
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

TLocalTime LocalTimeNow();
// The local time of a moment given in nanoseconds since 1970 (UTC), as file times are.
TLocalTime LocalTimeOf(std::int64_t unixNs);
// CLOCK_MONOTONIC in milliseconds, truncated to 32 bits: take differences in uint32_t.
std::uint32_t TickCountMs();
// CLOCK_MONOTONIC in microseconds: the clock that times frames and messages across processes.
std::int64_t MonotonicClockUs();
// CLOCK_REALTIME in microseconds since 1970 (UTC): what another machine's wall-clock times are
// compared with.
std::int64_t RealtimeClockUs();

}  // namespace platform
