// A new block for the syntax tree nodes; a node larger than a quarter block gets a
// block of its own, so the unused tail of a block stays small.
#include "script/NodeArena.h"

namespace Script {

void* TNodeArena::AllocateInNewBlock(std::size_t size) {
  if (size > BlockBytes / 4) {
    FBlocks.emplace_back(new std::max_align_t[size / Align]);  // uninitialised: a node is built in it
    return FBlocks.back().get();
  }
  FBlocks.emplace_back(new std::max_align_t[BlockBytes / Align]);
  FNext = reinterpret_cast<std::byte*>(FBlocks.back().get());
  FLeft = BlockBytes;
  void* p = FNext;
  FNext += size;
  FLeft -= size;
  return p;
}

}  // namespace Script
