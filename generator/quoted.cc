#include "generator/quoted.h"

#include "plan/printer.h"

QuotedText::QuotedText() : string_(dstrnew()) {}

QuotedText::~QuotedText() { dstrfree(string_); }

const char* QuotedText::Of(const char* text) {
  dstrclear(string_);
  printquoted(string_, text);
  return dstrtext(string_);
}

int QuotedText::length() const { return dstrlen(string_); }

void WriteQuoted(FILE* stream, const char* text) {
  QuotedText quoted;
  fwrite(quoted.Of(text), 1, quoted.length(), stream);
}
