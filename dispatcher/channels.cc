// The node-manager channel and the job-manager channels: starting the two
// programs, watching their channels, and acting on their messages.

#include "dispatcher/channels.h"

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/auth.h"
#include "common/error.h"
#include "common/evloop.h"
#include "common/log.h"
#include "common/mem.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/numread.h"
#include "common/pmap.h"
#include "common/proc.h"
#include "common/procgroup.h"
#include "common/set.h"
#include "common/words.h"
#include "dispatcher/nodestate.h"

namespace {

Run* currentrun = nullptr;
RunControl runcontrol{};

// The end of the job's manager, for run control.
void exited(Run* run, Job* job, int status) {
  if (runcontrol.jobexit) runcontrol.jobexit(run, job, status);
}

void schedule(Run* run) {
  if (runcontrol.schedule) runcontrol.schedule(run);
}

// A message received whole: the payload is a terminated text.
constexpr std::size_t MESSAGE_SIZE = 10240;

// How the notices of a failed start name the two programs.
constexpr ProcHelper NODE_MANAGER{"Unable to create a connection to the node manager.\n", "the node manager",
                                  "the node manager"};
constexpr ProcHelper JOB_MANAGER{"Unable to create a connection to the job manager.\n", "a job manager",
                                 "a job manager"};

// After the start: the run's secret goes first on the new channel. The
// channel, or -1 with it closed.
int handsecret(int channel) {
  if (channel < 0 || auth_sendsecret(channel) == 0) return channel;
  close(channel);
  return -1;
}

// The text of "error TEXT": everything after "error" and one blank, without
// the line ends a report closes with.
std::string errortext(const char* message) {
  std::string text = std::strlen(message) > 6 ? message + 6 : "";
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The number a word of a message gives, or fallback when it is none.
int numberword(const std::string& word, int fallback) {
  int value;
  return numread_wholeint(word.c_str(), &value) == NUMREAD_OK ? value : fallback;
}

// A job manager that runs: its job or script record, its channel, its
// process (pid -1 when not known), by which a stop ends it, the reports it
// has relayed, and whether it has said how its node's admission went.
struct Running {
  Job* job;
  int channel;
  ProcessMark mark;  // the job manager's process, told from a later one of its number
  std::vector<std::string> said;
  bool answered = false;
};
// The job managers that run, in no order; the records are made and deleted
// here, so the set does not own them. It is made with a slot for every node
// and one for the root script, what a run keeps running at once; a run that
// starts more (a node ready again before its last job manager's exit is
// read) moves it to a set twice as large.
Set* running = nullptr;

void addrunning(const Run* run, Running* record) {
  if (running == nullptr) running = set_init(list_count(run->nodeList), nullptr);
  if (running != nullptr && set_isfull(running)) {
    Set* larger = set_init(2 * running->capacity, nullptr);
    for (void* r = set_first(running); r != nullptr && larger != nullptr; r = set_next(running)) set_add(larger, r);
    set_destroy(running);
    running = larger;
  }
  if (running == nullptr || set_add(running, record) != 0) {
    error_listfailed("StartJobManager", "set_add");
    error_exit();
  }
}

// The record of the job manager on the job's channel, or null.
Running* runningon(const Job* job, int channel) {
  if (running == nullptr) return nullptr;
  for (void* element = set_first(running); element != nullptr; element = set_next(running)) {
    auto* r = static_cast<Running*>(element);
    if (r->job == job && r->channel == channel) return r;
  }
  return nullptr;
}

bool isrunning(const Job* job, int channel) { return runningon(job, channel) != nullptr; }

Running* runningof(const Job* job) { return runningon(job, job->socket); }

// The job managers that run now (with onNodes, only those of jobs and node
// scripts), taken before the set changes under a walk.
std::vector<Running> runningnow(bool onNodes) {
  std::vector<Running> now;
  if (running == nullptr) return now;
  for (void* element = set_first(running); element != nullptr; element = set_next(running)) {
    auto* r = static_cast<Running*>(element);
    if (!onNodes || r->job->node != nullptr) now.push_back(Running{r->job, r->channel, r->mark, {}});
  }
  return now;
}

// Whether a job manager started on the node has yet to say how its
// admission went. Until it does, node control's "ready" for the node was
// sent before that admission (a node server's tick while the job manager
// was on its way) and is out of date: the admission takes the slot.
bool admissionpending(const Node* node) {
  if (running == nullptr) return false;
  for (void* element = set_first(running); element != nullptr; element = set_next(running)) {
    auto* r = static_cast<Running*>(element);
    if (r->job->node == node && !r->answered) return true;
  }
  return false;
}

// The reports relayed by the job managers of the run, in the order they
// were first logged, and how many more jobs that ended done sent each. A job
// that fails has every report logged (they say why); a job done only those
// no job had logged before: a warning that every job gives (about a file
// they all read, say) is logged once. Beyond RELAYED_MAX different reports,
// new ones are logged as they come.
constexpr std::size_t RELAYED_MAX = 1000;
// Reports a job manager may hold until its end; later ones are logged at once.
constexpr std::size_t SAID_MAX = 64;
struct Relayed {
  std::string text;
  int more;
};
std::vector<Relayed> relayed;
std::unordered_map<std::string, std::size_t> relayedAt;

void logrelayed(const Job* job, const std::string& text) {
  log_print("%s (in job control for %s)\n", text.c_str(), job->id);
}

// A report the job's manager relayed: held until its end, once.
void holdsaid(const Job* job, const std::string& text) {
  Running* r = runningof(job);
  if (r == nullptr || r->said.size() >= SAID_MAX) {
    logrelayed(job, text);
  } else if (std::find(r->said.begin(), r->said.end(), text) == r->said.end()) {
    r->said.push_back(text);
  }
}

// The end of the job's manager: what it relayed is logged.
void logsaid(const Job* job, bool failed) {
  Running* r = runningof(job);
  if (r == nullptr) return;
  for (const std::string& text : r->said) {
    auto found = relayedAt.find(text);
    if (found != relayedAt.end() && !failed) {
      relayed[found->second].more++;
      continue;
    }
    if (found == relayedAt.end() && relayed.size() < RELAYED_MAX) {
      relayedAt.emplace(text, relayed.size());
      relayed.push_back(Relayed{text, 0});
    }
    logrelayed(job, text);
  }
  r->said.clear();
}

// Whether the text names the host as the daemons' reports do: in double
// quotes.
bool nameshost(const std::string& text, const char* host) {
  return host != nullptr && text.find("\"" + std::string(host) + "\"") != std::string::npos;
}

// A report of node control that names the host of nodes not yet active is
// what node control last said of them: the reason given when such a node
// is reported down.
void notewhy(Run* run, const std::string& text) {
  for (ListNode* n = list_firstnode(run->nodeList); n != nullptr; n = list_nextnode(run->nodeList, n)) {
    auto* node = static_cast<Node*>(list_nodedata(n));
    NodeTurn* turn = NodeTurnOf(run, node);
    if (turn == nullptr || node->managerId != nullptr || turn->out || !nameshost(text, node->host)) continue;
    if (turn->why) mem_free(MEM_TAG, turn->why);
    turn->why = copytext(text.c_str());
  }
}

// Node control's "error TEXT": logged, and noted as the reason for the
// nodes it names. What it says of a node it could not start is shown when
// that node is reported down; anything else (a host that does not answer
// yet, while its start is still tried) is shown at once.
void nodecontrolerror(Run* run, const char* message) {
  std::string text = errortext(message);
  log_print("%s (in node control)\n", text.c_str());
  notewhy(run, text);
  if (text.rfind("Unable to start node ", 0) != 0) DispNotice(run, ERR_NOTICE | ERR_SYSTEM, "%s\n", text.c_str());
}

// A node that node control reports down: lost when it had been active, else
// not started, with what node control last said of it.
void nodedown(Run* run, Node* node) {
  bool wasIn = !NodeIsOut(run, node);
  NodeDown(run, node);
  NodeOut(run, node);
  if (!wasIn) return;
  if (node->managerId != nullptr) {
    log_print("lost node on host \"%s\" under user \"%s\"\n", node->host, node->user);
    DispNotice(run, ERR_NOTICE | ERR_SYSTEM,
               "Node \"%s\" on host \"%s\" is lost: its node server ended or stopped answering.\n", node->name,
               node->host);
    return;
  }
  const NodeTurn* turn = NodeTurnOf(run, node);
  std::string why = turn && turn->why ? turn->why : "its node server could not be started";
  // Node control's own "Unable to start node N on host H: " is said here
  // already.
  std::string named = std::string("Unable to start node ") + node->name + " on host " + node->host + ": ";
  if (why.rfind(named, 0) == 0) why.erase(0, named.size());
  while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
  log_print("node \"%s\" not started on host \"%s\"\n", node->name, node->host);
  DispNotice(run, ERR_NOTICE | ERR_SYSTEM, "Node \"%s\" on host \"%s\" is not started: %s.\n", node->name,
             node->host, why.c_str());
}

// One message from a peer, waiting at most DISP_RECVWAITMS for it to
// complete: its length, 0 for an empty one, or below 0 when the channel
// ended or failed.
int receive(int fd, char* buffer) {
  int got = msg_recvtimed(fd, buffer, MESSAGE_SIZE, ev_nowms() + DISP_RECVWAITMS);
  if (got == 0) buffer[0] = '\0';
  return got;
}

// The node's host by its IPv4 address (host byte order), looked up once for
// the node server and kept for its job managers, which look no name up; 0
// when it cannot be found.
std::uint32_t nodeaddress(Run* run, const Node* node) {
  NodeTurn* turn = NodeTurnOf(run, node);
  if (turn && turn->address != 0) return turn->address;
  long address = net_hostaddrh(node->host);
  if (address == -1) return 0;
  if (turn) turn->address = static_cast<std::uint32_t>(address);
  return static_cast<std::uint32_t>(address);
}

// The active-node connection, and the proof that both ends
// belong to the run. A node server that strangers keep busy may cut the
// proof short to make room: that connection is made again, a few times.
int connectactive(Run* run, const Node* node) {
  std::uint32_t address = nodeaddress(run, node);
  if (address == 0) return -1;
  for (int attempt = 1; attempt <= DISP_ACTIVETRIES; attempt++) {
    int fd = net_connectnodeat(address, static_cast<unsigned long>(node->version), node->port, 1);
    if (fd < 0) return -1;
    int proved = auth_client(fd, "active", AUTH_TIMEOUTMS);
    if (proved == 0) return fd;
    close(fd);
    if (proved != AUTH_CLOSED) return -1;
  }
  return -1;
}

void activate(Run* run, Node* node, const std::string& port, const std::string& id) {
  if (!NodeIn(run, node)) return;
  node->port = numberword(port, 0);
  if (node->port < 0 || node->port > 65535) node->port = 0;
  if (node->managerId) mem_free(MEM_TAG, node->managerId);
  node->managerId = copytext(id.c_str());
  NodeBusy(run, node);
  if (node->socket >= 0) close(node->socket);
  // A node server started anew: its host is looked up anew.
  if (NodeTurn* turn = NodeTurnOf(run, node)) turn->address = 0;
  node->socket = connectactive(run, node);
  if (node->socket < 0) {
    DispNotice(run, ERR_NOTICE | ERR_GENERAL,
               "The dispatcher is unable to connect to the execution node \"%s\" on host \"%s\".\n",
               node->name, node->host);
    return;
  }
  log_print("node \"%s\" activated on host \"%s\" under user \"%s\", id %s\n", node->name, node->host,
            node->user, node->managerId);
}

}  // namespace

void SetCurrentRun(Run* run, const RunControl& control) {
  currentrun = run;
  runcontrol = control;
}

Run* DispCurrentRun() { return currentrun; }

int StartNodeManager(Run* run) {
  run->managerChannel =
      handsecret(proc_starthelper(NODE_MANAGER, -1, nullptr, "ovtnodemanager", "-s", PROC_PAIREND, nullptr));
  return run->managerChannel >= 0 ? 0 : -1;
}

void WatchNodeManager(int channel, Run* run) {
  if (run->watch.watch) run->watch.watch(run->watch.data, channel, OnNodeManager, run);
}

void UnwatchNodeManager(Run* run, int channel) {
  if (run->watch.unwatch) run->watch.unwatch(run->watch.data, channel);
}

void CloseNodeManager(Run* run) {
  if (run->managerChannel < 0) return;
  UnwatchNodeManager(run, run->managerChannel);
  close(run->managerChannel);
  run->managerChannel = -1;
}

Node* FindNode(Run* run, const char* name) {
  auto* node = static_cast<Node*>(list_find(run->nodeList, name));
  if (node == nullptr) {
    error_report(ERR_FATAL | ERR_GENERAL, "Unable to find node \"%s\".\n", name);
    error_exit();
  }
  return node;
}

int msgfromrexman(Run* run) {
  char buffer[MESSAGE_SIZE];
  if (receive(run->managerChannel, buffer) < 0) return 1;
  std::vector<std::string> words = splitwords(buffer, 4);
  if (words.empty()) return 0;
  const std::string& word = words[0];
  auto named = [&]() -> Node* {
    return words.size() > 1 ? FindNode(run, words[1].c_str()) : nullptr;
  };
  if (word == "active" && words.size() == 4) {
    activate(run, named(), words[2], words[3]);
  } else if (word == "ready" || word == "busy") {
    Node* node = named();
    if (node != nullptr && NodeIn(run, node) && !(word == "ready" && admissionpending(node))) {
      (word == "ready" ? NodeReady : NodeBusy)(run, node);
    }
  } else if (word == "down") {
    if (Node* node = named()) nodedown(run, node);
  } else if (word == "error") {
    nodecontrolerror(run, buffer);
  } else if (word == "exit") {
    if (words.size() < 2 || numberword(words[1], -1) != 0) {
      DispNotice(run, ERR_NOTICE | ERR_GENERAL, "Unable to control execution nodes on remote hosts.\n");
    }
    return 2;
  }
  return 0;
}

void OnNodeManager(void* data) {
  auto* run = static_cast<Run*>(data);
  int result = msgfromrexman(run);
  if (result != 0) {
    CloseNodeManager(run);
    if (result == 1) {
      DispNotice(run, ERR_NOTICE | ERR_SYSTEM,
                 "The dispatcher lost connection to the remote execution manager.\n"
                 "The run is being terminated.\n");
    }
    if (runcontrol.nodecontrolended) runcontrol.nodecontrolended(run);
  }
  schedule(run);
}

void StopNodeManager(Run* run) {
  int channel = run->managerChannel;
  if (channel < 0) return;
  // After "cleanup" the node manager may end before "exit" arrives: that
  // send may fail, and what it said before ending is still read below.
  bool cleanup = !run->keepNodeFiles;
  if ((cleanup && msg_send(channel, "cleanup") < 0) || (msg_send(channel, "exit") < 0 && !cleanup)) {
    DispNotice(run, ERR_NOTICE | ERR_GENERAL, "Unable to send a message to the node manager.\n");
    CloseNodeManager(run);
    return;
  }
  // The node manager stops its node servers, reports each node down, and
  // says "exit" last.
  long long deadline = ev_nowms() + DISP_STOPWAITMS;
  char buffer[MESSAGE_SIZE];
  for (;;) {
    int got = msg_recvtimed(channel, buffer, sizeof buffer, deadline);
    if (got < 0) break;
    if (got == 0) continue;
    std::vector<std::string> words = splitwords(buffer, 2);
    if (words.empty()) continue;
    if (words[0] == "exit") break;
    if (words[0] == "down" && words.size() > 1) NodeDown(run, FindNode(run, words[1].c_str()));
    // Why a node whose start ended meanwhile was not started.
    if (words[0] == "error") nodecontrolerror(run, buffer);
  }
  CloseNodeManager(run);
}

int StartJobManager(Run* run, Job* job, const char* task, int jobFile) {
  int pid = -1;
  int channel;
  // The job manager reads the files through the descriptors handed to it.
  const ProcHanded files(run->taskLock, jobFile);
  std::string taskFd = std::to_string(run->taskLock);
  std::string jobFd = std::to_string(jobFile);
  if (const Node* node = job->node) {
    std::string version = std::to_string(node->version);
    std::string port = std::to_string(node->port);
    const char* managerId = node->managerId ? node->managerId : "";
    // The job manager is handed the address ("0.0.0.0" when none was
    // found: the job manager reports the node down then).
    in_addr address{htonl(nodeaddress(run, node))};
    char dotted[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    channel = proc_starthelper(JOB_MANAGER, files, &pid, "ovtjobmanager", "-i", job->id, "-h", node->host, "-a",
                               dotted, "-v", version.c_str(), "-d", managerId, "-p", port.c_str(), "-r",
                               run->runName, "-s", PROC_PAIREND, "-f", run->taskFileName, "-F", taskFd.c_str(), "-j",
                               job->jobFileName, "-J", jobFd.c_str(), "-m", task, nullptr);
  } else {
    channel = proc_starthelper(JOB_MANAGER, files, &pid, "ovtjobmanager", "-i", job->id, "-r", run->runName, "-s",
                               PROC_PAIREND, "-f", run->taskFileName, "-F", taskFd.c_str(), "-j",
                               job->jobFileName, "-J", jobFd.c_str(), "-m", task, nullptr);
  }
  // Marked while it waits for the secret: it is the job manager then.
  ProcessMark mark = procgroup_mark(pid);
  job->socket = handsecret(channel);
  if (job->socket >= 0) {
    addrunning(run, new Running{job, job->socket, mark, {}});
    return 0;
  }
  // Nothing will read the job file now.
  if (job->jobFileName) unlink(job->jobFileName);
  return -1;
}

void WatchJobManager(Run* run, int channel, Job* job) {
  if (run->watch.watch) run->watch.watch(run->watch.data, channel, OnJobManager, job);
}

void UnwatchJobManager(Run* run, Job* job) {
  if (job->socket < 0) return;
  if (run->watch.unwatch) run->watch.unwatch(run->watch.data, job->socket);
  if (Running* r = runningof(job)) {
    set_remove(running, r);
    delete r;
  }
  close(job->socket);
  job->socket = -1;
}

void EndJobManagers(Run* run, bool onNodes) {
  // What a job manager said before the stop still counts: a job whose exit
  // has arrived is counted as it ended.
  for (const Running& r : runningnow(onNodes)) {
    pollfd said{r.channel, POLLIN, 0};
    while (isrunning(r.job, r.channel) && poll(&said, 1, 0) > 0) msgfromjobman(run, r.job);
  }
  for (const Running& r : runningnow(onNodes)) {
    // The job manager leads a process group with everything it runs; one
    // that has yet to make its group is ended alone. One that has ended is
    // sent nothing: its number may be another process's by now.
    pid_t group = procgroup_of(r.mark);
    if (group == r.mark.pid) {
      kill(-group, SIGTERM);
    } else if (group > 0) {
      kill(r.mark.pid, SIGTERM);
    }
    if (r.job->jobFileName) unlink(r.job->jobFileName);
    logsaid(r.job, true);
    exited(run, r.job, JOBEXIT_STOPPED);
  }
}

int msgfromjobman(Run* run, Job* job) {
  bool script = job->state == JOB_NODESCRIPT || job->state == JOB_ROOTSCRIPT;
  if (!script && job->node == nullptr) {
    error_report(ERR_FATAL | ERR_GENERAL, "Unable to identify the node for job %s\n", job->id);
    error_exit();
  }
  char buffer[MESSAGE_SIZE];
  if (receive(job->socket, buffer) < 0) {
    // The job manager ended without its exit: the job or script counts as
    // failed, so the run still reaches its end.
    if (job->jobFileName) unlink(job->jobFileName);
    logsaid(job, true);
    exited(run, job, -1);
    return -1;
  }
  std::vector<std::string> words = splitwords(buffer, 2);
  if (words.empty()) return 0;
  const std::string& word = words[0];
  if (word == "ready" || word == "busy" || word == "down" || word == "exit") {
    if (Running* r = runningof(job)) r->answered = true;
  }
  // Node news from a job manager: none for a root script, which has no
  // node, and none once the node manager has reported the node lost.
  Node* node = job->node != nullptr && !NodeIsOut(run, job->node) ? job->node : nullptr;
  if (word == "ready") {
    if (node) NodeReady(run, node);
  } else if (word == "busy") {
    if (node) NodeBusy(run, node);
  } else if (word == "down") {
    if (node) NodeDown(run, node);
  } else if (word == "error") {
    holdsaid(job, errortext(buffer));
  } else if (word == "exit") {
    int status = words.size() > 1 ? numberword(words[1], -2) : -2;
    // An exit with a status of no meaning changes nothing: the job manager's
    // end decides then.
    if (status >= 0) {
      logsaid(job, status != 0);
      exited(run, job, status);
    }
  }
  return 0;
}

void OnJobManager(void* data) {
  Run* run = DispCurrentRun();
  msgfromjobman(run, static_cast<Job*>(data));
  schedule(run);
}

void LogRepeatedNotices(Run*) {
  for (const Relayed& report : relayed) {
    if (report.more > 0) log_print("%s (in job control for %d more jobs)\n", report.text.c_str(), report.more);
  }
  relayed.clear();
  relayedAt.clear();
}
