// Value texts of numbers, written independently of the process locale: "%d"
// for ints and "%g" (six significant digits) for doubles, the forms every
// value text of a plan or run takes. They read back with common/numread.h.
#pragma once

#include <charconv>
#include <cstddef>

#include "plan/textform.h"

// Room for any int or "%g" text and its terminating NUL.
constexpr std::size_t NUMTEXT_SIZE = 32;
static_assert(NUMTEXT_SIZE >= FLOATTEXT_SIZE);

// Writes the text and its NUL into out, an array of at least NUMTEXT_SIZE
// bytes (a smaller one does not compile); returns its length. The float
// text is the one the plan printer writes (formatfloat).
template <std::size_t N>
int numtext_int(char (&out)[N], long long value) {
  static_assert(N >= NUMTEXT_SIZE, "numtext_int writes into NUMTEXT_SIZE bytes");
  auto result = std::to_chars(out, out + NUMTEXT_SIZE - 1, value);
  *result.ptr = '\0';
  return static_cast<int>(result.ptr - out);
}

template <std::size_t N>
int numtext_float(char (&out)[N], double value) {
  static_assert(N >= NUMTEXT_SIZE, "numtext_float writes into NUMTEXT_SIZE bytes");
  return formatfloat(out, value);
}
