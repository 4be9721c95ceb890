/*
 * Exercises the list through its public calls with int elements owned by each test, so each
 * element is identified by its address and the destroy callback only records pointers. A fixture
 * builds a list with all four callbacks, while tests needing another compare build their own
 * lists. List order is read with the node walk, printing is captured in an in-memory stream, and
 * destruction is checked through the global record, which the fixture clears before each test.
 * Tests that destroy the fixture's list null it so teardown does not destroy it again.
 */
#include "common/list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Elements are ints living in the test; the destroy callback records them.
std::vector<const int*> destroyed;

void RecordDestroy(void* element) { destroyed.push_back(static_cast<const int*>(element)); }

// The model lists' kind of compare: 0 for equal, -1 for anything else.
int EqualityCompare(const void* element, const void* listElement) {
  // With list_insert this compare walks past every unequal element: for 6 into 3, 5, 7 each result
  // is -1, so the 6 lands at the end with result 1.
  return *static_cast<const int*>(element) == *static_cast<const int*>(listElement) ? 0 : -1;
}

// Walks past smaller list elements: an ascending list.
int AscendingCompare(const void* element, const void* listElement) {
  int a = *static_cast<const int*>(element);
  int b = *static_cast<const int*>(listElement);
  // With a the new element, 5 against b = 2 gives -1 and the walk passes 2; against b = 8 it gives
  // 1 and against b = 5 it gives 0, and either result stops the walk.
  return (b > a) - (b < a);
}

int MatchValue(const void* element, const void* key) {
  return *static_cast<const int*>(element) == *static_cast<const int*>(key) ? 0 : 1;
}

void PrintValue(FILE* stream, const void* element) {
  // The semicolon after each value lets an expected string such as "1;2;3;" show where each
  // element ends.
  fprintf(stream, "%d;", *static_cast<const int*>(element));
}

// The elements in list order, read with the node walk.
std::vector<int*> Elements(List* list) {
  std::vector<int*> out;
  // list_firstnode also moves the list's iteration onto the first element; the rest of the walk,
  // through list_nextnode, leaves the iteration there.
  for (ListNode* node = list_firstnode(list); node; node = list_nextnode(list, node)) {
    out.push_back(static_cast<int*>(list_nodedata(node)));
  }
  return out;
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // destroyed is global, so it must be emptied before this test's list can record into it.
    destroyed.clear();
    list = list_init(RecordDestroy, EqualityCompare, MatchValue, PrintValue);
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    // Tests that destroy the list themselves set it to null, so it is never destroyed twice.
    if (list) list_destroy(list);
  }

  void Append(std::initializer_list<int*> elements) {
    // A failed ASSERT here returns only from Append, not from the calling test.
    for (int* element : elements) ASSERT_EQ(list_insertlast(list, element), 1);
  }

  std::string Printed() {
    char* text = nullptr;
    size_t size = 0;
    // open_memstream collects what list_print writes; fclose makes text and size final, and the
    // buffer is then released with free.
    FILE* stream = open_memstream(&text, &size);
    list_print(stream, list);
    fclose(stream);
    std::string out(text, size);
    free(text);
    return out;
  }

  List* list = nullptr;
};

TEST_F(ListTest, EmptyListAnswersNothing) {
  EXPECT_TRUE(list_isempty(list));
  EXPECT_EQ(list_count(list), 0);
  EXPECT_EQ(list_first(list), nullptr);
  EXPECT_EQ(list_next(list), nullptr);
  EXPECT_EQ(list_last(list), nullptr);
  EXPECT_EQ(list_firstnode(list), nullptr);
  int key = 1;
  EXPECT_EQ(list_find(list, &key), nullptr);
  EXPECT_EQ(Printed(), "");
  EXPECT_EQ(list_remove(list, &key), 0);
  // Destroying an empty list must call the destroy callback for nothing.
  list_destroy(list);
  list = nullptr;
  EXPECT_TRUE(destroyed.empty());
}

TEST_F(ListTest, InsertIntoEmptyThenAppend) {
  int first = 4, second = 4;
  // Into an empty list the walk makes no comparison, so the result is 1 even under
  // EqualityCompare.
  EXPECT_EQ(list_insert(list, &first), 1);
  EXPECT_EQ(list_last(list), &first);
  // Appending never reports an equal element.
  EXPECT_EQ(list_insertlast(list, &second), 1);
  EXPECT_EQ(list_last(list), &second);
  EXPECT_EQ(Elements(list), (std::vector<int*>{&first, &second}));
  EXPECT_EQ(list_count(list), 2);
  EXPECT_FALSE(list_isempty(list));
}

TEST(ListInsert, EqualityCompareInsertsInFrontOfFirstEqual) {
  struct Case {
    int value;
    int result;
    size_t position;  // where the new element stands afterwards
  };
  // Against 3, 5, 7, an equal value goes in front of its equal with result 2, as 5 does at
  // position 1; an unmatched value such as 9 or 1 passes every element and becomes the tail with
  // result 1.
  const Case cases[] = {
      {5, 2, 1}, {9, 1, 3}, {3, 2, 0}, {7, 2, 2}, {1, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    List* list = list_init(nullptr, EqualityCompare, MatchValue, PrintValue);
    int three = 3, five = 5, seven = 7, value = c.value;
    for (int* element : {&three, &five, &seven}) list_insertlast(list, element);
    EXPECT_EQ(list_insert(list, &value), c.result);
    std::vector<int*> elements = Elements(list);
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[c.position], &value);
    EXPECT_EQ(list_last(list), elements.back());
    elements.erase(elements.begin() + static_cast<long>(c.position));
    EXPECT_EQ(elements, (std::vector<int*>{&three, &five, &seven}));
    list_destroy(list);
  }
}

TEST(ListInsert, OrderingCompareSortsWithNewInFrontOfEquals) {
  List* list = list_init(nullptr, AscendingCompare, MatchValue, PrintValue);
  // Traced: 5 gives [5]; 2 stops at 5, giving [2,5]; 8 passes both; the second 5 stops at the
  // first with 0, result 2; 1 stops at 2; the second 8 stops at the first 8 with 0, result 2.
  int values[] = {5, 2, 8, 5, 1, 8};
  const int results[] = {1, 1, 1, 2, 1, 2};
  for (size_t i = 0; i < 6; i++) EXPECT_EQ(list_insert(list, &values[i]), results[i]) << i;
  EXPECT_EQ(Elements(list), (std::vector<int*>{&values[4], &values[1], &values[3], &values[0],
                                               &values[5], &values[2]}));
  EXPECT_EQ(list_last(list), &values[2]);
  list_destroy(list);
}

TEST_F(ListTest, NullElementsAreRefused) {
  int one = 1;
  Append({&one});
  EXPECT_EQ(list_insert(list, nullptr), 0);
  EXPECT_EQ(list_insertlast(list, nullptr), 0);
  EXPECT_EQ(list_remove(list, nullptr), 0);
  EXPECT_EQ(list_count(list), 1);
  EXPECT_EQ(Elements(list), (std::vector<int*>{&one}));
}

TEST_F(ListTest, IterationStaysAtTheEnd) {
  int one = 1, two = 2, three = 3;
  Append({&one, &two});
  EXPECT_EQ(list_next(list), &one);  // a fresh list's iteration stands before the first
  EXPECT_EQ(list_first(list), &one);
  EXPECT_EQ(list_next(list), &two);
  EXPECT_EQ(list_next(list), nullptr);
  EXPECT_EQ(list_next(list), nullptr);
  // Past the end the cursor is null, so even an appended element is not reached until list_first
  // restarts the iteration.
  Append({&three});
  EXPECT_EQ(list_next(list), nullptr);
  EXPECT_EQ(list_first(list), &one);
}

TEST_F(ListTest, NodeWalkLeavesTheIterationAlone) {
  int one = 1, two = 2, three = 3;
  Append({&one, &two, &three});
  // Taking the first node resets the iteration, so it is done before list_first; the node walk and
  // list_print afterwards must leave the iteration standing on two.
  ListNode* first = list_firstnode(list);
  EXPECT_EQ(list_first(list), &one);
  EXPECT_EQ(list_next(list), &two);
  std::vector<int*> inner;
  for (ListNode* node = first; node; node = list_nextnode(list, node)) {
    inner.push_back(static_cast<int*>(list_nodedata(node)));
  }
  EXPECT_EQ(inner, (std::vector<int*>{&one, &two, &three}));
  EXPECT_EQ(Printed(), "1;2;3;");
  EXPECT_EQ(list_next(list), &three);
}

TEST_F(ListTest, RemovingTheCurrentElementKeepsTheIteration) {
  // Remove the element at each position while the iteration stands on it.
  for (int target = 0; target < 3; target++) {
    SCOPED_TRACE(target);
    // Each round starts from an empty list, which the emptying at its end provides; destroyed is
    // not cleared between rounds, so only its last entry is checked.
    int values[] = {10, 11, 12};
    Append({&values[0], &values[1], &values[2]});
    std::vector<int*> seen;
    for (int* element = static_cast<int*>(list_first(list)); element;
         element = static_cast<int*>(list_next(list))) {
      seen.push_back(element);
      if (element == &values[target]) {
        // Removal points the cursor at the previous node, so the loop's next list_next still
        // yields the element after the removed one.
        EXPECT_EQ(list_remove(list, element), 1);
      }
    }
    // Each element is still seen exactly once, whichever position was removed.
    EXPECT_EQ(seen, (std::vector<int*>{&values[0], &values[1], &values[2]}));
    EXPECT_EQ(list_count(list), 2);
    ASSERT_FALSE(destroyed.empty());
    EXPECT_EQ(destroyed.back(), &values[target]);
    while (int* element = static_cast<int*>(list_first(list))) list_remove(list, element);
  }
}

TEST_F(ListTest, RemovingEveryElementWhileIterating) {
  int values[] = {1, 2, 3, 4};
  Append({&values[0], &values[1], &values[2], &values[3]});
  // Each removal takes the first element and puts the cursor back on the sentinel, so list_next
  // yields the new first element until the list is empty.
  for (void* element = list_first(list); element; element = list_next(list)) {
    list_remove(list, element);
  }
  EXPECT_TRUE(list_isempty(list));
  // The tail is back at the sentinel, which lets the later append become the first element.
  EXPECT_EQ(list_last(list), nullptr);
  EXPECT_EQ(destroyed, (std::vector<const int*>{&values[0], &values[1], &values[2], &values[3]}));
  // The emptied list still takes elements at the right place.
  Append({&values[0]});
  EXPECT_EQ(list_first(list), &values[0]);
  EXPECT_EQ(list_last(list), &values[0]);
}

TEST_F(ListTest, RemoveIsByIdentityAndKeepsTheTail) {
  int one = 1, two = 2, twin = 2, three = 3;
  Append({&one, &two, &twin});
  int stranger = 2;
  // Same value, different address: removal compares pointers, so nothing is removed or destroyed.
  EXPECT_EQ(list_remove(list, &stranger), 0);
  EXPECT_TRUE(destroyed.empty());
  EXPECT_EQ(list_count(list), 3);

  // Removing the tail moves the tail back to two, so the later append of three follows two.
  EXPECT_EQ(list_remove(list, &twin), 1);
  EXPECT_EQ(destroyed, (std::vector<const int*>{&twin}));
  EXPECT_EQ(list_last(list), &two);
  Append({&three});
  EXPECT_EQ(Elements(list), (std::vector<int*>{&one, &two, &three}));

  EXPECT_EQ(list_remove(list, &one), 1);
  EXPECT_EQ(list_remove(list, &three), 1);
  // Removing three leaves two as both the first and the last element.
  EXPECT_EQ(list_last(list), &two);
  EXPECT_EQ(list_remove(list, &two), 1);
  EXPECT_TRUE(list_isempty(list));
  EXPECT_EQ(list_last(list), nullptr);
  EXPECT_EQ(list_first(list), nullptr);
}

TEST_F(ListTest, FindReturnsTheFirstMatchInOrder) {
  int one = 1, two = 2, twin = 2;
  Append({&one, &two, &twin});
  struct Case {
    int key;
    int* expected;
  };
  const Case cases[] = {{1, &one}, {2, &two}, {3, nullptr}};
  // Key 2 yields two rather than twin because the search runs from the head; finding removes
  // nothing, as the count shows.
  for (const Case& c : cases) EXPECT_EQ(list_find(list, &c.key), c.expected) << c.key;
  EXPECT_EQ(list_count(list), 3);
}

// A long list takes its nodes from several blocks, and a removed element's
// node serves a later insertion: the order and the count stay right
// through removals and insertions at every place.
TEST_F(ListTest, ManyElementsThroughRemovalsAndInsertions) {
  // Sized once, so the addresses handed to the list never move while values are filled in.
  std::vector<int> values(5000);
  std::vector<int*> expected;
  for (int i = 0; i < 5000; ++i) {
    values[i] = i;
    // 3000 appends fill blocks of 4, 8, 16 and so on up to 1024 nodes, which then stays the block
    // size: 2044 nodes plus one more 1024-node block, so ten blocks.
    if (i < 3000) {
      Append({&values[i]});
      expected.push_back(&values[i]);
    }
  }
  // Removing the 1500 even values leaves the odd ones from 1 to 2999 and 1500 spare nodes; the
  // next 1000 appends take their nodes from those spares.
  for (int i = 0; i < 3000; i += 2) ASSERT_EQ(list_remove(list, &values[i]), 1);
  std::erase_if(expected, [](int* element) { return *element % 2 == 0; });
  for (int i = 3000; i < 4000; ++i) Append({&values[i]});
  for (int i = 3000; i < 4000; ++i) expected.push_back(&values[i]);
  // Ordered insertion of copies of existing values puts each in front of its equal.
  for (int i = 4000; i < 5000; ++i) {
    // Values 1, 3, ..., 1999 are all still in the list, so each insertion stops at its equal with
    // result 2; the first 500 reuse the remaining spares.
    values[i] = 2 * (i - 4000) + 1;
    ASSERT_EQ(list_insert(list, &values[i]), 2);
    // find_if picks the first equal, which is where list_insert's walk stops as well.
    expected.insert(std::find_if(expected.begin(), expected.end(), [&](int* e) { return *e == values[i]; }),
                    &values[i]);
  }
  EXPECT_EQ(Elements(list), expected);
  // 1500 odd values, 1000 appended and 1000 inserted make 3500.
  EXPECT_EQ(list_count(list), static_cast<int>(expected.size()));
  EXPECT_EQ(list_last(list), expected.back());
}

TEST_F(ListTest, DestroyReleasesEveryElementInOrder) {
  int values[] = {7, 8, 9};
  Append({&values[0], &values[1], &values[2]});
  // Destroy calls the callback in list order; setting list to null keeps teardown from destroying
  // the list again.
  list_destroy(list);
  list = nullptr;
  EXPECT_EQ(destroyed, (std::vector<const int*>{&values[0], &values[1], &values[2]}));
}

}  // namespace
