// Bump allocation of syntax tree nodes in blocks; a node larger than a quarter block gets a
// block of its own, so the unused tail of a block stays small.
#include "script/NodeArena.h"

namespace Script {

void* TNodeArena::Allocate(std::size_t size) {
  constexpr std::size_t Align = alignof(std::max_align_t);
  size = (size + Align - 1) / Align * Align;
  if (size > BlockBytes / 4) {
    FBlocks.emplace_back(new std::max_align_t[size / Align]);  // uninitialised: a node is built in it
    return FBlocks.back().get();
  }
  if (size > FLeft) {
    FBlocks.emplace_back(new std::max_align_t[BlockBytes / Align]);
    FNext = reinterpret_cast<std::byte*>(FBlocks.back().get());
    FLeft = BlockBytes;
  }
  void* p = FNext;
  FNext += size;
  FLeft -= size;
  return p;
}

}  // namespace Script
