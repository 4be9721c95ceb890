// DynString: growable text with capacity and length, starting at 64 bytes.
#pragma once

#include <cstddef>

struct DynString {
  char* buffer;  // always NUL-terminated at length
  int capacity;
  int length;
};

DynString* dstrnew();
void dstrfree(DynString* string);
void dstrclear(DynString* string);
char* dstrcat(DynString* string, const char* text);
char* dstrncat(DynString* string, const char* bytes, std::size_t n);
char* dstrtext(const DynString* string);
int dstrlen(const DynString* string);
