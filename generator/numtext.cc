/*
 * Writes number texts independently of the locale: ints with std::to_chars, doubles through
 * formatfloat as plans print them.
 */
#include "generator/numtext.h"

#include <charconv>

#include "plan/textform.h"

static_assert(NUMTEXT_SIZE >= FLOATTEXT_SIZE);

int numtext_int(char* out, long long value) {
  // Stops one byte short of NUMTEXT_SIZE, so the NUL written next always fits; out needs
  // NUMTEXT_SIZE bytes.
  auto result = std::to_chars(out, out + NUMTEXT_SIZE - 1, value);
  *result.ptr = '\0';
  return static_cast<int>(result.ptr - out);
}

int numtext_float(char* out, double value) { return formatfloat(out, value); }
