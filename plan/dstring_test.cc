/*
 * Tests DynString: growth by doubling from 64 bytes, clearing that keeps the buffer, bytes
 * appended as given even when they contain NUL, appending a string's own text, and refusing
 * lengths that would not fit its int sizes. Each test makes its own string with dstrnew and
 * releases it with dstrfree.
 */
#include "plan/dstring.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Whatever the appends, the buffer holds the text and its NUL, and the
// capacity never shrinks; a fresh string starts at 64 bytes.
TEST(DynString, GrowsToHoldWhatIsAppended) {
  // Each row is a sequence of append lengths chosen around the doubling points. 63 bytes plus the
  // NUL just fit in 64. 64 bytes need 65, so the buffer grows to 128. {60, 4} needs 65, {127, 1}
  // needs 129 and grows to 256. The zeros test appends that change nothing.
  const std::vector<std::vector<size_t>> cases = {
      {}, {63}, {64}, {200}, {60, 3}, {60, 4}, {127, 1}, {1000}, {1, 0, 5000, 1}, {0, 0},
  };
  for (const std::vector<size_t>& appends : cases) {
    DynString* string = dstrnew();
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(string->capacity, 64);
    std::string expected;
    char fill = 'a';
    for (size_t n : appends) {
      int before = string->capacity;
      std::string piece(n, fill++);
      char* result = dstrncat(string, piece.data(), n);
      EXPECT_EQ(result, dstrtext(string));
      expected += piece;
      EXPECT_GE(string->capacity, before) << expected.size();
      // The capacity is always greater than the length, which leaves room for the NUL.
      EXPECT_GT(string->capacity, dstrlen(string)) << expected.size();
    }
    EXPECT_EQ(dstrlen(string), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(dstrtext(string)), expected);
    dstrfree(string);
  }
}

TEST(DynString, ClearKeepsTheCapacity) {
  DynString* string = dstrnew();
  dstrncat(string, std::string(200, 'x').c_str(), 200);
  int grown = string->capacity;
  char* buffer = dstrtext(string);
  dstrclear(string);
  EXPECT_EQ(dstrlen(string), 0);
  EXPECT_STREQ(dstrtext(string), "");
  EXPECT_EQ(string->capacity, grown);
  // Clearing keeps the very same buffer, not only its size.
  EXPECT_EQ(dstrtext(string), buffer);
  dstrcat(string, "plan");
  dstrcat(string, "");
  dstrcat(string, ".pln");
  EXPECT_STREQ(dstrtext(string), "plan.pln");
  EXPECT_EQ(dstrlen(string), 8);
  dstrfree(string);
}

TEST(DynString, KeepsEmbeddedNulBytes) {
  DynString* string = dstrnew();
  const char bytes[] = {'a', '\0', 'b', '\0', 'c'};
  dstrncat(string, bytes, sizeof bytes);
  dstrncat(string, bytes, sizeof bytes);
  ASSERT_EQ(dstrlen(string), 10);
  EXPECT_EQ(std::string(dstrtext(string), 10), std::string(bytes, 5) + std::string(bytes, 5));
  EXPECT_EQ(dstrtext(string)[10], '\0');
  dstrfree(string);
}

// Appending a string's own text to it, with and without growing.
TEST(DynString, AppendsItsOwnText) {
  for (size_t size : {10u, 40u, 100u}) {
    DynString* string = dstrnew();
    std::string text;
    for (size_t i = 0; i < size; i++) text += static_cast<char>('a' + i % 26);
    dstrcat(string, text.c_str());
    // With 10 characters the self-append needs 21 bytes and fits in 64, so it copies within the
    // buffer. With 40 characters it needs 81 and grows. With 100 the first append already grew to
    // 128, and the self-append needs 201 and grows again.
    dstrncat(string, dstrtext(string), static_cast<size_t>(dstrlen(string)));
    EXPECT_EQ(std::string(dstrtext(string)), text + text) << size;
    dstrfree(string);
  }
}

// A length that does not fit the string's int sizes is refused and the
// string stays as it was.
TEST(DynString, RefusesLengthsBeyondItsSizes) {
  DynString* string = dstrnew();
  dstrcat(string, "kept");
  int capacity = string->capacity;
  char* buffer = dstrtext(string);
  // After "kept", 5 bytes are used, so any n above INT_MAX - 5 is refused before the source is
  // read. That is why the one-byte "" can be passed with these lengths.
  for (size_t n : {static_cast<size_t>(INT_MAX), static_cast<size_t>(INT_MAX) - 4, SIZE_MAX}) {
    EXPECT_EQ(dstrncat(string, "", n), nullptr) << n;
  }
  EXPECT_STREQ(dstrtext(string), "kept");
  EXPECT_EQ(dstrlen(string), 4);
  EXPECT_EQ(string->capacity, capacity);
  EXPECT_EQ(dstrtext(string), buffer);
  dstrfree(string);
}

}  // namespace
