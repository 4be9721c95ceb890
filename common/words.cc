/*
 * Splits text at spaces into at most most words; runs of spaces never give empty words.
 */
#include "common/words.h"

std::vector<std::string> splitwords(const char* text, std::size_t most) {
  std::vector<std::string> words;
  const char* at = text;
  // Only spaces separate words; tabs stay inside them.
  while (*at && words.size() < most) {
    while (*at == ' ') at++;
    const char* end = at;
    while (*end && *end != ' ') end++;
    if (end > at) words.emplace_back(at, end);
    at = end;
  }
  return words;
}
