#include "dispatcher/arena.h"

#include <cstring>

#include "common/mem.h"

namespace {

constexpr std::size_t kBlockSize = 1 << 20;
// Records of pointers and ints need no more; texts share the rule.
constexpr std::size_t kAlign = alignof(void*);

// Each block starts with this header.
struct Block {
  Block* previous;
};

std::size_t rounded(std::size_t size) { return (size + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

struct Arena {
  Block* block;       // the block being filled, or null
  std::size_t used;   // bytes of it in use, header included
  std::size_t size;   // its size
};

Arena* arena_new() {
  auto* arena = static_cast<Arena*>(mem_alloc(MEM_TAG, sizeof(Arena)));
  *arena = Arena{nullptr, 0, 0};
  return arena;
}

void arena_free(Arena* arena) {
  if (arena == nullptr) return;
  for (Block* block = arena->block; block != nullptr;) {
    Block* previous = block->previous;
    mem_free(MEM_TAG, block);
    block = previous;
  }
  mem_free(MEM_TAG, arena);
}

void* arena_alloc(Arena* arena, std::size_t size) {
  size = rounded(size ? size : 1);
  if (arena->block == nullptr || arena->used + size > arena->size) {
    // A request larger than a block gets a block of its own size.
    std::size_t blockSize = rounded(sizeof(Block)) + size;
    if (blockSize < kBlockSize) blockSize = kBlockSize;
    auto* block = static_cast<Block*>(mem_alloc(MEM_TAG, blockSize));
    block->previous = arena->block;
    arena->block = block;
    arena->used = rounded(sizeof(Block));
    arena->size = blockSize;
  }
  void* memory = reinterpret_cast<char*>(arena->block) + arena->used;
  arena->used += size;
  return memory;
}

char* arena_text(Arena* arena, const char* text, std::size_t length) {
  char* copy = static_cast<char*>(arena_alloc(arena, length + 1));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}
