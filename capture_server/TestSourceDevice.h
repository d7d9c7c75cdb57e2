// The generated test source: a capture device that makes its frames itself, for tests and
// for checking a post without cameras. Its list name says what it makes:
//   "TestSource <width>x<height> <format> <fps>"   e.g. "TestSource 640x480 YUY2 25"
// with a format of TPixelFormat by name. Each frame is a fixed picture in that source format,
// converted as a camera's would be; its first 16 published bytes carry the frame's number and
// the monotonic time in nanoseconds at which it fell due, as a camera would have delivered it
// (two little-endian u64), so that a reader can tell frames apart and measure their trip; that
// moment is also the frame's capture time.
#pragma once

#include "capture_server/CaptureDevice.h"
#include "capture_server/PixelConvert.h"

#include <chrono>
#include <optional>

struct TTestSourceSpec {
  int Width = 0;
  int Height = 0;
  TPixelFormat Format = TPixelFormat::YUY2;
  int FramesPerSecond = 0;
};

// The spec a list name gives; nullopt for a name that is not a test source's.
std::optional<TTestSourceSpec> ParseTestSourceName(const std::string& name);

class TTestSourceDevice : public ICaptureDevice {
public:
  bool Open(const std::string& name) override;
  void Close() override;
  bool GrabFrame(TVideoFrame& frame) override;

private:
  std::optional<TTestSourceSpec> FSpec;  // set while open
  std::vector<std::uint8_t> FSource;     // one frame in the source format
  std::uint64_t FSequence = 0;
  std::chrono::steady_clock::duration FPeriod{};
  std::chrono::steady_clock::time_point FNextDue;
};
