/*
 * Quotes the text with quotedtext and writes those bytes unchanged to the stream.
 */
#include "generator/quoted.h"

#include <string>

#include "plan/textform.h"

void WriteQuoted(FILE* stream, const char* text) {
  std::string quoted = quotedtext(text);
  fwrite(quoted.data(), 1, quoted.size(), stream);
}
