// Run control: Start, the dispatch step, the starts of scripts and jobs, the
// exits of their job managers, and the finish.
//
// The run's state and each node's phase only ever move forward, every job
// and script whose job manager ends is counted (a lost one as failed), and
// the finish waits for every script still running, so a run always reaches
// its end once, and no job runs twice unless its node refused it.

#include "dispatcher/control.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/auth.h"
#include "common/error.h"
#include "common/evloop.h"
#include "common/fs.h"
#include "common/log.h"
#include "common/mem.h"
#include "common/os.h"
#include "dispatcher/channels.h"
#include "dispatcher/nodestate.h"
#include "dispatcher/startservers.h"

namespace {

// A step that fails is tried this often at most: a start of a job or script
// again after STARTRETRYMS (with a fresh job file name), a nodestart that
// failed on its node again after NODESTARTRETRYMS.
constexpr int MAXTRIES = 3;
constexpr long long STARTRETRYMS = 1000;
constexpr long long NODESTARTRETRYMS = 5000;

void forward(Run* run, int state) {
  if (run->state < state) run->state = state;
}

bool hastask(Run* run, const char* name) { return list_find(run->taskList, name) != nullptr; }

void onretry(void* data);

// Wakes the run for a dispatch step at the time at (ev_nowms), unless it is
// woken earlier already. Without a timer the retry waits for the next message.
void wakeat(Run* run, long long at) {
  RunRetries& retries = run->retries;
  if (run->state == RUNSTATE_FINISHED || (retries.wakeAt != 0 && retries.wakeAt <= at)) return;
  if (retries.timer < 0) {
    retries.timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (retries.timer < 0) return;
    if (run->watch.watch) run->watch.watch(run->watch.data, retries.timer, onretry, run);
  }
  long long delay = std::max(at - ev_nowms(), 1LL);
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(delay / 1000);
  when.it_value.tv_nsec = static_cast<long>(delay % 1000) * 1000000;
  if (timerfd_settime(retries.timer, 0, &when, nullptr) == 0) retries.wakeAt = at;
}

// Sets the timer for the first retry still to come.
void wakenext(Run* run) {
  long long now = ev_nowms();
  long long next = 0;
  auto consider = [&](long long at) {
    if (at > now && (next == 0 || at < next)) next = at;
  };
  for (int i = 0; i < run->nodeCount; ++i) consider(run->nodeTurns[i].retryAt);
  if (run->retries.job != nullptr) consider(run->retries.jobAt);
  consider(run->retries.rootAt);
  if (next != 0) wakeat(run, next);
}

void onretry(void* data) {
  auto* run = static_cast<Run*>(data);
  std::uint64_t expirations;
  [[maybe_unused]] ssize_t got = read(run->retries.timer, &expirations, sizeof expirations);
  run->retries.wakeAt = 0;
  DispSchedule(run);
  if (run->state != RUNSTATE_FINISHED) wakenext(run);
}

void stopretries(Run* run) {
  RunRetries& retries = run->retries;
  if (retries.timer >= 0) {
    if (run->watch.unwatch) run->watch.unwatch(run->watch.data, retries.timer);
    close(retries.timer);
  }
  retries.timer = -1;
  retries.wakeAt = 0;
}

bool allout(const Run* run) {
  int nodes = list_count(run->nodeList);
  return nodes > 0 && run->outNodes >= nodes;
}

// A script run is a job record made for the occasion; its id is the task
// name, which it does not own.
Job* newscript(const char* task, Node* node, int kind) {
  auto* script = static_cast<Job*>(mem_alloc(MEM_TAG, sizeof(Job)));
  *script = Job{};
  script->id = const_cast<char*>(task);
  script->node = node;
  script->state = kind;
  script->socket = -1;
  script->cell = -1;
  return script;
}

void freescript(Job* script) {
  if (script->jobFileName) mem_free(MEM_TAG, script->jobFileName);
  mem_free(MEM_TAG, script);
}

// Writes the record's job file (under the name for its try) and starts its
// job manager, watched: 0, or -1 with why the try failed in *why. The
// reports of a try are held: a try that fails is tried again, and the
// caller tells the reason once, in its notice when it gives up.
int startmanager(Run* run, Job* record, const char* task, int attempt, std::string* why) {
  ErrorCapture held(ErrorCapture::HOLD);
  int jobFile = createjobfile(run, record, attempt);
  int started = jobFile < 0 ? -1 : StartJobManager(run, record, task, jobFile);
  if (jobFile >= 0) close(jobFile);
  if (started == 0) {
    WatchJobManager(run, record->socket, record);
    return 0;
  }
  why->clear();
  for (const std::string& message : held.messages()) *why += message + "\n";
  return -1;
}

void finishnode(Run* run, Node* node) {
  if (node->phase == PHASE_FINISHED) return;
  node->phase = PHASE_FINISHED;
  run->finishedNodes++;
}

// Gives the node up for the rest of the run: it takes no work, and what
// node control says of it changes nothing. The run goes on with the others.
void giveup(Run* run, Node* node) {
  NodeOut(run, node);
  if (NodeTurn* turn = NodeTurnOf(run, node)) {
    turn->givenUp = true;
    turn->retryAt = 0;
  }
  NodeDown(run, node);
  wakeat(run, ev_nowms());
}

void jobended(Run* run, Job* job, int status) {
  // A finished run starts no job again: one its node sends back now ends
  // failed, as the jobs still waiting at the finish did.
  bool over = status == 2 && run->state == RUNSTATE_FINISHED;
  if (status == 0 || status == 1 || status == -1 || status == JOBEXIT_STOPPED || over) {
    run->execCount--;
    run->doneCount++;
    job->node->jobsDone++;
    UnwatchJobManager(run, job);
    if (status == 0) {
      run->jobsOk++;
      log_print("job %s finished successfully\n", job->id);
    } else if (status == 1) {
      log_print("job %s failed\n", job->id);
    } else if (status == JOBEXIT_STOPPED) {
      log_print("job %s failed - the run was stopped\n", job->id);
    } else if (over) {
      log_print("job %s failed - node is busy and the run has finished\n", job->id);
    } else {
      log_print("job %s failed - its job manager ended without an exit\n", job->id);
    }
    job->state = status == 0 ? JOB_DONE : JOB_FAIL;
  } else if (status == 2) {
    run->execCount--;
    UnwatchJobManager(run, job);
    log_print("job %s postponed - node is busy\n", job->id);
    job->state = JOB_WAIT;
    job->node = nullptr;
    queue_put(run->jobQueue, job);
  }
  RedrawJob(run, job);
}

// A nodestart that ended with a status other than 0: the node runs it
// again at its first turn NODESTARTRETRYMS later, or, after MAXTRIES
// failures, is given up.
void nodestartfailed(Run* run, Node* node, int status) {
  if (node->phase == PHASE_NODESTART) node->phase = PHASE_NEW;
  if (status == JOBEXIT_STOPPED) {
    log_print("nodestart task stopped on %s\n", node->host);
    return;
  }
  log_print("nodestart task failed on %s\n", node->host);
  run->failedScripts++;
  NodeTurn* turn = NodeTurnOf(run, node);
  if (turn == nullptr) return;
  if (++turn->nodestartFailures < MAXTRIES) {
    turn->retryAt = ev_nowms() + NODESTARTRETRYMS;
    wakeat(run, turn->retryAt);
    return;
  }
  DispNotice(run, ERR_NOTICE | ERR_GENERAL, "nodestart task failed on host \"%s\" %d times: node \"%s\" is out.\n",
             node->host, MAXTRIES, node->name);
  giveup(run, node);
}

void nodescriptended(Run* run, Job* script, int status) {
  Node* node = script->node;
  UnwatchJobManager(run, script);
  if (std::strcmp(script->id, TASK_NODESTART) == 0) {
    if (status == 0) {
      log_print("finished job %s on node \"%s\", host \"%s\"\n", TASK_NODESTART, node->name, node->host);
      if (node->phase == PHASE_NODESTART) node->phase = PHASE_PREPARED;
    } else if (status == 2) {
      // Refused by a busy node: no run of it, so tried again like a job.
      log_print("nodestart task postponed on %s - node is busy\n", node->host);
      if (node->phase == PHASE_NODESTART) node->phase = PHASE_NEW;
    } else {
      nodestartfailed(run, node, status);
    }
  } else if (status == 2) {
    // Refused by a busy node: tried again like a job.
    log_print("nodefinish task postponed on %s - node is busy\n", node->host);
    if (node->phase == PHASE_NODEFINISH) node->phase = PHASE_PREPARED;
  } else {
    if (status == 0) {
      log_print("finished job %s on node \"%s\", host \"%s\"\n", TASK_NODEFINISH, node->name, node->host);
    } else {
      log_print("nodefinish task failed on %s\n", node->host);
      if (status != JOBEXIT_STOPPED) run->failedScripts++;
    }
    finishnode(run, node);
  }
  node->script = nullptr;
  run->scriptCount--;
  freescript(script);
}

void rootscriptended(Run* run, Job* script, int status) {
  UnwatchJobManager(run, script);
  bool start = std::strcmp(script->id, TASK_ROOTSTART) == 0;
  if (status == JOBEXIT_STOPPED) {
    log_print("%s task stopped\n", script->id);
  } else if (status == 0) {
    log_print(start ? "finished rootstart task\n" : "finished rootfinish task\n");
  } else {
    log_print(start ? "rootstart task failed: status %d\n" : "rootfinish task failed: status %d\n", status);
    run->failedScripts++;
    // Jobs run on a setup that failed would give results that only look
    // right: the run stops at the next step.
    if (start) run->setupFailed = true;
  }
  forward(run, start ? RUNSTATE_JOBS : RUNSTATE_ENDED);
  run->scriptCount--;
  freescript(script);
}

// The jobs still waiting will never run: they leave the queue and count as
// failed (and as not run), so that the status lines and the cells show the
// end of the run, not jobs that wait for it.
void endwaiting(Run* run) {
  if (run->jobQueue == nullptr) return;
  while (auto* job = static_cast<Job*>(queue_get(run->jobQueue))) {
    job->state = JOB_NOTRUN;
    run->doneCount++;
    run->notRun++;
    RedrawJob(run, job);
  }
}

// The finish with every node out of the run: the jobs still waiting are
// never run.
void endwithoutnodes(Run* run) {
  if (run->state == RUNSTATE_JOBS && !queue_empty(run->jobQueue)) {
    DispNotice(run, ERR_NOTICE | ERR_GENERAL, "No node is left to run jobs on: %d jobs were not run.\n",
               queue_count(run->jobQueue));
    endwaiting(run);
  }
  if (NodeFinishPending(run)) FinishServers(run);
}

}  // namespace

Run* DispOpen(const char* path, bool fatal) {
  Run* run = NewRun();
  int result = DispRead(run, path, fatal);
  if (result == 0) return run;
  if (result == -1) {
    error_report(ERR_NOTICE | ERR_FILE, "Unable to read user run \"%s\": %s.\n", path, fs_readreason(errno));
  }
  FreeRun(run);
  return nullptr;
}

void DispControlRun(Run* run) { SetCurrentRun(run, RunControl{JobExit, DispNodeControlEnded, DispSchedule}); }

int DispStart(Run* run) {
  if (run->started) {
    DispNotice(run, ERR_NOTICE | ERR_GENERAL, "The run has already been started.\n");
    return -1;
  }
  if (list_isempty(run->nodeList)) {
    DispNotice(run, ERR_NOTICE | ERR_INPUT, "The run has no nodes to execute its jobs on.\n");
    return -1;
  }
  char directory[FS_PATHMAX];
  if (os_getcwd(directory, sizeof directory) == nullptr) {
    error_report(ERR_FATAL | ERR_FILE, "Unable to get current working directory\n");
    error_exit();
  }
  if (run->startDir) mem_free(MEM_TAG, run->startDir);
  run->startDir = copytext(directory);
  if (auth_newsecret() != 0) {
    DispNotice(run, ERR_NOTICE | ERR_SYSTEM, "Unable to draw the secret of the run.\n");
    return -1;
  }
  if (createtaskfile(run) != 0) return -1;
  DispControlRun(run);
  if (StartNodeControl(run) != 0) {
    releasetaskfile(run);
    return -1;
  }
  run->started = true;
  // With no node started, or no node manager left, nothing will come from
  // node control: the run ends now.
  if (allout(run) || run->managerChannel < 0) DispSchedule(run);
  return 0;
}

int StartNodeControl(Run* run) {
  if (StartNodeManager(run) != 0) {
    DispNotice(run, ERR_NOTICE | ERR_INPUT, "Unable to start the node manager.\n");
    return -1;
  }
  WatchNodeManager(run->managerChannel, run);
  StartServers(run);
  run->finishedNodes = 0;
  ShowStatus(run);
  return 0;
}

namespace {

// The first ready node that is not waiting to try a script again (the
// waiting ones before it go to the tail, and the run is woken for them);
// null when every ready node waits.
Node* readynode(Run* run) {
  long long now = ev_nowms();
  for (int left = queue_count(run->readyQueue); left > 0; --left) {
    auto* node = static_cast<Node*>(queue_peek(run->readyQueue));
    const NodeTurn* turn = NodeTurnOf(run, node);
    if (turn == nullptr || turn->retryAt <= now) return node;
    wakeat(run, turn->retryAt);
    queue_get(run->readyQueue);
    queue_put(run->readyQueue, node);
  }
  return nullptr;
}

}  // namespace

void DispSchedule(Run* run) {
  ShowStatus(run);
  if (run->show.update) run->show.update(run->show.data);
  if (run->state == RUNSTATE_FINISHED) return;
  if (run->setupFailed) {
    DispStop(run);
    return;
  }
  if (run->state == RUNSTATE_NEW) {
    ScriptRunStart(run);
    if (run->setupFailed) {
      DispStop(run);
      return;
    }
    // Tried again at a later step. With every node out no job can run:
    // the run goes on without rootstart to its end.
    if (run->state == RUNSTATE_NEW) {
      if (!allout(run)) return;
      forward(run, RUNSTATE_JOBS);
    }
  }
  if (run->state == RUNSTATE_ROOTSTART) return;
  if (run->managerChannel >= 0) {
    if (allout(run)) {
      // Job managers still running end on their own; their exits are
      // counted before the finish.
      if (run->execCount > 0 || run->scriptCount > 0) return;
      endwithoutnodes(run);
    } else {
      if (queue_peek(run->readyQueue) == nullptr) return;
      // A node that waits to try its nodestart again takes no job meanwhile.
      if (Node* node = readynode(run)) {
        if (node->phase == PHASE_NEW && ScriptServerStart(run, node) != 0) {
          // Others go first; this node tries again at its next turn.
          if (node->status == NODE_READY) {
            queue_remove(run->readyQueue, node);
            queue_put(run->readyQueue, node);
          }
          return;
        }
        if (node->phase == PHASE_NODESTART) return;
        if (JobsRemaining(run)) {
          StartJob(run, node);
          return;
        }
      } else if (JobsRemaining(run)) {
        return;
      }
      if (NodeFinishPending(run)) {
        FinishServers(run);
        return;
      }
    }
  }
  // The finish waits for every script that still runs, and for a
  // rootfinish whose start is to be tried again.
  if (run->scriptCount > 0) return;
  if (run->state == RUNSTATE_JOBS) ScriptRunFinish(run);
  if (run->state == RUNSTATE_ROOTFINISH || run->state == RUNSTATE_JOBS) return;
  if (run->state != RUNSTATE_FINISHED) DispFinish(run);
}

namespace {

// Starts a script on the Dispatcher's host: the run is then in running, or
// at once in without when the run has no such task. A failed start leaves
// the state as it was, to be tried again STARTRETRYMS later; after MAXTRIES
// the script counts as failed: a rootstart stops the run, and the run goes
// on to its finish without a rootfinish.
void startrootscript(Run* run, const char* task, int running, int without) {
  if (!hastask(run, task)) {
    forward(run, without);
    return;
  }
  RunRetries& retries = run->retries;
  long long now = ev_nowms();
  if (now < retries.rootAt) {
    wakeat(run, retries.rootAt);
    return;
  }
  Job* script = newscript(task, nullptr, JOB_ROOTSCRIPT);
  std::string why;
  int started = startmanager(run, script, task, retries.rootFailures, &why);
  if (retries.rootWhy) mem_free(MEM_TAG, retries.rootWhy);
  retries.rootWhy = nullptr;
  if (started != 0) {
    freescript(script);
    if (++retries.rootFailures < MAXTRIES) {
      retries.rootAt = now + STARTRETRYMS;
      retries.rootTask = task;
      retries.rootWhy = copytext(why.c_str());
      wakeat(run, retries.rootAt);
      return;
    }
    DispNotice(run, ERR_NOTICE | ERR_GENERAL, "Unable to start the \"%s\" task in %d tries: it failed.\n%s", task,
               MAXTRIES, why.c_str());
    retries.rootFailures = 0;
    retries.rootAt = 0;
    run->failedScripts++;
    if (running == RUNSTATE_ROOTSTART) run->setupFailed = true;
    forward(run, without);
    return;
  }
  retries.rootFailures = 0;
  retries.rootAt = 0;
  run->state = running;
  run->scriptCount++;
  log_print("starting %s task\n", task);
}

}  // namespace

void ScriptRunStart(Run* run) { startrootscript(run, TASK_ROOTSTART, RUNSTATE_ROOTSTART, RUNSTATE_JOBS); }

void ScriptRunFinish(Run* run) { startrootscript(run, TASK_ROOTFINISH, RUNSTATE_ROOTFINISH, RUNSTATE_ENDED); }

namespace {

// Starts a node script on the node: 0, or -1 after the notice. A start
// that failed is tried again at the node's first turn STARTRETRYMS later;
// after MAXTRIES the script counts as failed: without its nodestart the node
// is given up, without its nodefinish it is finished.
int startnodescript(Run* run, Node* node, const char* task, int phase) {
  NodeTurn* turn = NodeTurnOf(run, node);
  int attempt = turn ? turn->startFailures : 0;
  Job* script = newscript(task, node, JOB_NODESCRIPT);
  std::string why;
  if (startmanager(run, script, task, attempt, &why) != 0) {
    freescript(script);
    if (turn == nullptr || ++turn->startFailures < MAXTRIES) {
      if (turn == nullptr) {
        DispNotice(run, ERR_NOTICE | ERR_GENERAL, "Unable to start the %s job on node \"%s\", host \"%s\".\n%s",
                   task, node->name, node->host, why.c_str());
      } else {
        turn->retryAt = ev_nowms() + STARTRETRYMS;
        wakeat(run, turn->retryAt);
      }
      return -1;
    }
    turn->startFailures = 0;
    run->failedScripts++;
    if (phase == PHASE_NODESTART) {
      DispNotice(run, ERR_NOTICE | ERR_GENERAL,
                 "Unable to start the %s job on node \"%s\", host \"%s\", in %d tries: node \"%s\" is out.\n%s",
                 task, node->name, node->host, MAXTRIES, node->name, why.c_str());
      giveup(run, node);
    } else {
      DispNotice(run, ERR_NOTICE | ERR_GENERAL,
                 "Unable to start the %s job on node \"%s\", host \"%s\", in %d tries: it failed.\n%s", task,
                 node->name, node->host, MAXTRIES, why.c_str());
      finishnode(run, node);
    }
    return -1;
  }
  if (turn) {
    turn->startFailures = 0;
    turn->retryAt = 0;
  }
  node->phase = phase;
  node->script = script;
  run->scriptCount++;
  log_print("starting job %s on node \"%s\", host \"%s\"\n", task, node->name, node->host);
  NodeBusy(run, node);
  return 0;
}

}  // namespace

int ScriptServerStart(Run* run, Node* node) {
  if (!hastask(run, TASK_NODESTART)) {
    node->phase = PHASE_PREPARED;
    return 0;
  }
  return startnodescript(run, node, TASK_NODESTART, PHASE_NODESTART);
}

void ScriptServerFinish(Run* run, Node* node) {
  if (node->status == NODE_DOWN) {
    DispNotice(run, ERR_NOTICE | ERR_SYSTEM,
               "Connection with node \"%s\" on host \"%s\" is down.\nUnable to start the %s task.\n",
               node->name, node->host, TASK_NODEFINISH);
    finishnode(run, node);
  } else if (node->status == NODE_READY) {
    startnodescript(run, node, TASK_NODEFINISH, PHASE_NODEFINISH);
  }
}

void StartJob(Run* run, Node* node) {
  auto* job = static_cast<Job*>(queue_peek(run->jobQueue));
  if (job == nullptr) return;
  // A start that failed is tried again STARTRETRYMS later (on any node);
  // after MAXTRIES the job fails, and the next one is due at once.
  RunRetries& retries = run->retries;
  if (retries.job != job) {
    retries.job = job;
    retries.jobFailures = 0;
    retries.jobAt = 0;
  }
  long long now = ev_nowms();
  if (now < retries.jobAt) {
    wakeat(run, retries.jobAt);
    return;
  }
  job->node = node;
  std::string why;
  if (startmanager(run, job, TASK_MAIN, retries.jobFailures, &why) != 0) {
    job->node = nullptr;
    if (++retries.jobFailures < MAXTRIES) {
      retries.jobAt = now + STARTRETRYMS;
      wakeat(run, retries.jobAt);
      return;
    }
    DispNotice(run, ERR_NOTICE | ERR_INPUT, "Unable to start a job manager for job %s in %d tries: it failed.\n%s",
               job->id, MAXTRIES, why.c_str());
    retries.job = nullptr;
    queue_get(run->jobQueue);
    log_print("job %s failed - it could not be started\n", job->id);
    job->state = JOB_FAIL;
    run->doneCount++;
    RedrawJob(run, job);
    wakeat(run, now);
    return;
  }
  retries.job = nullptr;
  queue_get(run->jobQueue);
  job->state = JOB_EXEC;
  RedrawJob(run, job);
  run->execCount++;
  log_print("starting job %s on node \"%s\", host \"%s\"\n", job->id, node->name, node->host);
  NodeBusy(run, node);
}

void FinishServers(Run* run) {
  long long now = ev_nowms();
  for (ListNode* n = list_firstnode(run->nodeList); n != nullptr; n = list_nextnode(run->nodeList, n)) {
    auto* node = static_cast<Node*>(list_nodedata(n));
    // A node whose script still runs is handled once it has ended.
    if (node->phase == PHASE_NODEFINISH || node->phase == PHASE_FINISHED || node->script != nullptr) continue;
    const NodeTurn* turn = NodeTurnOf(run, node);
    // A node given up has had its notice; it gets no nodefinish.
    if (turn != nullptr && turn->givenUp) {
      finishnode(run, node);
    } else if (turn != nullptr && turn->retryAt > now) {
      wakeat(run, turn->retryAt);
    } else {
      ScriptServerFinish(run, node);
    }
  }
}

int JobsRemaining(const Run* run) { return run->doneCount < run->jobTotal ? 1 : 0; }

int NodeFinishPending(const Run* run) {
  return list_find(run->taskList, TASK_NODEFINISH) != nullptr && run->finishedNodes < list_count(run->nodeList)
             ? 1
             : 0;
}

void DispFinish(Run* run) {
  stopretries(run);
  // A root script that could not be started and was still to be tried
  // again when the run ended: its reason is told now.
  RunRetries& retries = run->retries;
  if (retries.rootWhy) {
    DispNotice(run, ERR_NOTICE | ERR_GENERAL, "Unable to start the \"%s\" task: it failed.\n%s", retries.rootTask,
               retries.rootWhy);
    mem_free(MEM_TAG, retries.rootWhy);
    retries.rootWhy = nullptr;
    retries.rootFailures = 0;
  }
  StopNodeManager(run);
  // Node control is over: no node server runs for the run any more.
  for (ListNode* n = list_firstnode(run->nodeList); n != nullptr; n = list_nextnode(run->nodeList, n)) {
    NodeDown(run, static_cast<Node*>(list_nodedata(n)));
  }
  if (run->show.update) run->show.update(run->show.data);
  LogRepeatedNotices(run);
  log_print("Cleaning files ...\n");
  CleanFiles(run);
  log_print("Root finished - node statistics:\n");
  PrintNodeStatistics(run);
  endwaiting(run);
  log_print("Jobs: %d done, %d failed, %d not run.\n", run->jobsOk, run->jobTotal - run->jobsOk - run->notRun,
            run->notRun);
  run->state = RUNSTATE_FINISHED;
  ShowStatus(run);
  if (run->show.finished) run->show.finished(run->show.data);
}

void DispStop(Run* run) {
  if (run == nullptr || !run->started || run->state == RUNSTATE_FINISHED || run->stopping) return;
  run->stopping = true;
  EndJobManagers(run, false);
  log_print("The run was stopped: %d jobs were not run.\n", run->jobTotal - run->doneCount);
  forward(run, RUNSTATE_ENDED);
  DispFinish(run);
  run->stopping = false;
}

void DispNodeControlEnded(Run* run) {
  forward(run, RUNSTATE_ENDED);
  if (!run->started || run->state == RUNSTATE_FINISHED) return;
  EndJobManagers(run, true);
}

int DispStopSignals() {
  // A terminal closed, or a login that ended: the same stop.
  return ev_catchstops();
}

void CleanFiles(Run* run) {
  releasetaskfile(run);
  if (run->startDir) os_chdir(run->startDir);
}

void PrintNodeStatistics(Run* run) {
  for (ListNode* n = list_firstnode(run->nodeList); n != nullptr; n = list_nextnode(run->nodeList, n)) {
    auto* node = static_cast<Node*>(list_nodedata(n));
    log_print("node \"%s\" on host \"%s\" finished %d jobs\n", node->name, node->host, node->jobsDone);
  }
}

void JobExit(Run* run, Job* job, int status) {
  switch (job->state) {
    case JOB_EXEC:
      jobended(run, job, status);
      return;
    case JOB_NODESCRIPT:
      nodescriptended(run, job, status);
      return;
    case JOB_ROOTSCRIPT:
      rootscriptended(run, job, status);
      return;
  }
  error_report(ERR_FATAL | ERR_GENERAL, "Unknown job type in \"msgfromjobman\"\n");
  error_exit();
}

void ShowStatus(Run* run) {
  if (run->show.status == nullptr) return;
  char jobs[128];
  char nodes[128];
  std::snprintf(nodes, sizeof nodes, "Node Status:  ready - %4d,    busy - %4d,    down - %4d",
                run->readyQueue ? queue_count(run->readyQueue) : 0, run->busyCount, run->downCount);
  std::snprintf(jobs, sizeof jobs, "   Job Status:  wait  - %4d,    exec - %4d,    done - %4d",
                run->jobQueue ? queue_count(run->jobQueue) : 0, run->execCount, run->doneCount);
  run->show.status(run->show.data, jobs, nodes);
}

void RedrawJob(Run* run, Job* job) {
  if (run->show.jobchanged) run->show.jobchanged(run->show.data, job);
}

const char* GetJobStatus(int state) {
  switch (state) {
    case JOB_LOST:
    case JOB_WAIT:
      return "wait";
    case JOB_EXEC:
      return "exec";
    case JOB_DONE:
      return "done";
    case JOB_FAIL:
    case JOB_NOTRUN:
      return "fail";
  }
  error_report(ERR_WARNING | ERR_GENERAL, "Unknown job status in GetJobStatus\n");
  return "wait";
}
