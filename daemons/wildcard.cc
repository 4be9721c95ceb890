// The copy command's pattern match on the last component of a source.
#include <cstring>
#include <string_view>
#include <vector>

#include "daemons/copy.h"

namespace {

// One element of a pattern: "*", or a matcher of exactly one character.
struct Element {
  enum Kind { STAR, ANY, LITERAL, SET } kind;
  char c;                // literal
  std::string_view body; // set: the text between "[" and "]"
};

bool inrange(unsigned char c, unsigned char low, unsigned char high) {
  return c == low || c == high || (low < c && c < high);
}

// Whether c is one of a set's characters or lies in one of its ranges. A
// "-" first starts a range at character code 0; a "-" right before the "]"
// adds nothing.
bool inset(std::string_view body, unsigned char c) {
  std::size_t i = 0;
  if (!body.empty() && body[0] == '-') {
    if (body.size() > 1 && inrange(c, 0, static_cast<unsigned char>(body[1]))) return true;
    i = 2;
  }
  while (i < body.size()) {
    unsigned char first = static_cast<unsigned char>(body[i]);
    if (i + 1 < body.size() && body[i + 1] == '-') {
      if (i + 2 < body.size()) {
        if (inrange(c, first, static_cast<unsigned char>(body[i + 2]))) return true;
        i += 3;
        continue;
      }
      if (c == first) return true;
      break;
    }
    if (c == first) return true;
    ++i;
  }
  return false;
}

bool matchone(const Element& element, char c) {
  switch (element.kind) {
    case Element::ANY: return true;
    case Element::LITERAL: return element.c == c;
    case Element::SET: return inset(element.body, static_cast<unsigned char>(c));
    case Element::STAR: break;
  }
  return false;
}

// The elements of pattern; false when it holds a set without its "]",
// which matches no character and so no name.
bool parse(std::string_view pattern, std::vector<Element>* elements) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '*') {
      elements->push_back({Element::STAR, 0, {}});
    } else if (c == '?') {
      elements->push_back({Element::ANY, 0, {}});
    } else if (c == '[') {
      std::size_t close = pattern.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      elements->push_back({Element::SET, 0, pattern.substr(i + 1, close - i - 1)});
      i = close;
    } else {
      elements->push_back({Element::LITERAL, c, {}});
    }
  }
  return true;
}

// Whether the run of one-character elements matches name at position at.
bool matchrun(const Element* run, std::size_t length, std::string_view name, std::size_t at) {
  if (at + length > name.size()) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (!matchone(run[i], name[at + i])) return false;
  }
  return true;
}

}  // namespace

int haswildcard(const char* text) { return std::strpbrk(text, "*?[") != nullptr ? 1 : 0; }

int matchpattern(const char* pattern, const char* name) {
  if (!haswildcard(pattern)) return std::strcmp(pattern, name) == 0 ? 1 : 0;
  std::vector<Element> elements;
  if (!parse(pattern, &elements)) return 0;
  std::string_view text(name);

  // The runs of one-character elements between the stars.
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // first element, length
  std::size_t start = 0;
  for (std::size_t i = 0; i <= elements.size(); ++i) {
    if (i == elements.size() || elements[i].kind == Element::STAR) {
      runs.emplace_back(start, i - start);
      start = i + 1;
    }
  }
  const Element* all = elements.data();
  if (runs.size() == 1) {
    return runs[0].second == text.size() && matchrun(all, runs[0].second, text, 0) ? 1 : 0;
  }
  // The run before the first star at the start, the run after the last at
  // the end, and each run between at the first place it fits, searching
  // forward, before the last run's place.
  auto [lastfirst, lastlength] = runs.back();
  if (runs[0].second + lastlength > text.size()) return 0;
  if (!matchrun(all, runs[0].second, text, 0)) return 0;
  std::size_t end = text.size() - lastlength;
  if (!matchrun(all + lastfirst, lastlength, text, end)) return 0;
  std::size_t at = runs[0].second;
  for (std::size_t r = 1; r + 1 < runs.size(); ++r) {
    auto [first, length] = runs[r];
    while (at + length <= end && !matchrun(all + first, length, text, at)) ++at;
    if (at + length > end) return 0;
    at += length;
  }
  return 1;
}
