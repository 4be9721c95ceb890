// Texts that the Generator writes between double quotes into run and plan
// files: plan-language strings, made by the plan printer's quoting.
#pragma once

#include <cstdio>

#include "plan/dstring.h"

class QuotedText {
 public:
  QuotedText();
  ~QuotedText();
  QuotedText(const QuotedText&) = delete;
  QuotedText& operator=(const QuotedText&) = delete;

  // Makes the quoted form of text, double quotes included, and returns it;
  // it stays valid until the next call, and length() gives its length.
  const char* Of(const char* text);
  int length() const;
  // Writes the quoted form of text to the stream.
  void Write(FILE* stream, const char* text);

 private:
  DynString* string_;
};

// Writes text to the stream as a quoted plan-language string.
void WriteQuoted(FILE* stream, const char* text);
