// The calls a V4L2 capture device makes of the system: listing the video nodes, opening,
// ioctl, mapping the streaming buffers and waiting for a filled one. One thin, replaceable
// layer, so that device code is tested against a scripted device table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
};

// The real device nodes.
IV4l2Io& SystemV4l2Io();

}  // namespace platform
