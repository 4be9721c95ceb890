// Value texts of numbers, written independently of the process locale: "%d"
// for ints and "%g" (six significant digits) for doubles, the forms every
// value text of a plan or run takes. They read back with common/numread.h.
#pragma once

#include <cstddef>

// Room for any int or "%g" text and its terminating NUL.
constexpr std::size_t NUMTEXT_SIZE = 32;

// Writes the text and its NUL into out (NUMTEXT_SIZE bytes); returns its length.
// The float text is the one the plan printer writes (formatfloat).
int numtext_int(char* out, long long value);
int numtext_float(char* out, double value);
