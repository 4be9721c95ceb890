#include "generator/numtext.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "plan/charclass.h"
#include "plan/textform.h"

static_assert(NUMTEXT_SIZE >= FLOATTEXT_SIZE);

int numtext_int(char* out, long long value) {
  auto result = std::to_chars(out, out + NUMTEXT_SIZE - 1, value);
  *result.ptr = '\0';
  return static_cast<int>(result.ptr - out);
}

int numtext_float(char* out, double value) { return formatfloat(out, value); }

int numtext_readint(const char* text, int* value) {
  const char* end = text + strlen(text);
  if (text[0] == '+' && text[1] != '-') ++text;
  auto result = std::from_chars(text, end, *value);
  return result.ec == std::errc() && result.ptr == end ? 0 : -1;
}

int numtext_readfloat(const char* text, double* value) {
  const char* end = text + strlen(text);
  if (text[0] == '+' && text[1] != '-') ++text;
  auto result = std::from_chars(text, end, *value, std::chars_format::general);
  return result.ec == std::errc() && result.ptr == end ? 0 : -1;
}

namespace {

// The number's first character after leading white space and a "+" sign
// ("-" is left to from_chars, which reads it itself).
const char* NumberStart(const char* text) {
  while (iswhite(static_cast<unsigned char>(*text))) ++text;
  if (text[0] == '+' && text[1] != '-' && text[1] != '+') ++text;
  return text;
}

}  // namespace

int numtext_scanint(const char* text, int* value) {
  const char* start = NumberStart(text);
  int number;
  auto result = std::from_chars(start, start + strlen(start), number);
  if (result.ec != std::errc()) return -1;
  *value = number;
  return 0;
}

int numtext_scanfloat(const char* text, double* value) {
  const char* start = NumberStart(text);
  double number;
  auto result = std::from_chars(start, start + strlen(start), number, std::chars_format::general);
  if (result.ec != std::errc() || !std::isfinite(number)) return -1;
  *value = number;
  return 0;
}
