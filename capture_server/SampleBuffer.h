// The newest captured sample, handed from a device's streaming thread to its capture thread:
// the streaming thread copies each sample in, the capture thread takes it at its own pace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class TSampleBuffer {
public:
  // Streaming thread: keeps a copy of the sample, replacing one not yet taken. The storage is
  // reallocated only when the length changes.
  void BufferCB(const void* data, std::size_t length);
  // Capture thread: copies the sample out when a new one is there and its length is exactly
  // `size`; false otherwise, copying nothing. A sample is taken at most once.
  bool GetSample(void* destination, std::size_t size);

private:
  std::mutex FLock;  // guards everything below
  std::vector<std::uint8_t> FData;
  bool FHasData = false;
  bool FFresh = false;
};
