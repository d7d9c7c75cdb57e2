// The heap-top guard: freed memory at the heap's top stays while a guard lives and goes back
// to the system when the last one ends.
#include "platform/HeapTuning.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t Block = std::size_t(20) << 20;

// Bytes the main heap holds from the system after a block at its top was taken and freed.
std::size_t HeapAfterFreeingABlock() {
  char* volatile block = static_cast<char*>(std::malloc(Block));  // volatile: the pair is not optimised away
  std::memset(block, 1, Block);
  std::free(block);
  return mallinfo2().arena;
}

TEST(HeapTuning, TheGuardKeepsFreedTopMemoryUntilTheLastOneEnds) {
  ASSERT_EQ(::mallopt(M_MMAP_THRESHOLD, 30 << 20), 1);  // a 20 MiB block from the heap, as after Qt's first pages
  const std::size_t before = HeapAfterFreeingABlock();
  ASSERT_LT(before, Block);                // without a guard the free gives the block back
  {
    platform::TKeepHeapTop outer;
    {
      platform::TKeepHeapTop inner;
      EXPECT_GE(HeapAfterFreeingABlock(), Block);
    }
    EXPECT_GE(HeapAfterFreeingABlock(), Block) << "the outer guard still keeps the memory";
  }
  EXPECT_LT(mallinfo2().arena, Block) << "the kept memory is released when the last guard ends";
  EXPECT_LT(HeapAfterFreeingABlock(), Block);
}

}  // namespace
