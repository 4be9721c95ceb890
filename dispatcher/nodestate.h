// The node status of the Dispatcher and its accounting: the busy and down
// counters of the Run, and the ready queue, which holds a node exactly when
// its status is NODE_READY.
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
