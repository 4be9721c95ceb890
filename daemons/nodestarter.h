// The node starter: one per node start, started detached by the node manager
// with "-s CHANNEL". On the channel it receives the run's secret ("secret
// HEX", common/auth.h) and then "HOST USER PASSWORD VERSION" (the password
// masked in the trace); it makes sure a node server runs on the host
// (node_start, daemons/nodestart.h), handing that server the secret, and
// answers "port PORT" and "exit 0", or "exit 1" when no node server could be
// started. Reports go to the node manager as "error TEXT".
#pragma once

#include "plan/model.h"

// Longest host, user and password taken.
constexpr int NST_MAXFIELD = NODE_MAXWORD;

int nodestarter_main(int argc, char** argv);
