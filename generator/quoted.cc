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

void QuotedText::Write(FILE* stream, const char* text) {
  Of(text);
  fwrite(dstrtext(string_), 1, dstrlen(string_), stream);
}

void WriteQuoted(FILE* stream, const char* text) {
  QuotedText quoted;
  quoted.Write(stream, text);
}
