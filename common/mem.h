// Tagged allocation: every allocation and release names its caller by a tag.
// Running out of memory is a fatal report, so mem_alloc never returns null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

using MemTag = unsigned;

// The text of a source file or function name, usable as a template argument.
template <std::size_t N>
struct MemTagText {
  char text[N];
  constexpr MemTagText(const char (&source)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = source[i];
  }
};

// One object per function (keyed by its file and full signature); its address
// is the function's tag. The name text alone cannot serve: the compiler merges
// equal texts, so every function called "create" would share one tag.
template <MemTagText File, MemTagText Function>
inline char memTagAnchor = 0;

// The tag of the calling function, the same on every use within it and
// distinct between functions. Printed with "%8x".
#define MEM_TAG \
  (static_cast<MemTag>(reinterpret_cast<std::uintptr_t>(&memTagAnchor<__FILE__, __PRETTY_FUNCTION__>)))

void* mem_alloc(MemTag tag, std::size_t size);
void mem_free(MemTag tag, void* block);
// A NUL-terminated copy of text in a new block allocated under tag, which
// is the caller's own MEM_TAG, so that the allocation trace names who made
// the copy. Released with mem_free.
char* mem_copytext(MemTag tag, std::string_view text);
// Ors bits (OUT_STDOUT, OUT_STDERR, OUT_FILE) into the allocation-trace
// destinations; OUT_FILE creates the trace file at path at once.
void mem_seton(int bits, const char* path);
