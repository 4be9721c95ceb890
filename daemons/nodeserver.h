// The node server: runs on a node host for a run, started by a telnet login
// (daemons/nodestart.h). It announces its startup key and port on standard
// output, takes the run's secret over the startup connection, and then serves
// the manager connections of the node manager, polls, and task connections of
// job managers, admitting at most NS_MAXJOBS job servers at a time, each in a
// directory of its tree:
//   .ovtnode.PID/                  the main directory (never an existing one)
//     manager.K/                   one per "manager" request; node scripts run here
//       __job.ID__/                one per admitted job: read-only hard links to
//                                  the files the node script left there, its
//                                  directories as the job's own
// A job whose inputs cannot all be linked into its directory is answered
// "error TEXT" (what and why) instead of "ready" or "full", and never runs.
//
// Every connection after the startup one first proves with the run's secret
// (common/auth.h): the server sends its challenge as it accepts the
// connection, and the client's first message is its proof. Before that at
// most AUTH_MAXFRAME bytes a frame are read; a first message that is not the
// proof closes the connection at once, without a reply. A frame must arrive
// whole within NS_FRAMEMS. Nothing one client does (half a frame, no proof,
// a reset, many connections from many addresses) stops the others being
// served: connections that have yet to prove themselves (within NS_PROOFMS)
// are held apart from the NS_MAXCLIENTS clients of the run, in a table as
// large as the descriptor limit allows (which the server raises, up to
// NS_MAXUNPROVED); when it is full the oldest makes way for a new one, after
// what it sent by then is read. So a client of the run, whose proof follows
// its challenge within a moment, always gets in, however fast strangers
// connect. The "ready" tick and the idle end follow the clock: strangers'
// connections neither delay one nor keep the server alive. While a job
// server runs, the tick says "busy" instead, so that the node manager hears
// from a server that still answers; a job server that has not ended
// NS_KILLMS after its job manager went (it stopped answering) is ended.
//
// A job server leads a process group with the commands it runs: when its
// job ends, what is left in the group gets SIGTERM NS_SETTLEMS later, and
// SIGKILL NS_KILLMS after that; a process that has left the group by then
// (setsid) runs on.
//
// Nothing outlives the run: the server ends when its login ends before the
// startup connection came, when no manager connection came within
// NS_MANAGERMS after it, and when a manager connection ends without
// "exit" or "cleanup", as it does on "cleanup".
#pragma once

#include "common/config.h"

constexpr int NS_MAXJOBS = 1;
constexpr int NS_MAXCLIENTS = 64;
constexpr int NS_TICK = 3;          // seconds between "ready" ticks
// Seconds without a client that proved itself and without a job server
// before the end (".ovconfig" may set another: common/config.h).
constexpr int NS_IDLELIMIT = CONFIG_IDLELIMIT;
constexpr int NS_FRAMEMS = 15000;   // a frame must complete within this time
constexpr int NS_STARTUPMS = 60000; // the startup connection must come within this time
constexpr int NS_MANAGERMS = 10000; // and the first manager connection this long after it
constexpr int NS_PROOFMS = 5000;    // a new connection must prove itself within this time
// Connections held at most while they have yet to prove themselves, and
// the descriptors the server keeps for everything else.
constexpr int NS_MAXUNPROVED = 8192;
constexpr int NS_OWNDESCRIPTORS = 256;
constexpr int NS_JOBENDMS = 5000;   // job servers ended at the server's end may take this long
constexpr int NS_SETTLEMS = 1000;   // from a job's end to SIGTERM of what it left
constexpr int NS_KILLMS = 5000;     // from SIGTERM to SIGKILL of what an ended job left
constexpr int NS_ACCEPTBATCH = 512;  // connections taken at most in one pass

// The whole program: "-v" prints the banner (status 0); otherwise serves until
// "exit", "cleanup", the end of its manager connection, the idle limit,
// SIGTERM or SIGINT (status 0). Fatal reports end it with 1, among them a
// startup that does not come (its login ended, or NS_STARTUPMS passed).
// Whatever ends it, job servers still running are ended, and every end but
// "exit" removes the main directory.
int nodeserver_main(int argc, char** argv);
