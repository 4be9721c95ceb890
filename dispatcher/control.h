// Run control: Start, the dispatch step that follows every message, the
// scripts and jobs it starts, the exits of their job managers, and the
// finish. A front end opens a run (NewRun, DispRead), sets its seams
// (run->show, run->watch), calls DispStart, and then only hands the core the
// events of the descriptors it watches.
#pragma once

#include "dispatcher/run.h"

// Open: a new run read from the run file at path, or null after the
// notices (the file cannot be opened: "Unable to read user run"; a syntax
// error or a missing node file: their own). With fatal set, as on the
// command line, a syntax error or a missing node file ends the process.
Run* DispOpen(const char* path, bool fatal);

// The run whose channels are watched: the one most recently started.
Run* DispCurrentRun();

// Start: remembers the directory, draws the run's secret, writes the task
// file, starts the node manager and sends the start messages. 0, or -1
// after a notice: the run was started already, has no nodes, another run in
// this directory holds the task file, or the node manager did not start.
int DispStart(Run* run);
int StartNodeControl(Run* run);
// The dispatch step; runs after every message and nowhere else.
void DispSchedule(Run* run);
void ScriptRunStart(Run* run);
void ScriptRunFinish(Run* run);
int ScriptServerStart(Run* run, Node* node);
void ScriptServerFinish(Run* run, Node* node);
void StartJob(Run* run, Node* node);
void FinishServers(Run* run);
int JobsRemaining(const Run* run);
int NodeFinishPending(const Run* run);
void DispFinish(Run* run);
// Stops a started run as the finish does: no further job starts, the job
// managers still running are ended and their jobs count as failed, the log
// says how many jobs did not run, and the finish follows (the node manager's
// cleanup, the task file removed, the statistics). Nothing for a run that
// was not started or has finished.
void DispStop(Run* run);
// Node control ended before the finish (the node manager was lost or
// failed): the job managers of jobs and node scripts still running are
// ended and their jobs count as failed, so that no job works for a run that
// is over; the run is ended, and the next dispatch step finishes it once no
// root script runs.
void DispNodeControlEnded(Run* run);
// From now on SIGINT, SIGTERM and SIGHUP only ask for a stop: each makes the
// returned descriptor readable, for the front end to watch in its event
// loop and answer with DispStop and its end (reading the descriptor takes
// the requests). The same descriptor on every call; -1 when it cannot be
// made (the signals then keep their default).
int DispStopSignals();
void CleanFiles(Run* run);
void PrintNodeStatistics(Run* run);

// The exit of a job or script's job manager with its status; a lost job
// manager (its channel ended without an exit) is the status -1, one ended by
// a stop JOBEXIT_STOPPED; both count as failed. The record of a script is
// released.
constexpr int JOBEXIT_STOPPED = -3;
void JobExit(Run* run, Job* job, int status);
// What run control keeps of the node; null for a node the run does not
// know.
NodeTurn* NodeTurnOf(const Run* run, const Node* node);
// Takes a node out of the run for good (not started, or lost): it counts
// in outNodes.
void NodeOut(Run* run, Node* node);
// A node that comes back (the node manager reports it again) is in again,
// unless run control gave it up: whether it is in.
bool NodeIn(Run* run, Node* node);
bool NodeIsOut(const Run* run, const Node* node);

// What the front end shows: the two status lines through run->show, a job's
// cell, and a notice (reported through the error report as well).
void ShowStatus(Run* run);
void RedrawJob(Run* run, Job* job);
void DispNotice(Run* run, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The image of a job state: "wait", "exec", "done" or "fail"; an unknown
// state gives the warning "Unknown job status in GetJobStatus\n" and "wait".
const char* GetJobStatus(int state);
