#include "plan/textform.h"

#include <charconv>
#include <cmath>

std::string formatfloat(double value) {
  // to_chars formats as printf does in the "C" locale.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                              std::chars_format::general, 6);
  return std::string(buffer, result.ptr);
}

std::string formatexprfloat(double value) {
  std::string text = formatfloat(value);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string quotedtext(const char* text) {
  std::string quoted = "\"";
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '"' || *c == '\\') quoted += '\\';
    quoted += *c;
  }
  quoted += '"';
  return quoted;
}
