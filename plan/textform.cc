#include "plan/textform.h"

#include <charconv>
#include <cmath>

int formatfloat(char* out, double value) {
  // to_chars with the general format and a precision gives exactly the text
  // of printf's "%.6g" in the "C" locale.
  auto result = std::to_chars(out, out + FLOATTEXT_SIZE - 1, value, std::chars_format::general, 6);
  *result.ptr = '\0';
  return static_cast<int>(result.ptr - out);
}

std::string formatfloat(double value) {
  char text[FLOATTEXT_SIZE];
  return std::string(text, static_cast<std::size_t>(formatfloat(text, value)));
}

std::string formatexprfloat(double value) {
  std::string text = formatfloat(value);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string quotedtext(const char* text) {
  std::string quoted = "\"";
  for (const char* c = text ? text : ""; *c; ++c) {
    // A carriage return is written as its escape: no line of a plan or a
    // run holds one.
    if (*c == '\r') {
      quoted += "\\r";
      continue;
    }
    if (*c == '"' || *c == '\\') quoted += '\\';
    quoted += *c;
  }
  quoted += '"';
  return quoted;
}

void printquoted(DynString* string, const char* text) {
  std::string quoted = quotedtext(text);
  dstrncat(string, quoted.data(), quoted.size());
}

void writequoted(FILE* stream, const char* text) {
  std::string quoted = quotedtext(text);
  fwrite(quoted.data(), 1, quoted.size(), stream);
}
