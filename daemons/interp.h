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

#include "daemons/protocol.h"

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
