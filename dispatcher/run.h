// The Dispatcher's run context and the loading of a run into it: the run
// file (read through the shared parse driver) and the node configuration
// file. Every other part of the Dispatcher works on the Run filled here.
#pragma once

#include <cstdint>

#include "common/list.h"
#include "dispatcher/arena.h"
#include "dispatcher/frontend.h"
#include "dispatcher/queue.h"
#include "plan/dstring.h"
#include "plan/model.h"

// Run states.
constexpr int RUNSTATE_NEW = 0;         // started; rootstart not yet started
constexpr int RUNSTATE_ROOTSTART = 1;   // rootstart runs; nothing else starts
constexpr int RUNSTATE_JOBS = 2;        // node scripts, jobs and nodefinish
constexpr int RUNSTATE_ROOTFINISH = 3;  // rootfinish runs
constexpr int RUNSTATE_ENDED = 4;       // the next dispatch step finishes the run
constexpr int RUNSTATE_FINISHED = 5;    // node manager stopped, files cleaned, statistics written

// Node phases.
constexpr int PHASE_NEW = 0;         // nodestart not run (or failed)
constexpr int PHASE_NODESTART = 1;   // nodestart runs
constexpr int PHASE_PREPARED = 2;    // the node takes jobs
constexpr int PHASE_NODEFINISH = 3;  // nodefinish runs
constexpr int PHASE_FINISHED = 4;    // counted in finishedNodes

// Job states, and the two kinds of script record.
constexpr int JOB_LOST = 0;
constexpr int JOB_WAIT = 1;
constexpr int JOB_EXEC = 2;
constexpr int JOB_DONE = 3;
constexpr int JOB_FAIL = 4;
constexpr int JOB_NODESCRIPT = 5;
constexpr int JOB_ROOTSCRIPT = 6;
// A job the run ended without running (no node left, a stop): counted as
// failed and as not run, and drawn as failed.
constexpr int JOB_NOTRUN = 7;

// The task names of the four scripts and of the jobs.
inline constexpr char TASK_ROOTSTART[] = "rootstart";
inline constexpr char TASK_NODESTART[] = "nodestart";
inline constexpr char TASK_NODEFINISH[] = "nodefinish";
inline constexpr char TASK_ROOTFINISH[] = "rootfinish";
inline constexpr char TASK_MAIN[] = "main";

// The longest job identifier: it names a directory on the node host.
constexpr int RUN_MAXJOBID = 55;

// What run control keeps of a node beyond its record.
struct NodeTurn {
  bool out;               // takes no work: not started, lost, or given up
  bool givenUp;           // given up by run control: stays out whatever node control says
  int nodestartFailures;  // nodestart runs that failed on it
  int startFailures;      // failed starts of its script's job manager since the last good one
  long long retryAt;      // no script starts on it before this time (ev_nowms)
  char* why;              // what node control last said of it before it was active, or null
  std::uint32_t address;  // its host's IPv4 address (host byte order) once looked up, 0 before
};

// The steps that failed and wait to be tried again, and the timer (a
// descriptor, watched like the channels) that wakes the run for them.
struct RunRetries {
  int timer;                // -1 until a retry needs it
  long long wakeAt;         // when the timer fires, 0 when it is not set
  const Job* job;           // the waiting job whose start failed
  int jobFailures;          // its failed starts
  long long jobAt;          // when it may be tried again
  int rootFailures;         // failed starts of the root script now due
  long long rootAt;         // when it may be tried again
  const char* rootTask;     // that script's task, while it waits to be tried again
  char* rootWhy;            // why its last start failed (owned), or null
};

struct Run {
  char* runName;           // the run file's name as given to DispRead
  DynString* nodeFileName;  // node configuration file; "tessary.nodes" by default
  char* startDir;          // the current directory at Start
  List* variables;         // Parameter: the run's variables in file order
  int indexCount;          // job columns
  RunKind* indexTypes;     // per column RUN_LIST or RUN_VALUE; none while indexCount <= 0
  List* jobList;           // Job, in file order; the records live in jobArena
  List* taskList;          // Task, in file order
  List* nodeList;          // Node, in node-file order
  int managerChannel;      // node-manager channel, -1 while there is none
  Queue* jobQueue;         // waiting jobs
  Queue* readyQueue;       // ready nodes
  int execCount;           // jobs whose job manager runs
  int doneCount;           // jobs ended done or failed
  int busyCount;           // nodes in NODE_BUSY
  int downCount;           // nodes in NODE_DOWN
  char* taskFileName;      // "tasks.tmp" from Start on
  int finishedNodes;       // nodes past their nodefinish phase
  int state;               // RUNSTATE_*
  int keepRootFiles;       // recorded only
  int keepNodeFiles;       // no "cleanup" for the node manager at the end

  // Beyond the record of the run itself:
  Arena* jobArena;         // the jobs with their identifiers, arrays and value texts
  int jobTotal;            // number of jobs
  int scriptCount;         // scripts whose job manager runs
  int outNodes;            // nodes that will never take work: not started, lost or given up
  NodeTurn* nodeTurns;     // per node, by position
  int nodeCount;           // entries of nodeTurns
  int taskLock;            // the held task file, -1 while there is none
  bool started;            // Start has run
  bool stopping;           // a stop is under way (DispStop)
  bool setupFailed;        // rootstart failed: the run stops before any job
  int failedScripts;       // scripts that failed or could not be started
  int jobsOk;              // jobs ended done
  int notRun;              // jobs that never ran: waiting when no node was left, or at the finish
  RunRetries retries;
  DispShow show;
  DispWatch watch;
};

// Node status in the Dispatcher.
constexpr int NODE_DOWN = 0;
constexpr int NODE_READY = 1;
constexpr int NODE_BUSY = 2;

// A new run: empty lists, an empty nodeFileName, no channels, RUNSTATE_NEW,
// null seams.
Run* NewRun();
// Releases a run that was never started, or whose channels are all closed.
void FreeRun(Run* run);
// A notice of the run: reported through the error report, and its text
// handed to the front end (run->show.notice).
void DispNotice(Run* run, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Reads the run file and the node file into run and builds the queues.
// 0; -1 when the run file cannot be opened (nothing reported). With fatal
// set, a syntax error or a missing node file ends the process after its
// report; without it they are reported and the result is -2, the run then
// unfit for use (drop it with FreeRun).
int DispRead(Run* run, const char* path, bool fatal = true);
// The Dispatcher's statement routine for the parse driver: one run-file
// statement; record is the Run.
void runstatement(void* record);
// Appends a Node for every node line of the file found by the upward search
// for path: 0, or -1 (after the notice) when it cannot be opened.
int readservers(const char* path, List* nodes);
// The job queue with every job waiting; 0.
int makejobqueues(Run* run);
// The empty ready queue, every node down and new.
void makeserverqueues(Run* run);
// 1 when every character is a decimal digit (also for ""), else 0.
int IsNumber(const char* text);
