// The node manager: one per run, started detached by the Dispatcher with
// "-s CHANNEL". The first message on the channel is the run's secret
// ("secret HEX", common/auth.h). Then, from the Dispatcher:
//   "start NAME HOST USER PASSWORD VERSION"  start a node starter for the node
//   "cleanup" / "exit"                        tell every node server, then end
// and to it: "active NAME PORT ID", "ready NAME", "busy NAME", "down NAME",
// "error TEXT", and at the end "exit 0" (or "exit 1" after a fatal report).
// Each node starter gets the secret and "HOST USER PASSWORD VERSION" on its
// channel; once it reports "port P" and "exit 0", the node manager opens the
// manager connection to the node server (proved with the secret) without
// holding up its loop (daemons/nodeconnect.h), and relays what the server
// says. A start or connection that fails is reported as one "error" text,
// naming the node and why (what its starter said), and as "down NAME"; so
// is a node server whose message does not arrive whole within 15 s, whose
// connection ends, or that says nothing for 30 s (its tick did not come). A starter's "note TEXT" (a host that does not
// answer yet) is told at once, while the start goes on. At "cleanup" or
// "exit" the starts still under way get a few seconds to end, so that a
// refused login is still told and a node server started meanwhile is told
// the word too; then they are given up, each node reported down. A
// Dispatcher that goes away without a word (killed) leaves no node behind:
// its node servers are told "cleanup" all the same.
#pragma once

// Node states in the node manager.
constexpr int NODE_DOWN = 0;
constexpr int NODE_CONNECTED = 1;
// Longest word of a "start" message taken.
constexpr int NM_MAXFIELD = 255;

int nodemanager_main(int argc, char** argv);
