// The task-command protocol between the job manager and the job server over
// the task connection. Either side may send a request while the other is in
// servepeer:
//
//   "node LINE"              runs the task command LINE here; "detach N" with its result
//   "fileexists PATH"        "status 1" or "status 0"
//   "isfile PATH"            "status 1" regular file, "status 0" other, "status -1" missing
//   "mkpath PATH"            "status 0" or "status -1"
//   "put PATH" + transfer    "OK" once the whole file replaced PATH, else "not OK"
//   "putappend PATH" + transfer  "OK" once the whole file was appended to PATH
//   "get PATH"               the file as a transfer, then "OK" or "not OK"
//   "tasks", "parameters"    the task list or the pair list as a transfer, then "OK"
//   "detach N"               ends the innermost servepeer with N
//
// A job server's "error TEXT" is handed on by the job manager through its
// error relay (to the Dispatcher); any other first word (a job server's
// "exit 1" among them) is ignored. A PATH is the rest of the request after the word and one blank.
// The two sides strictly alternate: every transfer is read to its end mark
// and every reply is read, also after a failure, so the connection stays in
// step.
#pragma once

#include <cstddef>

#include "daemons/interp.h"

// Time for a frame to complete once it began, and for a reply to arrive.
constexpr int TASK_WIREMS = 15000;
// The longest request a side composes: "node " and a task line of at most
// SUBST_LINESIZE - 1 characters, or a copy's rewritten file words.
constexpr std::size_t TASK_REQUESTSIZE = 16384;

// Serves the peer's requests until "detach N": N. -1 when the connection
// fails or ends, or a message holds no word.
int servepeer(TaskContext* context);

// The status queries: the number of the peer's "status N" reply, or -1 when
// there is no peer, the reply is something else or does not come in time.
int askfileexists(TaskContext* context, const char* path);
int askisfile(TaskContext* context, const char* path);
int askmkpath(TaskContext* context, const char* path);

// The appending transfers of the append command. sendappend: "putappend
// REMOTE" and the local file, then the reply; 0 when it is "OK". getappend:
// "get REMOTE", the transfer into a temporary file, then the reply; the file
// is appended to LOCAL only once the reply is "OK"; 0 or -1.
int sendappend(TaskContext* context, const char* local, const char* remote);
int getappend(TaskContext* context, const char* remote, const char* local);

// Fetches the task list ("tasks") or the pair list ("parameters") from the
// peer once, into context; a failed fetch is a fatal report.
void fetchtasks(TaskContext* context);
void fetchpairs(TaskContext* context);

// Prepares a task connection: the silent-peer limits of TCP connections
// (net_tcpoptions), and a limit of TASK_WIREMS on every single read and
// write, so that a peer that stops in the middle of a transfer fails it
// instead of holding this side.
void peersetup(int fd);
