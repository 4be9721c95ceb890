#include <gtest/gtest.h>

#include "daemons/copy.h"

namespace {

TEST(Wildcard, PatternsMatchWholeNames) {
  struct {
    const char* pattern;
    const char* name;
    int matches;
  } const cases[] = {
      {"out?.dat", "out1.dat", 1},
      {"out?.dat", "out.dat", 0},
      {"out?.dat", "out12.dat", 0},
      {"[a-c]*", "b.txt", 1},
      {"[a-c]*", "d.txt", 0},
      {"*.c", "x.c.c", 1},
      {"*.c", "x.cc", 0},
      {"ab?", "ab", 0},
      {"ab?", "a", 0},
      {"*", "", 1},
      {"*", ".hidden", 1},
      {"a*b*c", "abc", 1},
      {"a*b*c", "aXbYbZc", 1},
      {"a*b*c", "acb", 0},
      // A run between stars may not take what the last run needs.
      {"*ab*b", "ab", 0},
      {"*ab*b", "abb", 1},
      {"**", "x", 1},
      // A set: characters, ranges with both ends included, no escapes.
      {"[xyz]", "y", 1},
      {"[x-z]", "z", 1},
      {"[z-x]", "y", 0},
      {"[z-x]", "x", 1},
      {"[a-]", "-", 0},
      {"[a-]", "a", 1},
      {"[-b]", "\x01", 1},
      {"[-b]", "c", 0},
      {"[*]", "*", 1},
      {"[*]", "a", 0},
      {"[ab", "a", 0},
      {"[]", "a", 0},
      {"\\?", "\\x", 1},
      // Without a wildcard only the identical name matches.
      {"plain", "plain", 1},
      {"plain", "plain2", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(matchpattern(c.pattern, c.name), c.matches);
  }
}

TEST(Wildcard, AnyOfStarQuestionAndBracketMakesAPattern) {
  EXPECT_EQ(haswildcard("a*"), 1);
  EXPECT_EQ(haswildcard("a?"), 1);
  EXPECT_EQ(haswildcard("[a"), 1);
  EXPECT_EQ(haswildcard("a]b-c.d"), 0);
}

}  // namespace
