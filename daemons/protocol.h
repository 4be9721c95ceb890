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
//   "alive"                  no reply: the side that runs a "node" request's
//                            command says so every TASK_BEATMS
//
// A job server's "error TEXT" is handed on by the job manager through its
// error relay (to the Dispatcher); any other first word (a job server's
// "exit 1" among them) is ignored. A PATH is the rest of the request after the word and one blank.
// The two sides strictly alternate: every transfer is read to its end mark
// and every reply is read, also after a failure, so the connection stays in
// step.
#pragma once

#include <cstddef>
#include <string>

#include "common/list.h"
#include "plan/taskargs.h"

// Tasks run inside tasks (taskexec) and commands run on the peer while this
// side serves it nest; at this depth a further level is refused.
constexpr int TASK_MAXDEPTH = 64;

// The task interpreter's record (daemons/interp.h), one per process, kept
// for the whole process.
struct TaskContext {
  int side;      // SIDE_ROOT in the job manager, SIDE_NODE in the job server
  int hasPeer;   // 1 when a task connection exists
  int peer;      // the task connection, valid only when hasPeer is 1
  List* tasks = nullptr;  // Task; null in the job server until its first runtask fetches them
  List* pairs = nullptr;  // Pair; null in the job server until its first local substitute
  int depth = 0;          // tasks and peer commands running now, one inside the other
  // The depth at which the command of the peer's "node" request runs, -1
  // for none: the peer reports that command's failure with its own line,
  // so it gives no notice of its own that the command failed (its reasons
  // still go to the peer).
  int requestDepth = -1;
  // What the peer's "node" request runs: the interpreter's runcommand, given
  // by the program that builds the context. Without it the request fails.
  int (*runline)(TaskContext* context, const char* line) = nullptr;
  // The exit status (1-255) of the last command run here that ended with
  // one other than 0; 0 while none did.
  int commandStatus = 0;
};

// Time for a frame to complete once it began, and for a reply to arrive.
constexpr int TASK_WIREMS = 15000;
// While one side runs the command of the other's "node" request, it says
// "alive" every TASK_BEATMS; the job manager, waiting for its job server so,
// takes a job server that says nothing for TASK_SILENTMS as one that
// stopped answering (the job server itself waits for the job manager
// without a limit: that one ends with its host's connection).
constexpr int TASK_BEATMS = 10000;
constexpr int TASK_SILENTMS = 40000;
// The longest request a side composes: "node " and a task line of at most
// SUBST_LINESIZE - 1 characters, or a copy's rewritten file words.
constexpr std::size_t TASK_REQUESTSIZE = 16384;

// Serves the peer's requests until "detach N": N. -1 when the connection
// fails or ends, or a message holds no word.
int servepeer(TaskContext* context);

// Whether one more level of tasks or peer commands may run: false, after a
// notice naming what is not run, when it would pass TASK_MAXDEPTH.
bool maynest(const TaskContext* context, const char* what);

// Sends request (a "node" request) to the peer and serves the peer's
// requests until its "detach": that number. -1 at once when there is no
// peer or TASK_MAXDEPTH is reached (with a notice), and when the connection
// fails.
int runonpeer(TaskContext* context, const std::string& request);

// Appends to request a blank and the file as the peer must read it: a file
// on this side gets the prefix "remote:", a file on the peer is its bare
// path, a file on another host keeps its host word. A word with white space
// is put in double quotes. false, after a notice naming line (when not
// null), when the word could not be read back the same on the peer (nothing
// is appended then).
bool addpeerfile(std::string* request, const FileLocation& file, const char* line);

// Appends to request a blank and the word as the peer's getword reads it
// back: in double quotes when it holds white space or begins with a double
// quote. false when that cannot be done (nothing is appended then).
bool addpeerword(std::string* request, const std::string& word);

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

// Prepares a task connection: blocking mode, and a limit of TASK_WIREMS on
// every single read and write, so that a peer that stops in the middle of a
// transfer fails it instead of holding this side. The silent-peer limits of
// TCP (net_tcpoptions) come from where the socket was made: the job
// manager's connect, or the node server's listener that accepted it.
void peersetup(int fd);
