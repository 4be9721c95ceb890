// Tagged allocation: every allocation and release names its caller by a tag.
// Running out of memory is a fatal report, so mem_alloc never returns null.
#pragma once

#include <cstddef>
#include <cstdint>

using MemTag = unsigned;

// The tag of the calling function: the address of its __func__ text, unique
// per function within the program. Printed with "%8x".
#define MEM_TAG (static_cast<MemTag>(reinterpret_cast<std::uintptr_t>(__func__)))

void* mem_alloc(MemTag tag, std::size_t size);
void mem_free(MemTag tag, void* block);
// Ors bits (OUT_STDOUT, OUT_STDERR, OUT_FILE) into the allocation-trace
// destinations; OUT_FILE creates the trace file at path at once.
void mem_seton(int bits, const char* path);
