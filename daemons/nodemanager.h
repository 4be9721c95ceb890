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
// says. A start or connection that fails is reported as an "error" text and
// as "down NAME"; so is a node server whose message does not arrive whole
// within 15 s, or whose connection ends. At "cleanup" or "exit" a connection
// still being made is given up and its node reported down as well.
#pragma once

// Node states in the node manager.
constexpr int NODE_DOWN = 0;
constexpr int NODE_CONNECTED = 1;
// Longest word of a "start" message taken.
constexpr int NM_MAXFIELD = 255;

int nodemanager_main(int argc, char** argv);
