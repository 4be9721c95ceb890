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

// Makes run the current run (DispCurrentRun), whose channels' events run
// control answers from then on: the exits of its job managers, the end of
// node control and the dispatch step after every message. DispStart does it.
void DispControlRun(Run* run);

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
// a stop JOBEXIT_STOPPED (dispatcher/channels.h); both count as failed. The
// record of a script is released.
void JobExit(Run* run, Job* job, int status);

// What the front end shows: the two status lines through run->show and a
// job's cell (a notice: DispNotice, dispatcher/run.h).
void ShowStatus(Run* run);
void RedrawJob(Run* run, Job* job);
// The image of a job state: "wait", "exec", "done" or "fail" (a job not
// run is drawn as failed); an unknown
// state gives the warning "Unknown job status in GetJobStatus\n" and "wait".
const char* GetJobStatus(int state);
