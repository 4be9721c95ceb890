// The Dispatcher's channels: the node manager for the whole run and one job
// manager per job start and script run, each a socketpair on which the run's
// secret goes first; their messages; the active-node connections; and the
// job files and the task file written for the job managers.
#pragma once

#include <string>

#include "dispatcher/run.h"

// Waits on the stop of the node manager and on a message from any peer.
constexpr int DISP_STOPWAITMS = 30000;
constexpr int DISP_RECVWAITMS = 15000;
// Connections to a node that became active, when its node server closes
// them before the proof.
constexpr int DISP_ACTIVETRIES = 3;

// The task file every job manager of a run reads.
inline constexpr char TASK_FILE[] = "tasks.tmp";

// The status of a job manager's exit when a stop ended it.
constexpr int JOBEXIT_STOPPED = -3;

// Run control's part in the channels' events: the channels call these and
// nothing else of run control, which gives them with SetCurrentRun.
struct RunControl {
  // The end of a job or script's job manager: its exit status, -1 when it
  // was lost, JOBEXIT_STOPPED when a stop ended it.
  void (*jobexit)(Run* run, Job* job, int status);
  // The node-manager channel ended before the finish.
  void (*nodecontrolended)(Run* run);
  // The dispatch step, after every message.
  void (*schedule)(Run* run);
};

// The current run, whose channels are watched: a job manager's channel
// reaches its run through it; and what run control does on their events (a
// hook left null does nothing).
void SetCurrentRun(Run* run, const RunControl& control);
Run* DispCurrentRun();

// Starts the node manager with its channel in managerChannel: 0, or -1
// after a notice.
int StartNodeManager(Run* run);
void WatchNodeManager(int channel, Run* run);
void UnwatchNodeManager(Run* run, int channel);
// The readable handler of the node-manager channel: one message, then the
// dispatch step.
void OnNodeManager(void* run);
// Receives and acts on one node-manager message: 0 handled, 1 the channel
// ended or failed, 2 "exit" received.
int msgfromrexman(Run* run);
// "cleanup" (unless the run keeps node files) and "exit", then waits at most
// DISP_STOPWAITMS for the node manager's exit, applying its "down" messages.
void StopNodeManager(Run* run);
// Ends node control: unwatches and closes the node-manager channel.
void CloseNodeManager(Run* run);

// Starts a job manager for the job or script record with the task name, its
// channel in job->socket (the caller watches it): 0, or -1 after a notice,
// the channel then closed and the job file removed. The job manager is
// handed the task file the run holds and jobFile, the job file's descriptor
// (which the caller keeps), and reads them through these, never by name.
int StartJobManager(Run* run, Job* job, const char* task, int jobFile);
void WatchJobManager(Run* run, int channel, Job* job);
// Unwatches and closes the channel of the job's job manager.
void UnwatchJobManager(Run* run, Job* job);
// A stop: every job manager that still runs (with onNodes, only those of
// jobs and node scripts) is ended (SIGTERM to it and everything it runs),
// its job file removed, and its job or script counted as ended by the stop
// (JobExit with JOBEXIT_STOPPED); exits that had already arrived are
// counted first as they came.
void EndJobManagers(Run* run, bool onNodes);
// The readable handler of a job-manager channel: one message for the current
// run, then the dispatch step.
void OnJobManager(void* job);
// Receives and acts on one job-manager message: 0, or -1 when the channel
// ended or failed (the job manager counts as lost). The reports a job
// manager relays are logged at its end, each once: all of them for a job or
// script that failed, and for one done only those that no job has logged
// yet (the others are counted).
int msgfromjobman(Run* run, Job* job);
// Logs each relayed report that jobs done sent again, once, with how many
// more jobs sent it; then forgets them all.
void LogRepeatedNotices(Run* run);

// The node of that name; an unknown name is a fatal report.
Node* FindNode(Run* run, const char* name);

// Writes the job's job file in the current directory, a new file (mode
// 0600) that takes its name, and records the name in the job: the file's
// descriptor, which the caller hands to the job manager and closes; or -1
// after a notice when the name is held by an entry that cannot be
// replaced. Each attempt (from 0) has a name of its own, so a start tried
// again does not meet the same entry. A file that cannot be written (a full
// disk) is a notice with the system's reason, and -1; no part of it is left.
int createjobfile(Run* run, Job* job, int attempt = 0);
// What the job file of the job or script holds: a name line and a value line
// for every variable that has a value for it.
std::string jobfiletext(const Run* run, const Job* job);
// Holds and writes the task file: a new file (mode 0600) takes the name,
// locked for the run, its descriptor in run->taskLock. 0, or -1 after a
// notice when another live run in this directory holds it, the file at its
// name is not this user's own, or it cannot be written whole (the notice
// then gives the system's reason, and the file is removed).
int createtaskfile(Run* run);
// Removes the task file, when the name still holds it (a file put in its
// place stays, with a warning), and releases it.
void releasetaskfile(Run* run);
