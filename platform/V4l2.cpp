/*
 * Does the real system calls behind IV4l2Io and reads a dequeued buffer's capture time. One
 * process-wide instance, reached through SystemV4l2Io, lists /dev/videoN nodes, opens them
 * non-blocking, retries ioctl on EINTR, maps buffers shared with the driver, and polls for a
 * filled buffer.
 */
#include "platform/V4l2.h"

#include "platform/Clock.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

class TSystemV4l2Io : public IV4l2Io {
public:
  std::vector<std::string> DeviceNodes() override {
    std::vector<int> numbers;
    if (DIR* dir = ::opendir("/dev")) {
      while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only "video" followed by one or more digits is taken: "video0" and "video12" pass, while
        // a bare "video" or "video-x" is skipped.
        if (name.rfind("video", 0) != 0 || name.size() == 5) continue;
        if (name.find_first_not_of("0123456789", 5) != std::string::npos) continue;
        numbers.push_back(std::atoi(name.c_str() + 5));
      }
      ::closedir(dir);
    }
    // The numbers are sorted as integers, so /dev/video10 comes after /dev/video2, not before it
    // as a string sort would put it.
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> nodes;
    for (int n : numbers) nodes.push_back("/dev/video" + std::to_string(n));
    return nodes;
  }

  // With O_NONBLOCK, a dequeue with no filled buffer returns EAGAIN instead of blocking, so waits
  // go through WaitFrame.
  int Open(const std::string& path) override { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }

  void Close(int fd) override {
    if (fd >= 0) ::close(fd);
  }

  int Ioctl(int fd, unsigned long request, void* arg) override {
    int result;
    do result = ::ioctl(fd, request, arg);
    while (result == -1 && errno == EINTR);
    return result;
  }

  void* Map(int fd, std::size_t length, std::uint32_t offset) override {
    void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    return address == MAP_FAILED ? nullptr : address;
  }

  void Unmap(void* address, std::size_t length) override {
    if (address) ::munmap(address, length);
  }

  int WaitFrame(int fd, int timeoutMs) override {
    pollfd pfd{fd, POLLIN, 0};
    int result;
    do result = ::poll(&pfd, 1, timeoutMs);
    while (result == -1 && errno == EINTR);
    // 0 means the time-out passed, and -1 means poll itself failed, with errno left as poll set
    // it.
    if (result <= 0) return result;
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      errno = ENODEV;  // an unplugged device reports an error on its descriptor
      return -1;
    }
    return 1;
  }

  std::int64_t MonotonicUs() override { return MonotonicClockUs(); }
};

}  // namespace

std::optional<std::int64_t> MonotonicCaptureUs(const v4l2_buffer& buffer) {
  // The timestamp-type bits must say monotonic exactly. Any other type, or an unknown one, gives
  // nullopt.
  if ((buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) != V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) return std::nullopt;
  const std::int64_t us = std::int64_t{buffer.timestamp.tv_sec} * 1000000 + buffer.timestamp.tv_usec;
  // A zero or negative time is taken as no timestamp at all.
  if (us <= 0) return std::nullopt;
  return us;
}

IV4l2Io& SystemV4l2Io() {
  static TSystemV4l2Io io;
  return io;
}

}  // namespace platform
