#include "plan/dstring.h"

#include <climits>
#include <cstring>

#include "common/mem.h"

namespace {

constexpr int INITIAL_CAPACITY = 64;

}  // namespace

DynString* dstrnew() {
  auto* string = static_cast<DynString*>(mem_alloc(MEM_TAG, sizeof(DynString)));
  auto* buffer = static_cast<char*>(mem_alloc(MEM_TAG, INITIAL_CAPACITY));
  buffer[0] = '\0';
  string->buffer = buffer;
  string->capacity = INITIAL_CAPACITY;
  string->length = 0;
  return string;
}

void dstrfree(DynString* string) {
  if (!string) return;
  mem_free(MEM_TAG, string->buffer);
  mem_free(MEM_TAG, string);
}

void dstrclear(DynString* string) {
  string->length = 0;
  string->buffer[0] = '\0';
}

char* dstrcat(DynString* string, const char* text) {
  return dstrncat(string, text, std::strlen(text));
}

char* dstrncat(DynString* string, const char* bytes, std::size_t n) {
  // Sizes are kept in int: a text that would not fit is refused unchanged.
  std::size_t needed = static_cast<std::size_t>(string->length) + 1;
  if (n > static_cast<std::size_t>(INT_MAX) - needed) return nullptr;
  needed += n;

  if (static_cast<std::size_t>(string->capacity) < needed) {
    std::size_t capacity = static_cast<std::size_t>(string->capacity) * 2;
    while (capacity < needed) capacity *= 2;
    if (capacity > static_cast<std::size_t>(INT_MAX)) capacity = needed;
    auto* buffer = static_cast<char*>(mem_alloc(MEM_TAG, capacity));
    std::memcpy(buffer, string->buffer, static_cast<std::size_t>(string->length));
    // The appended bytes may lie in the old buffer (a string appended to
    // itself), so they are copied before that buffer is released.
    if (n > 0) std::memcpy(buffer + string->length, bytes, n);
    mem_free(MEM_TAG, string->buffer);
    string->buffer = buffer;
    string->capacity = static_cast<int>(capacity);
  } else if (n > 0) {
    std::memmove(string->buffer + string->length, bytes, n);
  }
  string->length += static_cast<int>(n);
  string->buffer[string->length] = '\0';
  return string->buffer;
}

char* dstrtext(const DynString* string) { return string->buffer; }

int dstrlen(const DynString* string) { return string->length; }
