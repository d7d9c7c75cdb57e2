// The program's one clock: local date-time and monotonic milliseconds, injectable in tests.
// The shift, the journal window and the weighing station read time only through an IClock,
// so a test can set the wall clock and step the tick without sleeping.
#pragma once

#include <cstdint>

#include "core/DateTime.h"

class IClock {
public:
  virtual ~IClock() = default;
  virtual TDateTime Now() const = 0;              // local date-time
  virtual std::uint32_t TickMs() const = 0;       // monotonic ms, 32 bits: take differences in uint32_t
};

// Reads the system: local time and CLOCK_MONOTONIC.
class TSystemClock final : public IClock {
public:
  TDateTime Now() const override;
  std::uint32_t TickMs() const override;
  static TSystemClock& Instance();                // the clock of the running program
};

// A clock that moves only when told; the tick follows the date-time it is set or advanced by.
class TManualClock final : public IClock {
public:
  explicit TManualClock(TDateTime now = 0.0, std::uint32_t tick = 0) : FNow(now), FTick(tick) {}
  TDateTime Now() const override { return FNow; }
  std::uint32_t TickMs() const override { return FTick; }
  void Set(TDateTime now) { FNow = now; }
  void AdvanceMs(std::uint32_t ms) { FTick += ms; FNow += ms / MsPerDay; }

private:
  TDateTime FNow;
  std::uint32_t FTick;
};
