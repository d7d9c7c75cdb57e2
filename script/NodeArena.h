// Memory of the syntax tree of one compiled script: nodes are placed in large blocks and freed
// together with the script, which makes compiling a long script a matter of bumping a pointer.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace Script {

class TNodeArena {
public:
  TNodeArena() = default;
  TNodeArena(const TNodeArena&) = delete;
  TNodeArena& operator=(const TNodeArena&) = delete;
  // Memory for one node, aligned for any type; lives until the arena does.
  void* Allocate(std::size_t size) {
    size = (size + Align - 1) / Align * Align;
    if (size > FLeft) return AllocateInNewBlock(size);
    void* p = FNext;
    FNext += size;
    FLeft -= size;
    return p;
  }

private:
  static constexpr std::size_t Align = alignof(std::max_align_t);
  void* AllocateInNewBlock(std::size_t size);
  static constexpr std::size_t BlockBytes = 16 * 1024;
  std::vector<std::unique_ptr<std::max_align_t[]>> FBlocks;
  std::byte* FNext = nullptr;
  std::size_t FLeft = 0;
};

// Ends a node's life without freeing its memory, which belongs to the arena.
struct TNodeDelete {
  template <class T> void operator()(T* node) const { node->~T(); }
};

}  // namespace Script
