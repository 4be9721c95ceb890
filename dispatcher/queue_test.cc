/*
 * Tests the queue on its own, first with fixed cases and then against a std::deque model under
 * random puts, gets and removals. It then tests the node-status calls, checking that the ready
 * queue and the busy and down counters stay in step with every node's status.
 */
#include "dispatcher/queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include "dispatcher/nodestate.h"

namespace {

// Only the addresses matter here: eight distinct non-null element pointers.
int items[8];

TEST(Queue, CapacityZeroIsAlwaysEmpty) {
  Queue* q = queue_init(0);
  EXPECT_EQ(q->size, 1);
  EXPECT_EQ(queue_put(q, &items[0]), -1);
  EXPECT_EQ(queue_empty(q), 1);
  EXPECT_EQ(queue_get(q), nullptr);
  EXPECT_EQ(queue_full(q), 1);
  queue_free(q);
}

TEST(Queue, PutAfterRemoveCompactsAndKeepsOrder) {
  Queue* q = queue_init(3);
  for (int i : {0, 1, 2}) EXPECT_EQ(queue_put(q, &items[i]), 0);
  EXPECT_EQ(queue_put(q, &items[3]), -1);
  queue_remove(q, &items[1]);
  EXPECT_EQ(queue_count(q), 2);
  // The queue was full before, but the hole left by items[1] makes queue_full compact it to
  // items[0], items[2] with tail 2, so items[3] lands in slot 2.
  EXPECT_EQ(queue_put(q, &items[3]), 0);
  EXPECT_EQ(queue_get(q), &items[0]);
  EXPECT_EQ(queue_get(q), &items[2]);
  EXPECT_EQ(queue_get(q), &items[3]);
  EXPECT_EQ(queue_get(q), nullptr);
  queue_free(q);
}

TEST(Queue, RemovingTheHeadOrAStrangerElement) {
  Queue* q = queue_init(4);
  for (int i : {0, 1, 2}) queue_put(q, &items[i]);
  queue_remove(q, &items[0]);
  EXPECT_EQ(queue_peek(q), &items[1]);
  // Removing the head left a hole at slot 0, and peek moved head past it to slot 1.
  EXPECT_EQ(q->head, 1);
  // items[5] was never put, so nothing changes.
  queue_remove(q, &items[5]);
  EXPECT_EQ(queue_count(q), 2);
  queue_free(q);
}

// Puts, gets and removals at random against a plain model, across many
// wraps of the ring.
TEST(Queue, RandomOperationsFollowTheModel) {
  // A fixed seed makes every run repeat the same steps.
  std::mt19937 random(7);
  for (int capacity : {1, 2, 5, 8}) {
    Queue* q = queue_init(capacity);
    std::deque<int*> model;
    for (int step = 0; step < 20000; ++step) {
      // There are only eight elements, so a put often meets one that is already held.
      int* element = &items[random() % 8];
      switch (random() % 3) {
        case 0: {
          bool held = std::find(model.begin(), model.end(), element) != model.end();
          if (held) break;  // the queues of the Dispatcher never hold an element twice
          bool room = static_cast<int>(model.size()) < capacity;
          ASSERT_EQ(queue_put(q, element), room ? 0 : -1);
          if (room) model.push_back(element);
          break;
        }
        case 1: {
          void* got = queue_get(q);
          ASSERT_EQ(got, model.empty() ? nullptr : model.front());
          if (!model.empty()) model.pop_front();
          break;
        }
        default: {
          queue_remove(q, element);
          auto at = std::find(model.begin(), model.end(), element);
          if (at != model.end()) model.erase(at);
        }
      }
      ASSERT_EQ(queue_count(q), static_cast<int>(model.size()));
      ASSERT_EQ(queue_peek(q), model.empty() ? nullptr : model.front());
    }
    queue_free(q);
  }
}

// A run of n nodes with a ready queue of capacity n. downCount starts at n, counting every node as
// down, as makeserverqueues does.
struct NodeRun {
  ::Run* run = NewRun();
  std::vector<Node> nodes;
  explicit NodeRun(int n) : nodes(n) {
    for (Node& node : nodes) node = Node{};
    run->readyQueue = queue_init(n);
    run->downCount = n;
  }
  ~NodeRun() { FreeRun(run); }
};

TEST(NodeState, ReadyTwiceIsQueuedOnceAndReadyAgainGoesToTheTail) {
  NodeRun r(3);
  Node* a = &r.nodes[0];
  Node* b = &r.nodes[1];
  NodeReady(r.run, a);
  NodeReady(r.run, a);
  EXPECT_EQ(queue_count(r.run->readyQueue), 1);
  NodeReady(r.run, b);
  NodeBusy(r.run, a);
  // a left the queue as a hole when it became busy, so when it is ready again it is appended
  // behind b.
  NodeReady(r.run, a);
  EXPECT_EQ(queue_get(r.run->readyQueue), b);
  EXPECT_EQ(queue_get(r.run->readyQueue), a);
}

TEST(NodeState, ActivationFromDownToBusyCountsWithoutTheQueue) {
  NodeRun r(2);
  // Going from down to busy has no ready step, so only the counters move.
  SetNodeState(r.run, &r.nodes[0], NODE_BUSY);
  EXPECT_EQ(r.run->downCount, 1);
  EXPECT_EQ(r.run->busyCount, 1);
  EXPECT_EQ(queue_count(r.run->readyQueue), 0);
}

// At random: a node is in the ready queue exactly when it is ready, in the
// order in which the nodes became ready, and the counters add up.
TEST(NodeState, RandomChangesKeepTheQueueAndCountersTrue) {
  std::mt19937 random(11);
  constexpr int NODES = 6;
  NodeRun r(NODES);
  std::deque<Node*> order;
  for (int step = 0; step < 20000; ++step) {
    Node* node = &r.nodes[random() % NODES];
    int old = node->status;
    switch (random() % 4) {
      case 0:
        NodeReady(r.run, node);
        if (old != NODE_READY) order.push_back(node);
        break;
      case 1:
        NodeBusy(r.run, node);
        break;
      case 2:
        NodeDown(r.run, node);
        break;
      default:
        // Only a down node is set straight to busy; a node in any other status is left as it is.
        if (old == NODE_DOWN) SetNodeState(r.run, node, NODE_BUSY);
    }
    // Any step that took a ready node out of ready also drops it from the expected order.
    if (old == NODE_READY && node->status != NODE_READY) order.erase(std::find(order.begin(), order.end(), node));

    int ready = 0, busy = 0, down = 0;
    for (Node& n : r.nodes) {
      ready += n.status == NODE_READY;
      busy += n.status == NODE_BUSY;
      down += n.status == NODE_DOWN;
    }
    ASSERT_EQ(queue_count(r.run->readyQueue), ready);
    ASSERT_EQ(r.run->busyCount, busy);
    ASSERT_EQ(r.run->downCount, down);
    // Every node is counted in exactly one status.
    ASSERT_EQ(ready + busy + down, NODES);
  }
  // The queue yields the ready nodes in the order they became ready.
  for (Node* expected : order) ASSERT_EQ(queue_get(r.run->readyQueue), expected);
  EXPECT_EQ(queue_get(r.run->readyQueue), nullptr);
}

}  // namespace
