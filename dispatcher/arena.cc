#include "dispatcher/arena.h"

#include <cstring>

#include "common/mem.h"

namespace {

constexpr std::size_t BLOCK_SIZE = 1 << 20;
// Records of pointers and ints need no more.
constexpr std::size_t ALIGN = alignof(void*);

// Each block starts with this header.
struct Block {
  Block* previous;
};

std::size_t rounded(std::size_t size) { return (size + ALIGN - 1) & ~(ALIGN - 1); }

}  // namespace

// Records fill the block being filled from its front, texts (which need no
// alignment) from its back, so that neither pads the other.
struct Arena {
  Block* block;      // the block being filled, or null
  std::size_t used;  // bytes of its front in use, header included
  std::size_t free;  // where its texts begin: bytes from the front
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

namespace {

// Makes the block being filled one with room for size more bytes; a request
// larger than a block gets a block of its own size.
void makeroom(Arena* arena, std::size_t size) {
  if (arena->block != nullptr && arena->used + size <= arena->free) return;
  std::size_t blockSize = rounded(sizeof(Block)) + size;
  if (blockSize < BLOCK_SIZE) blockSize = BLOCK_SIZE;
  auto* block = static_cast<Block*>(mem_alloc(MEM_TAG, blockSize));
  block->previous = arena->block;
  arena->block = block;
  arena->used = rounded(sizeof(Block));
  arena->free = blockSize;
}

}  // namespace

void* arena_alloc(Arena* arena, std::size_t size) {
  size = rounded(size ? size : 1);
  makeroom(arena, size);
  void* memory = reinterpret_cast<char*>(arena->block) + arena->used;
  arena->used += size;
  return memory;
}

char* arena_bytes(Arena* arena, const char* bytes, std::size_t length) {
  makeroom(arena, length);
  arena->free -= length;
  char* copy = reinterpret_cast<char*>(arena->block) + arena->free;
  std::memcpy(copy, bytes, length);
  return copy;
}
