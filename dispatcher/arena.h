// A bump allocator for the many small records of a run that live as long as
// the run: its jobs and their identifiers with their column values. One
// allocation per block instead of several per job keeps a run of a million
// jobs small and quick to load; everything is released at once.
#pragma once

#include <cstddef>

struct Arena;

Arena* arena_new();
// Releases every block, and the arena.
void arena_free(Arena* arena);
// size bytes aligned for records of pointers and ints, never null (running
// out of memory is the allocator's fatal report).
void* arena_alloc(Arena* arena, std::size_t size);
// A copy of length bytes, without alignment (for texts), never null.
char* arena_bytes(Arena* arena, const char* bytes, std::size_t length);
