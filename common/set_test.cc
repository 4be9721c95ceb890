/*
 * Tests Set through its public functions: one slot more than asked, reuse of the lowest freed
 * slot, refusal of null and unknown pointers, iteration that survives removing the current
 * element, and release of elements by owned sets. The release test runs in a child process and
 * splits its stdout at printed markers to tell which blocks each call freed.
 */
#include "common/set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "tests/support/testsupport.h"

namespace {

std::vector<void*> Iterate(Set* set) {
  std::vector<void*> out;
  // Stopping at null misses nothing, since set_add never stores a null element.
  for (void* element = set_first(set); element; element = set_next(set)) out.push_back(element);
  return out;
}

TEST(Set, HoldsOneMoreThanAskedAndRefusesWhenFull) {
  Set* set = set_init(64, nullptr);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(set_isempty(set));
  EXPECT_EQ(set_first(set), nullptr);
  // There are 66 values, so values[65] is the one refused after set_init(64) has filled its 65
  // slots.
  std::vector<int> values(66);
  for (int i = 0; i < 65; i++) {
    EXPECT_FALSE(set_isfull(set));
    ASSERT_EQ(set_add(set, &values[i]), 0) << i;
  }
  EXPECT_TRUE(set_isfull(set));
  EXPECT_EQ(set_add(set, &values[65]), -1);
  EXPECT_EQ(set_count(set), 65);
  std::vector<void*> elements = Iterate(set);
  ASSERT_EQ(elements.size(), 65u);
  EXPECT_EQ(elements.back(), &values[64]);
  set_destroy(set);
}

TEST(Set, FreedSlotIsReusedFirst) {
  int a = 1, b = 2, c = 3, d = 4, e = 5;
  Set* set = set_init(4, nullptr);
  for (int* element : {&a, &b, &c}) ASSERT_EQ(set_add(set, element), 0);
  set_remove(set, &b);
  set_remove(set, &a);
  // After b and then a are removed, slots 0 and 1 are free; d takes slot 0 and e then slot 1,
  // which gives the order d, e, c.
  ASSERT_EQ(set_add(set, &d), 0);
  EXPECT_EQ(set_first(set), &d);
  ASSERT_EQ(set_add(set, &e), 0);
  EXPECT_EQ(Iterate(set), (std::vector<void*>{&d, &e, &c}));
  EXPECT_EQ(set_count(set), 3);
  set_destroy(set);
}

TEST(Set, RemovingUnknownOrNullChangesNothing) {
  int a = 1, b = 2, twin = 1;
  Set* set = set_init(2, nullptr);
  set_add(set, &a);
  set_add(set, &b);
  // twin equals a in value but is another address, and removal compares pointers.
  set_remove(set, &twin);
  set_remove(set, nullptr);
  EXPECT_EQ(set_add(set, nullptr), -1);
  EXPECT_EQ(set_count(set), 2);
  EXPECT_EQ(Iterate(set), (std::vector<void*>{&a, &b}));
  set_destroy(set);
}

TEST(Set, RemovingTheCurrentElementKeepsTheIteration) {
  int a = 1, b = 2, c = 3;
  Set* set = set_init(3, nullptr);
  for (int* element : {&a, &b, &c}) set_add(set, element);
  std::vector<void*> seen;
  for (void* element = set_first(set); element; element = set_next(set)) {
    seen.push_back(element);
    // Emptying the slot at the cursor leaves set_next to go on from cursor + 1, so b and c are
    // still reached.
    set_remove(set, element);
  }
  EXPECT_EQ(seen, (std::vector<void*>{&a, &b, &c}));
  EXPECT_TRUE(set_isempty(set));
  EXPECT_EQ(set_next(set), nullptr);
  // Past the end the iteration stays there, even when a slot fills again.
  set_add(set, &a);
  EXPECT_EQ(set_next(set), nullptr);
  EXPECT_EQ(set_first(set), &a);
  set_destroy(set);
}

// The allocation trace's address field: the block address as "%8x".
std::string TraceAddress(const void* block) {
  char text[32];
  snprintf(text, sizeof text, "%8x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(block)));
  return text;
}

// Addresses of the "free" lines of an allocation trace, in order.
std::vector<std::string> FreedAddresses(const std::string& trace) {
  std::vector<std::string> out;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    // A free line's address is its last 8 characters, the width that "%8x" gives.
    if (line.rfind("free   ", 0) == 0 && line.size() >= 8) out.push_back(line.substr(line.size() - 8));
  }
  return out;
}

// An owned set releases each element it drops, by remove or destroy; a
// set that only refers to its elements releases none of them.
TEST(Set, OwnedSetsReleaseTheirElements) {
  for (bool owned : {true, false}) {
    SCOPED_TRACE(owned);
    testsupport::ChildResult child = testsupport::RunChild([owned] {
      void* elements[3];
      for (void*& element : elements) element = mem_alloc(MEM_TAG, 16);
      Set* set = set_init(3, owned ? mem_free : nullptr);
      for (void* element : elements) set_add(set, element);
      mem_seton(OUT_STDOUT, nullptr);
      for (void* element : elements) printf("element %s\n", TraceAddress(element).c_str());
      // The markers divide the output so the frees made by set_remove and set_destroy can be
      // counted apart.
      printf("remove\n");
      set_remove(set, elements[1]);
      printf("destroy\n");
      set_destroy(set);
      printf("end\n");
      // An unowned set leaves its elements allocated, so the child frees them after the end
      // marker, outside the counted ranges.
      if (!owned) {
        for (void* element : elements) mem_free(MEM_TAG, element);
      }
      fflush(stdout);
    });
    ASSERT_EQ(child.status, 0) << child.err;

    std::vector<std::string> addresses;
    std::istringstream lines(child.out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("element ", 0) == 0) addresses.push_back(line.substr(8));
    }
    ASSERT_EQ(addresses.size(), 3u);
    size_t removeAt = child.out.find("remove\n");
    size_t destroyAt = child.out.find("destroy\n");
    size_t endAt = child.out.find("end\n");
    ASSERT_NE(endAt, std::string::npos);
    std::vector<std::string> at_remove =
        FreedAddresses(child.out.substr(removeAt, destroyAt - removeAt));
    std::vector<std::string> atDestroy = FreedAddresses(child.out.substr(destroyAt, endAt - destroyAt));

    auto count = [](const std::vector<std::string>& freed, const std::string& address) {
      return std::count(freed.begin(), freed.end(), address);
    };
    // When owned, the removed element is freed at remove and not again, and the other two at
    // destroy; when not owned, neither call frees any of them.
    EXPECT_EQ(count(at_remove, addresses[1]), owned ? 1 : 0);
    EXPECT_EQ(count(atDestroy, addresses[1]), 0);
    EXPECT_EQ(count(atDestroy, addresses[0]), owned ? 1 : 0);
    EXPECT_EQ(count(atDestroy, addresses[2]), owned ? 1 : 0);
    // The slots and the header are released either way.
    EXPECT_EQ(atDestroy.size(), owned ? 4u : 2u);
  }
}

}  // namespace
