// Walks a List without moving its one iteration cursor, so that a walk over
// the plan's parameters never restarts a value enumeration that uses it.
#pragma once

#include "common/list.h"

template <typename Visit>
void list_foreach(List* list, Visit visit) {
  if (!list) return;
  for (ListNode* node = list_nextnode(list, list->head); node; node = list_nextnode(list, node)) {
    visit(list_nodedata(node));
  }
}
