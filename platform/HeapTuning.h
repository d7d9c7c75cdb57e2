// Heap tuning for work that takes and frees large buffers over and over.
#pragma once

#include <cstddef>

namespace platform {

// While one is alive, the heap keeps `pad` bytes of freed memory at its top instead of handing
// it back to the system at every free. Qt's PDF writer takes two 16 MiB buffers to compress each
// page; giving them back and faulting them in again costs more than writing the page. Guards
// nest; when the last one ends, the usual setting returns and the kept memory is released.
// Hands the heap's free memory back to the system, after many small blocks were freed at once
// (which the heap otherwise keeps for the process).
void GiveBackFreeHeap();

class TKeepHeapTop {
 public:
  explicit TKeepHeapTop(std::size_t pad = std::size_t(64) << 20);
  ~TKeepHeapTop();
  TKeepHeapTop(const TKeepHeapTop&) = delete;
  TKeepHeapTop& operator=(const TKeepHeapTop&) = delete;
};

}  // namespace platform
