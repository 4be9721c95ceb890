#include "common/list.h"

#include "common/mem.h"

// The cursor is either a node (the sentinel meaning "before the first
// element") or null, meaning the iteration has passed the last element and
// stays there until the next list_first.

// A block of nodes: this header, then the nodes.
struct ListBlock {
  ListBlock* previous;
};

namespace {

constexpr int FIRST_BLOCK_NODES = 4;
constexpr int LARGEST_BLOCK_NODES = 1024;

ListNode* BlockNodes(ListBlock* block) { return reinterpret_cast<ListNode*>(block + 1); }

// A node for a new element: a spare one, or the next of the newest block,
// or the first of a new block twice the size of the last.
ListNode* NewNode(List* list) {
  if (ListNode* node = list->spare) {
    list->spare = node->next;
    return node;
  }
  if (!list->blocks || list->blockUsed == list->blockSize) {
    int size = list->blocks ? list->blockSize * 2 : FIRST_BLOCK_NODES;
    if (size > LARGEST_BLOCK_NODES) size = LARGEST_BLOCK_NODES;
    auto* block = static_cast<ListBlock*>(mem_alloc(MEM_TAG, sizeof(ListBlock) + size * sizeof(ListNode)));
    block->previous = list->blocks;
    list->blocks = block;
    list->blockSize = size;
    list->blockUsed = 0;
  }
  return &BlockNodes(list->blocks)[list->blockUsed++];
}

}  // namespace

List* list_init(ListDestroy destroy, ListCompare compare, ListMatch match, ListPrint print) {
  auto* list = static_cast<List*>(mem_alloc(MEM_TAG, sizeof(List)));
  list->sentinel.next = &list->sentinel;
  list->sentinel.data = nullptr;
  list->head = &list->sentinel;
  list->tail = list->head;
  list->cursor = list->head;
  list->count = 0;
  list->compare = compare;
  list->match = match;
  list->destroy = destroy;
  list->print = print;
  list->spare = nullptr;
  list->blocks = nullptr;
  list->blockSize = 0;
  list->blockUsed = 0;
  return list;
}

void list_destroy(List* list) {
  if (!list) return;
  if (list->destroy) {
    for (ListNode* node = list->head->next; node != list->head; node = node->next) list->destroy(node->data);
  }
  for (ListBlock* block = list->blocks; block;) {
    ListBlock* previous = block->previous;
    mem_free(MEM_TAG, block);
    block = previous;
  }
  mem_free(MEM_TAG, list);
}

// Links a new node holding element behind prev.
static void LinkAfter(List* list, ListNode* prev, void* element) {
  ListNode* node = NewNode(list);
  node->data = element;
  node->next = prev->next;
  prev->next = node;
  if (prev == list->tail) list->tail = node;
  list->count++;
}

int list_insert(List* list, void* element) {
  if (!element) return 0;
  // The walk stops at the sentinel at the latest, whatever compare says of
  // an element compared with itself.
  ListNode* prev = list->head;
  int order = 1;
  while (prev->next != list->head) {
    order = list->compare ? list->compare(element, prev->next->data) : -1;
    if (order >= 0) break;
    prev = prev->next;
  }
  bool equal = prev->next != list->head && order == 0;
  LinkAfter(list, prev, element);
  return equal ? 2 : 1;
}

int list_insertlast(List* list, void* element) {
  if (!element) return 0;
  LinkAfter(list, list->tail, element);
  return 1;
}

bool list_isempty(const List* list) { return list->count == 0; }

void* list_first(List* list) {
  list->cursor = list->head;
  return list_next(list);
}

void* list_next(List* list) {
  if (!list->cursor) return nullptr;
  ListNode* next = list->cursor->next;
  if (next == list->head) {
    list->cursor = nullptr;
    return nullptr;
  }
  list->cursor = next;
  return next->data;
}

void* list_last(const List* list) {
  return list->tail == list->head ? nullptr : list->tail->data;
}

ListNode* list_firstnode(List* list) {
  list_first(list);
  return list->cursor;
}

ListNode* list_nextnode(const List* list, const ListNode* node) {
  if (!node || node->next == list->head) return nullptr;
  return node->next;
}

void* list_nodedata(const ListNode* node) { return node ? node->data : nullptr; }

void* list_find(List* list, const void* key) {
  if (!list->match) return nullptr;
  for (ListNode* node = list->head->next; node != list->head; node = node->next) {
    if (list->match(node->data, key) == 0) return node->data;
  }
  return nullptr;
}

int list_remove(List* list, void* element) {
  if (!element) return 0;
  ListNode* prev = list->head;
  while (prev->next != list->head && prev->next->data != element) prev = prev->next;
  ListNode* node = prev->next;
  if (node == list->head) return 0;
  prev->next = node->next;
  if (node == list->tail) list->tail = prev;
  // The iteration stays valid: its next step yields the element that
  // followed the removed one.
  if (node == list->cursor) list->cursor = prev;
  list->count--;
  node->next = list->spare;
  list->spare = node;
  if (list->destroy) list->destroy(element);
  return 1;
}

void list_print(FILE* stream, const List* list) {
  if (!list->print) return;
  for (ListNode* node = list->head->next; node != list->head; node = node->next) {
    list->print(stream, node->data);
  }
}

int list_count(const List* list) { return list->count; }
