#include "common/numread.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <stdlib.h>

#include "common/ascii.h"

namespace {

// The readers proper: the outcome, with *end after the number (text itself
// when there is none).
int ScanInt(const char* text, int* value, const char** end) {
  *end = text;
  const char* p = text;
  while (ascii_iswhite(*p)) ++p;
  const char* digits = *p == '+' || *p == '-' ? p + 1 : p;
  if (!ascii_isdigit(*digits)) return NUMREAD_NONUMBER;
  // from_chars reads a "-" itself, but no "+".
  const char* start = *p == '+' ? digits : p;
  int number;
  auto result = std::from_chars(start, start + std::strlen(start), number);
  *end = result.ptr;
  if (result.ec != std::errc()) return NUMREAD_RANGE;
  *value = number;
  return NUMREAD_OK;
}

int ScanFloat(const char* text, double* value, const char** end) {
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char* stop = nullptr;
  double number = strtod_l(text, &stop, cLocale);
  *end = stop;
  if (stop == text) return NUMREAD_NONUMBER;
  // strtod marks an underflow as a range error too: a number too small for
  // a double reads as 0, as "%lf" reads it; only one too large (and inf or
  // nan written out) is refused.
  if (!std::isfinite(number)) return NUMREAD_RANGE;
  *value = number;
  return NUMREAD_OK;
}

template <typename Value, typename Scan>
int Whole(const char* text, Value* value, Scan scan) {
  if (ascii_iswhite(*text)) return NUMREAD_NONUMBER;
  const char* end;
  Value number;
  int result = scan(text, &number, &end);
  if (result == NUMREAD_OK && *end != '\0') return NUMREAD_NONUMBER;
  if (result == NUMREAD_OK) *value = number;
  return result;
}

}  // namespace

int numread_int(const char* text, int* value) {
  const char* end;
  return ScanInt(text, value, &end);
}

int numread_float(const char* text, double* value) {
  const char* end;
  return ScanFloat(text, value, &end);
}

int numread_wholeint(const char* text, int* value) { return Whole(text, value, ScanInt); }

int numread_wholefloat(const char* text, double* value) { return Whole(text, value, ScanFloat); }
