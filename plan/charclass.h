// Character classes of plan text, task lines and job files, as the "C"
// locale has them whatever locale Tk may have set.
#pragma once

inline bool iswhite(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool isletter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline bool isdigitchar(int c) { return c >= '0' && c <= '9'; }

// A character of a name: a letter, a digit or "_".
inline bool isnamechar(int c) { return isletter(c) || isdigitchar(c) || c == '_'; }
