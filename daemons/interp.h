// The task-command interpreter of the job manager (the root side) and the
// job server (the node side). It runs a task line by line; each line is one
// task command that runs on this side or is sent to the peer as a "node"
// request, and whose file arguments lie on this side, on the peer, or on
// another host. While the peer runs a command for us, this side serves the
// peer's requests (daemons/protocol.h) until the peer reports the result.
//
// Notices go through error_relay; the first line whose command fails ends
// its task. Each failure is told once: the reasons where they arise, and
// that the line failed by the side whose line it is.
#pragma once

#include <string>

#include "common/list.h"
#include "plan/taskargs.h"

// Tasks run inside tasks (taskexec) and commands run on the peer while this
// side serves it nest; at this depth a further level is refused.
constexpr int TASK_MAXDEPTH = 64;

// The interpreter's record, one per process, kept for the whole process.
struct TaskContext {
  int side;      // SIDE_ROOT in the job manager, SIDE_NODE in the job server
  int hasPeer;   // 1 when a task connection exists
  int peer;      // the task connection, valid only when hasPeer is 1
  List* tasks;   // Task; null in the job server until its first runtask fetches them
  List* pairs;   // Pair; null in the job server until its first local substitute
  int depth;     // tasks and peer commands running now, one inside the other
  // The depth at which the command of the peer's "node" request runs, -1
  // for none: the peer reports that command's failure with its own line,
  // so it gives no notice of its own that the command failed (its reasons
  // still go to the peer).
  int requestDepth = -1;
};

// Runs the lines of the first task of that name in order: 0, or -1 at the
// first line that fails (later lines are not run). The job server fetches
// the task list from its peer on its first call.
int runtask(TaskContext* context, const char* name);

// Runs one task command line: the result of its command's handler (0 or
// more for success, below 0 for failure). Also what a "node" request runs.
int runcommand(TaskContext* context, const char* line);
// Whether the line that runs now tells of its own failure: not the command
// of a "node" request, whose peer tells of it (TaskContext::requestDepth).
bool ownsline(const TaskContext* context);

// The command handlers: location of the command, its argument text, the
// context and the whole line (named in notices). 0 (copy: 0 or more) or -1.
int doappend(int location, const char* args, TaskContext* context, const char* line);
int docollect(int location, const char* args, TaskContext* context, const char* line);
int docopy(int location, const char* args, TaskContext* context, const char* line);
int dodelete(int location, const char* args, TaskContext* context, const char* line);
int doexecute(int location, const char* args, TaskContext* context, const char* line);
int dojoin(int location, const char* args, TaskContext* context, const char* line);
int dolink(int location, const char* args, TaskContext* context, const char* line);
int dorename(int location, const char* args, TaskContext* context, const char* line);
int dosave(int location, const char* args, TaskContext* context, const char* line);
int dosubstitute(int location, const char* args, TaskContext* context, const char* line);
int dotaskexec(int location, const char* args, TaskContext* context, const char* line);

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
