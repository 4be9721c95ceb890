// Reading numbers from text the same way whatever the process locale (Tk
// may set one with a decimal comma): an int as "%d" reads it and a double as
// "%lf" reads it in the "C" locale, with the range checked, so that no text
// ever becomes an overflowed int, an infinity or a NaN. Every reader of a
// number typed by a user, held in a window's variable or written as a value
// text uses these.
#pragma once

// The outcomes of the readers.
constexpr int NUMREAD_OK = 0;         // *value holds the number
constexpr int NUMREAD_NONUMBER = -1;  // no number of that kind is there
constexpr int NUMREAD_RANGE = -2;     // one is, but beyond int, or not finite

// The number at the start of text: white space skipped, an optional sign,
// the number; whatever follows it is ignored. *value is changed only for
// NUMREAD_OK.
int numread_int(const char* text, int* value);
int numread_float(const char* text, double* value);

// The whole of text as one number: an optional sign and the number, nothing
// before or after it. *value is changed only for NUMREAD_OK.
int numread_wholeint(const char* text, int* value);
int numread_wholefloat(const char* text, double* value);
