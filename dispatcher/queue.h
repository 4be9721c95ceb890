// A bounded first-in-first-out queue of element pointers: a ring of slots in
// which removing an element from the middle leaves a hole instead of moving
// the others. Holes are skipped when the head is read and squeezed out only
// when a put finds no free slot at the tail. The queue does not own its
// elements.
#pragma once

struct Queue {
  int size;      // slots: capacity + 1
  int head;      // slot of the first element, or of a hole before it
  int tail;      // slot where the next element is stored
  void** slots;  // the ring; null marks a hole
  int count;     // elements held, holes not counted
};

Queue* queue_init(int capacity);
void queue_free(Queue* queue);
// Appends at the tail: 0, or -1 when the queue holds its capacity.
int queue_put(Queue* queue, void* element);
// The first element, or null when empty; moves head over leading holes.
void* queue_peek(Queue* queue);
// The first element, taken out; null when empty.
void* queue_get(Queue* queue);
// Takes the first occurrence of element out, leaving a hole; nothing when
// the element is not held.
void queue_remove(Queue* queue, void* element);
int queue_empty(const Queue* queue);
// Compacts when the ring has no free slot at the tail; 1 when the queue
// holds its capacity.
int queue_full(Queue* queue);
int queue_count(const Queue* queue);
