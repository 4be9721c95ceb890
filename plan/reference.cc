/*
 * Splits the name of one parameter reference off the text after its "$", and reports how far the
 * reference reaches and whether a braced name found its "}".
 */
#include "plan/reference.h"

#include "common/ascii.h"

std::size_t readreference(std::string_view text, std::string* name, bool* closed) {
  *closed = true;
  if (!text.empty() && text[0] == '{') {
    // The explicit length 3 keeps the NUL among the stop characters. "{ab}c" gives "ab" and 4,
    // since the "}" is consumed; "{ab\nx" gives "ab", 3 and an open reference, leaving the line
    // end unread.
    std::size_t end = text.find_first_of(std::string_view("}\n\0", 3), 1);
    if (end != std::string_view::npos && text[end] == '}') {
      name->assign(text.substr(1, end - 1));
      return end + 1;
    }
    if (end == std::string_view::npos) end = text.size();
    name->assign(text.substr(1, end - 1));
    *closed = false;
    return end;
  }
  std::size_t end = 0;
  while (end < text.size() && ascii_isnamechar(text[end])) ++end;
  name->assign(text.substr(0, end));
  return end;
}
