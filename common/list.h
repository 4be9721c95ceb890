// List: ordered collection of element pointers, parameterised by four
// callbacks that it applies to its elements. A circular singly linked list
// with a sentinel node and one iteration cursor per list. The nodes come
// from blocks of growing size that the list keeps until it is destroyed, so
// that a list of a million elements costs one node each and no allocation
// of its own per element; a removed element's node is used again.
#pragma once

#include <cstdio>

struct ListNode {
  ListNode* next;
  void* data;
};

// compare(new element, list element): 0 means equal; the new element goes in
// front of the first element for which the result is 0 or positive.
using ListCompare = int (*)(const void* element, const void* listElement);
// match(list element, key): 0 means the element matches the key.
using ListMatch = int (*)(const void* element, const void* key);
using ListDestroy = void (*)(void* element);
using ListPrint = void (*)(FILE* stream, const void* element);

struct ListBlock;

struct List {
  ListNode* head;    // sentinel; its data slot is scratch for the searches
  ListNode* tail;    // last node, the sentinel when empty
  ListNode* cursor;  // where the list's one iteration stands
  int count;
  ListCompare compare;
  ListMatch match;
  ListDestroy destroy;
  ListPrint print;

  // Node storage.
  ListNode sentinel;   // what head points at
  ListNode* spare;     // nodes given back by removals, linked by next
  ListBlock* blocks;   // the newest block, which links to the older ones
  int blockSize;       // nodes in the newest block
  int blockUsed;       // of them handed out
};

// A null callback is allowed: nothing is released, insertion appends, nothing
// matches, nothing is printed.
List* list_init(ListDestroy destroy, ListCompare compare, ListMatch match, ListPrint print);
void list_destroy(List* list);
// Ordered insertion: 1, 2 when the element it was put in front of compares
// equal (it is inserted all the same), 0 when nothing could be inserted.
int list_insert(List* list, void* element);
// Appends at the tail: 1, or 0 when nothing could be inserted.
int list_insertlast(List* list, void* element);
bool list_isempty(const List* list);
void* list_first(List* list);
// Null once the iteration has passed the last element, and at every later
// call until list_first starts it again.
void* list_next(List* list);
void* list_last(const List* list);
ListNode* list_firstnode(List* list);
ListNode* list_nextnode(const List* list, const ListNode* node);
void* list_nodedata(const ListNode* node);
void* list_find(List* list, const void* key);
// Removes this very element pointer (identity) and destroys it: 1, or 0 when
// the pointer is not in the list. Removing the iteration's current element
// keeps the iteration: list_next then yields the element that followed it.
int list_remove(List* list, void* element);
void list_print(FILE* stream, const List* list);
int list_count(const List* list);

// Hands every element to visit, in order, without moving the list's one
// iteration cursor, so that a walk never restarts an iteration in progress
// (a value enumeration over the plan's parameters uses it).
template <typename Visit>
void list_foreach(List* list, Visit visit) {
  if (!list) return;
  for (ListNode* node = list_nextnode(list, list->head); node; node = list_nextnode(list, node)) {
    visit(list_nodedata(node));
  }
}
