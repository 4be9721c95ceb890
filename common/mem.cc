#include "common/mem.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "common/outputs.h"

namespace {

OutputSet& Destinations() {
  static OutputSet destinations(OutputSet::CREATE_AT_ONCE, error_filerefused);
  return destinations;
}

unsigned Address(const void* block) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(block));
}

void Trace(const char* format, ...) TESSARY_PRINTF(1, 2);
void Trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Destinations().VPrint("", format, args);
  va_end(args);
}

}  // namespace

void* mem_alloc(MemTag tag, std::size_t size) {
  // malloc(0) may return null; a caller asking for nothing still gets a
  // block it can release.
  void* block = malloc(size ? size : 1);
  if (!block) {
    error_report(ERR_FATAL | ERR_SYSTEM,
                 "Unable to allocate memory from the system in function %8x\n", tag);
  }
  if (Destinations().bits()) Trace("malloc %8x %8x %8x\n", tag, static_cast<unsigned>(size), Address(block));
  return block;
}

void mem_free(MemTag tag, void* block) {
  // The line is written while the block still exists, so no released
  // pointer is ever looked at.
  if (Destinations().bits()) Trace("free   %8x %8x\n", tag, Address(block));
  free(block);
}

char* mem_copytext(MemTag tag, std::string_view text) {
  auto* copy = static_cast<char*>(mem_alloc(tag, text.size() + 1));
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void mem_seton(int bits, const char* path) { Destinations().SetOn(bits, path); }
