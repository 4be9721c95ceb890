/*
 * Keeps element pointers in a fixed array where a null slot is free, with used counting the
 * non-null slots and cursor holding a slot index that set_first resets and set_next advances.
 * Because the cursor is an index rather than an element, removing the element just returned leaves
 * the walk intact. The owner only decides whether set_remove and set_destroy pass dropped elements
 * to mem_free.
 */
#include "common/set.h"

#include <climits>

// The cursor runs from -1 (before the first slot) to capacity (past the
// last slot, where set_next keeps returning null).

Set* set_init(int n, SetOwner owner) {
  // Capacity is n + 1, so n == INT_MAX is refused because it would overflow int.
  if (n < 0 || n == INT_MAX) return nullptr;
  auto* set = static_cast<Set*>(mem_alloc(MEM_TAG, sizeof(Set)));
  int capacity = n + 1;
  auto* slots = static_cast<void**>(mem_alloc(MEM_TAG, sizeof(void*) * static_cast<std::size_t>(capacity)));
  for (int i = 0; i < capacity; i++) slots[i] = nullptr;
  set->capacity = capacity;
  set->cursor = -1;
  set->slots = slots;
  set->used = 0;
  set->owner = owner;
  return set;
}

void set_destroy(Set* set) {
  if (!set) return;
  if (set->owner) {
    for (int i = 0; i < set->capacity; i++) {
      if (set->slots[i]) mem_free(MEM_TAG, set->slots[i]);
    }
  }
  mem_free(MEM_TAG, set->slots);
  mem_free(MEM_TAG, set);
}

int set_add(Set* set, void* element) {
  // A null pointer marks a free slot, so it cannot be held.
  if (!element) return -1;
  for (int i = 0; i < set->capacity; i++) {
    if (!set->slots[i]) {
      set->slots[i] = element;
      set->used++;
      return 0;
    }
  }
  return -1;
}

bool set_isempty(const Set* set) { return set->used == 0; }

bool set_isfull(const Set* set) { return set->used == set->capacity; }

void* set_first(Set* set) {
  set->cursor = -1;
  return set_next(set);
}

void* set_next(Set* set) {
  // Once past the end, the cursor stays at capacity, so a slot filled afterward is not seen until
  // set_first starts over.
  int start = set->cursor < set->capacity ? set->cursor + 1 : set->capacity;
  for (int i = start; i < set->capacity; i++) {
    if (set->slots[i]) {
      set->cursor = i;
      return set->slots[i];
    }
  }
  set->cursor = set->capacity;
  return nullptr;
}

void set_remove(Set* set, void* element) {
  if (!element) return;
  for (int i = 0; i < set->capacity; i++) {
    // Only the first slot holding this exact pointer is emptied; a pointer not held changes
    // nothing.
    if (set->slots[i] == element) {
      set->slots[i] = nullptr;
      set->used--;
      if (set->owner) mem_free(MEM_TAG, element);
      return;
    }
  }
}

int set_count(const Set* set) { return set->used; }
