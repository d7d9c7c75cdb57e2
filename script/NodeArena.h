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
  void* Allocate(std::size_t size);

private:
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
