// A connection to a node server made on an event loop (common/evloop.h), so
// that the loop goes on serving everything else while it is made: connection
// attempts as node_connect makes them (each limited to NET_ATTEMPTMS, a pause
// of NET_RETRYPAUSEMS after a failed one), then the client's side of the
// run's proof (common/auth.h) in a role, within AUTH_TIMEOUTMS. A node
// server that closes the connection before the proof is over (a busy one
// makes room so) costs one attempt, as a refused connection does.
//
//   NodeConnect* pending = node_connectbegin(loop, host, version, port,
//                                            NET_CONNECTTRIES, "manager",
//                                            onconnected, node);
//
// done is called exactly once, from a callback of the loop and never from
// node_connectbegin itself: with the proven connection (blocking,
// close-on-exec, with the settings of net_tcpoptions; the caller owns it) or with -1 and the
// reason in why. The pending connection is freed before done runs; until
// then node_connectcancel ends it without a call.
#pragma once

struct EvLoop;
struct NodeConnect;

using NodeConnectProc = void (*)(int fd, const char* why, void* data);

// Port 0 asks the host's portmapper for the node server's port (one bounded
// lookup, made before the connection attempts). attempts is at least 1.
NodeConnect* node_connectbegin(EvLoop* loop, const char* host, unsigned long version, int port,
                               int attempts, const char* role, NodeConnectProc done, void* data);
// Ends a pending connection: its socket is closed and done is not called.
void node_connectcancel(NodeConnect* pending);
