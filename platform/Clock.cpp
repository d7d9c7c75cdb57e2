// Clocks over clock_gettime and localtime_r.
#include "platform/Clock.h"

#include <ctime>

namespace platform {

TLocalTime LocalTimeOf(std::int64_t unixNs) {
  // Floor division for moments before 1970: -1 ns gives second -1, not 0.
  const std::time_t seconds = static_cast<std::time_t>(unixNs >= 0 ? unixNs / 1000000000 : (unixNs + 1) / 1000000000 - 1);
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  TLocalTime t;
  t.Year = tm.tm_year + 1900;
  t.Month = tm.tm_mon + 1;
  t.Day = tm.tm_mday;
  t.Hour = tm.tm_hour;
  t.Minute = tm.tm_min;
  t.Second = tm.tm_sec;
  // The remainder is always 0 to 999 ms; -1 ns gives 999.
  t.Millisecond = static_cast<int>((unixNs - static_cast<std::int64_t>(seconds) * 1000000000) / 1000000);
  return t;
}

TLocalTime LocalTimeNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return LocalTimeOf(static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec);
}

std::uint32_t TickCountMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  // The truncation wraps every 2^32 ms, about 49.7 days, so only uint32_t differences stay correct
  // across a wrap.
  return static_cast<std::uint32_t>(ms);
}

std::int64_t MonotonicClockUs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::int64_t RealtimeClockUs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace platform
