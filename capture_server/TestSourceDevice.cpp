/*
 * Parses a test source's list name into a size, format and rate, then makes paced frames from one
 * fixed source picture. Open builds the source bytes and the schedule. GrabFrame returns at most
 * one frame per period through the shared converter and stamps it, and Close stops grabbing until
 * the next Open.
 */
#include "capture_server/TestSourceDevice.h"

#include "core/Logger.h"
#include "platform/LittleEndian.h"

#include <cstdio>
#include <cstring>

namespace {

struct TFormatName {
  const char* Name;
  TPixelFormat Format;
};
constexpr TFormatName FormatNames[] = {
    {"YUY2", TPixelFormat::YUY2}, {"UYVY", TPixelFormat::UYVY}, {"YV12", TPixelFormat::YV12},
    {"I420", TPixelFormat::I420}, {"NV12", TPixelFormat::NV12}, {"RGB24", TPixelFormat::RGB24},
    {"RGB32", TPixelFormat::RGB32},
};

constexpr int MaxSide = 8192;

}  // namespace

// %n records how many characters were read, so trailing text is refused; e.g. "TestSource 640x480
// YUY2 25 x" fills four fields, but consumed falls short.
std::optional<TTestSourceSpec> ParseTestSourceName(const std::string& name) {
  TTestSourceSpec spec;
  char format[16] = {};
  int consumed = 0;
  if (std::sscanf(name.c_str(), "TestSource %dx%d %15s %d%n", &spec.Width, &spec.Height, format,
                  &spec.FramesPerSecond, &consumed) != 4 ||
      consumed != static_cast<int>(name.size()))
    return std::nullopt;
  // Odd sides in a YUV format pass here; SourceFrameBytes refuses them in Open.
  if (spec.Width <= 0 || spec.Height <= 0 || spec.Width > MaxSide || spec.Height > MaxSide ||
      spec.FramesPerSecond <= 0 || spec.FramesPerSecond > 1000)
    return std::nullopt;
  for (const auto& f : FormatNames) {
    if (std::strcmp(f.Name, format) == 0) {
      spec.Format = f.Format;
      return spec;
    }
  }
  return std::nullopt;
}

bool TTestSourceDevice::Open(const std::string& name) {
  const auto spec = ParseTestSourceName(name);
  const auto bytes = spec ? SourceFrameBytes(spec->Format, spec->Width, spec->Height) : std::nullopt;
  if (!bytes) {
    Logger.Trace("test source: no device \"%s\"", name.c_str());
    return false;
  }
  FSource.resize(*bytes);
  // A fixed byte ramp, so converted frames are not flat; e.g. i = 10 gives 310 >> 4 = 19.
  for (std::size_t i = 0; i < FSource.size(); ++i) FSource[i] = static_cast<std::uint8_t>((i * 31) >> 4);
  FSpec = spec;
  FSequence = 0;
  // One second divided by the rate, in the clock's own units, e.g. 40 ms at 25 fps; the first
  // frame falls due at once.
  FPeriod = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)) /
            spec->FramesPerSecond;
  FNextDue = std::chrono::steady_clock::now();
  Logger.Info("test source: %dx%d at %d fps", spec->Width, spec->Height, spec->FramesPerSecond);
  return true;
}

void TTestSourceDevice::Close() { FSpec.reset(); }

bool TTestSourceDevice::GrabFrame(TVideoFrame& frame) {
  if (!FSpec) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now < FNextDue) return false;
  const auto made = FNextDue;  // when a camera would have delivered the frame
  FNextDue += FPeriod;
  // For example, at 25 fps with a frame due at 0 ms but grabbed at 100 ms, the next one falls due
  // at 140 ms rather than 40 ms.
  if (FNextDue < now) FNextDue = now + FPeriod;  // fell behind: no burst of late frames

  frame.Width = FSpec->Width;
  frame.Height = FSpec->Height;
  frame.BytesPerPixel = PublishedBytesPerPixel(FSpec->Format);
  frame.Pixels.resize(std::size_t(frame.Width) * frame.Height * frame.BytesPerPixel);
  if (!ConvertFrame(FSpec->Format, FSource.data(), FSource.size(), frame.Width, frame.Height, frame.Pixels.data()))
    return false;
  frame.CaptureUs = std::chrono::duration_cast<std::chrono::microseconds>(made.time_since_epoch()).count();
  // Frames under 16 bytes carry no stamp; the sequence restarts at 1 after each Open.
  if (frame.Pixels.size() >= 16) {
    le::PutU64(frame.Pixels.data(), ++FSequence);
    le::PutU64(frame.Pixels.data() + 8,
           std::chrono::duration_cast<std::chrono::nanoseconds>(made.time_since_epoch()).count());
  }
  return true;
}
