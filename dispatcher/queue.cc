/*
 * Implements the queue on a ring of capacity + 1 slots, so one slot always stays free and head ==
 * tail means an empty ring. Removal nulls a slot in place and lowers count. Peek and get step head
 * over such holes. Put goes through queue_full, which squeezes the holes out only when tail sits
 * in the slot just before head.
 */
#include "dispatcher/queue.h"

#include "common/mem.h"

namespace {

int nextslot(const Queue* queue, int slot) { return slot + 1 == queue->size ? 0 : slot + 1; }

// Moves every element towards head over the holes, keeping their order.
void compact(Queue* queue) {
  int to = queue->head;
  // Example: capacity 3 holding a, null, c in slots 0 to 2 with tail 3. Here a stays at 0, c moves
  // to 1, slot 2 is cleared and tail becomes 2.
  for (int from = queue->head; from != queue->tail; from = nextslot(queue, from)) {
    if (queue->slots[from] == nullptr) continue;
    queue->slots[to] = queue->slots[from];
    to = nextslot(queue, to);
  }
  for (int slot = to; slot != queue->tail; slot = nextslot(queue, slot)) queue->slots[slot] = nullptr;
  queue->tail = to;
}

}  // namespace

Queue* queue_init(int capacity) {
  // A negative capacity acts as 0, which gives one slot, so no put ever succeeds.
  if (capacity < 0) capacity = 0;
  auto* queue = static_cast<Queue*>(mem_alloc(MEM_TAG, sizeof(Queue)));
  queue->size = capacity + 1;
  queue->head = queue->tail = queue->count = 0;
  queue->slots = static_cast<void**>(mem_alloc(MEM_TAG, sizeof(void*) * queue->size));
  for (int i = 0; i < queue->size; ++i) queue->slots[i] = nullptr;
  return queue;
}

void queue_free(Queue* queue) {
  if (queue == nullptr) return;
  mem_free(MEM_TAG, queue->slots);
  mem_free(MEM_TAG, queue);
}

int queue_full(Queue* queue) {
  // When removals have left holes, compacting frees at least one slot at the tail. Count decides
  // fullness, not the ring's positions.
  if (nextslot(queue, queue->tail) == queue->head) compact(queue);
  return queue->count == queue->size - 1;
}

int queue_put(Queue* queue, void* element) {
  // Null is refused because a null slot marks a hole.
  if (element == nullptr) return -1;
  if (queue_full(queue)) return -1;
  // After queue_full the ring has a free slot at the tail unless it holds
  // its capacity.
  queue->slots[queue->tail] = element;
  queue->tail = nextslot(queue, queue->tail);
  queue->count++;
  return 0;
}

void* queue_peek(Queue* queue) {
  if (queue->count == 0) return nullptr;
  while (queue->slots[queue->head] == nullptr) queue->head = nextslot(queue, queue->head);
  return queue->slots[queue->head];
}

void* queue_get(Queue* queue) {
  void* element = queue_peek(queue);
  if (element == nullptr) return nullptr;
  queue->slots[queue->head] = nullptr;
  queue->head = nextslot(queue, queue->head);
  queue->count--;
  return element;
}

void queue_remove(Queue* queue, void* element) {
  if (element == nullptr) return;
  for (int slot = queue->head; slot != queue->tail; slot = nextslot(queue, slot)) {
    if (queue->slots[slot] == element) {
      queue->slots[slot] = nullptr;
      queue->count--;
      return;
    }
  }
}

int queue_empty(const Queue* queue) { return queue->count == 0 ? 1 : 0; }

int queue_count(const Queue* queue) { return queue->count; }
