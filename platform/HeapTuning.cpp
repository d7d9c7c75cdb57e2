// The heap-top guard over glibc's mallopt, and giving the free heap back over malloc_trim.
#include "platform/HeapTuning.h"

#include <malloc.h>

#include <atomic>
#include <climits>

namespace platform {
namespace {

constexpr int DefaultTopPad = 128 * 1024;  // glibc's own M_TOP_PAD
std::atomic<int> Guards{0};

}  // namespace

void GiveBackFreeHeap() { ::malloc_trim(0); }

TKeepHeapTop::TKeepHeapTop(std::size_t pad) {
  ++Guards;
  ::mallopt(M_TOP_PAD, pad > INT_MAX ? INT_MAX : static_cast<int>(pad));
}

TKeepHeapTop::~TKeepHeapTop() {
  if (--Guards == 0) {
    ::mallopt(M_TOP_PAD, DefaultTopPad);
    ::malloc_trim(DefaultTopPad);
  }
}

}  // namespace platform
