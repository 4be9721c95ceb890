// The number and text forms of printed plan text, run files and value
// lists: floats in the "%g" form whatever the process locale, and
// plan-language strings.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "plan/dstring.h"

// Room for any "%g" text and its terminating NUL.
constexpr std::size_t FLOATTEXT_SIZE = 32;

// "%g" of the value: six significant digits, never a decimal comma. The text
// and its NUL go into out (FLOATTEXT_SIZE bytes); returns its length.
int formatfloat(char* out, double value);
// The same text as a string.
std::string formatfloat(double value);
// A float constant of a compute expression: the "%g" form, with ".0" added
// when that form alone would read back as an integer (2.0 prints as 2.0).
std::string formatexprfloat(double value);
// The one quoting of plan-language strings: the text in double quotes, with
// a backslash before every double quote and every backslash, a carriage
// return as "\r", and every other byte, line ends included, as it is. The
// scanner reads it back unchanged.
std::string quotedtext(const char* text);
// The same, appended to a DynString or written to a stream.
void printquoted(DynString* string, const char* text);
void writequoted(FILE* stream, const char* text);
