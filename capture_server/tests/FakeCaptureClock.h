// A capture clock for tests.
#pragma once

#include "capture_server/CaptureClock.h"

#include <atomic>
#include <thread>

// Time that moves only when a test or a sleeping thread moves it.
class TFakeClock : public ICaptureClock {
public:
  std::atomic<std::uint32_t> Now{0};
  std::uint32_t TickMs() override { return Now; }
  bool Sleep(TStopSignal& stop, std::uint32_t ms) override {
    if (stop.IsSet()) return false;
    Now += ms;
    std::this_thread::yield();
    return !stop.IsSet();
  }
};
