#include "dispatcher/nodestate.h"

#include <cstdlib>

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

// A node's position among the run's nodes: its name.
int nodeposition(const Node* node) { return std::atoi(node->name); }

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

NodeTurn* NodeTurnOf(const Run* run, const Node* node) {
  int at = nodeposition(node);
  return run->nodeTurns != nullptr && at >= 0 && at < run->nodeCount ? &run->nodeTurns[at] : nullptr;
}

void NodeOut(Run* run, Node* node) {
  NodeTurn* turn = NodeTurnOf(run, node);
  if (turn == nullptr || turn->out) return;
  turn->out = true;
  run->outNodes++;
}

bool NodeIn(Run* run, Node* node) {
  NodeTurn* turn = NodeTurnOf(run, node);
  if (turn == nullptr) return true;
  if (turn->givenUp) return false;
  if (turn->out) {
    turn->out = false;
    run->outNodes--;
  }
  return true;
}

bool NodeIsOut(const Run* run, const Node* node) {
  const NodeTurn* turn = NodeTurnOf(run, node);
  return turn != nullptr && turn->out;
}
