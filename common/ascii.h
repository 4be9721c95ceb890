// Character classes of ASCII text as the "C" locale has them, whatever
// locale the program (or Tk) has set: plan text, task lines, job and
// configuration files, messages and typed values.
#pragma once

// White space: blank, tab, line end, vertical tab, form feed, carriage return.
inline bool ascii_iswhite(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// True when text holds nothing but white space (or nothing at all): a label
// or field of only blanks counts as none.
inline bool ascii_isblanktext(const char* text) {
  for (; *text; ++text) {
    if (!ascii_iswhite(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

inline bool ascii_isupper(int c) { return c >= 'A' && c <= 'Z'; }
inline bool ascii_islower(int c) { return c >= 'a' && c <= 'z'; }
inline bool ascii_isletter(int c) { return ascii_isupper(c) || ascii_islower(c); }
// The lower-case letter of an upper-case one; any other character unchanged.
inline char ascii_tolower(char c) { return ascii_isupper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool ascii_isdigit(int c) { return c >= '0' && c <= '9'; }

// A character of a name: a letter, a digit or "_".
inline bool ascii_isnamechar(int c) { return ascii_isletter(c) || ascii_isdigit(c) || c == '_'; }
