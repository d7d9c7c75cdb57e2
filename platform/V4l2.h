// The calls a V4L2 capture device makes of the system: listing the video nodes, opening,
// ioctl, mapping the streaming buffers, waiting for a filled one and the time it was captured.
// One thin, replaceable layer, so that device code is tested against a scripted device table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct v4l2_buffer;

namespace platform {

class IV4l2Io {
public:
  virtual ~IV4l2Io() = default;
  // "/dev/videoN" nodes present, ordered by N.
  virtual std::vector<std::string> DeviceNodes() = 0;
  // A descriptor, or -1 with errno set.
  virtual int Open(const std::string& path) = 0;
  virtual void Close(int fd) = 0;
  // 0, or -1 with errno set; EINTR is retried.
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  // The buffer of `length` bytes at `offset`, or null.
  virtual void* Map(int fd, std::size_t length, std::uint32_t offset) = 0;
  virtual void Unmap(void* address, std::size_t length) = 0;
  // 1 when a filled buffer waits, 0 after timeoutMs, -1 (errno ENODEV) when the device is gone.
  virtual int WaitFrame(int fd, int timeoutMs) = 0;
  // CLOCK_MONOTONIC now, in microseconds: the clock of a buffer's time.
  virtual std::int64_t MonotonicUs() = 0;
};

// When a buffer VIDIOC_DQBUF gave was captured, as its driver says: its timestamp in CLOCK_MONOTONIC
// microseconds when its flags say the driver takes it on that clock (V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC)
// and it is not 0; nullopt for a driver whose time is of no known clock (or a copy of another's).
std::optional<std::int64_t> MonotonicCaptureUs(const v4l2_buffer& buffer);

// The real device nodes.
IV4l2Io& SystemV4l2Io();

}  // namespace platform
