#include "dispatcher/nodestate.h"

namespace {

// The counter of a status, or null for NODE_READY (counted by the queue).
int* counter(Run* run, int status) {
  if (status == NODE_BUSY) return &run->busyCount;
  if (status == NODE_DOWN) return &run->downCount;
  return nullptr;
}

// Moves the node to status; a node that was ready leaves the ready queue.
void leave(Run* run, Node* node, int status) {
  int old = node->status;
  if (old == status) return;
  SetNodeState(run, node, status);
  if (old == NODE_READY) queue_remove(run->readyQueue, node);
}

}  // namespace

void SetNodeState(Run* run, Node* node, int status) {
  if (node->status == status) return;
  if (int* old = counter(run, node->status)) --*old;
  if (int* now = counter(run, status)) ++*now;
  node->status = status;
}

void NodeReady(Run* run, Node* node) {
  if (node->status == NODE_READY) return;
  SetNodeState(run, node, NODE_READY);
  queue_put(run->readyQueue, node);
}

void NodeBusy(Run* run, Node* node) { leave(run, node, NODE_BUSY); }

void NodeDown(Run* run, Node* node) { leave(run, node, NODE_DOWN); }
