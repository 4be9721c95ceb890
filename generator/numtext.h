// Value texts of numbers, written and read independently of the process
// locale: "%d" for ints and "%g" (six significant digits) for doubles, the
// forms every value text of a plan or run takes.
#pragma once

#include <cstddef>

// Room for any int or "%g" text and its terminating NUL.
constexpr std::size_t NUMTEXT_SIZE = 32;

// Writes the text and its NUL into out (NUMTEXT_SIZE bytes); returns its length.
// The float text is the one the plan printer writes (formatfloat).
int numtext_int(char* out, long long value);
int numtext_float(char* out, double value);

// Reads a whole text back as "%d" or "%lf" would: 0, or -1 when the text is
// not a number of that kind.
int numtext_readint(const char* text, int* value);
int numtext_readfloat(const char* text, double* value);

// Reads a number at the start of a text as "%d" or "%lf" would: leading
// white space skipped, an optional sign, and anything after the number
// ignored. 0, or -1 when no number starts there or it does not fit: an int
// beyond INT_MIN .. INT_MAX, a float that is not finite (inf, nan, 1e999).
int numtext_scanint(const char* text, int* value);
int numtext_scanfloat(const char* text, double* value);
