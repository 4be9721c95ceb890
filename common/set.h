// Set: fixed-capacity table of element pointers, filled at the lowest free
// slot, iterated in slot order.
#pragma once

#include "common/mem.h"

// A non-null owner marks a set that owns its elements and releases every
// element it drops with mem_free; the function itself is never called.
using SetOwner = void (*)(MemTag tag, void* block);

struct Set {
  int capacity;  // one more than the number given at creation
  int cursor;
  void** slots;  // null marks a free slot
  int used;
  SetOwner owner;
};

Set* set_init(int n, SetOwner owner);
void set_destroy(Set* set);
// 0, or -1 when the set is full.
int set_add(Set* set, void* element);
bool set_isempty(const Set* set);
bool set_isfull(const Set* set);
void* set_first(Set* set);
void* set_next(Set* set);
void set_remove(Set* set, void* element);
int set_count(const Set* set);
