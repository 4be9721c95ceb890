// The node status of the Dispatcher and its accounting: the busy and down
// counters of the Run, and the ready queue, which holds a node exactly when
// its status is NODE_READY; and whether run control counts a node in the run
// (its NodeTurn).
#pragma once

#include "dispatcher/run.h"

// Sets the status and keeps busyCount and downCount; the ready queue is
// not touched (the caller keeps it in step).
void SetNodeState(Run* run, Node* node, int status);
// Ready: appended to the ready queue unless it was ready already.
void NodeReady(Run* run, Node* node);
// Busy, or down: taken out of the ready queue when it was ready.
void NodeBusy(Run* run, Node* node);
void NodeDown(Run* run, Node* node);

// What run control keeps of the node; null for a node the run does not
// know.
NodeTurn* NodeTurnOf(const Run* run, const Node* node);
// Takes a node out of the run for good (not started, or lost): it counts
// in outNodes.
void NodeOut(Run* run, Node* node);
// A node that comes back (the node manager reports it again) is in again,
// unless run control gave it up: whether it is in.
bool NodeIn(Run* run, Node* node);
bool NodeIsOut(const Run* run, const Node* node);
