// For the job and node tests: the neighbours of the daemons, played until
// the Dispatcher and the node server exist.
//
// WriteTaskFile and WriteJobFile write the two files as the Dispatcher does.
// DispatcherSide starts a job manager or the node manager with the
// Dispatcher's command line and a socket pair end as its channel (as a child
// of the test, so that its exit status can be checked, with the build's
// programs first on its search path), sends the run's secret first, and
// reads the program's messages. DispatcherRun drives a whole run as the
// Dispatcher does: the node manager starts the nodes, and every job gets a
// job manager on a ready node. NodeSide is the node server's admission of one job: it listens on
// 127.0.0.1, proves the run on the connection, reads the admission request,
// answers it, and starts the real job server in the job's directory with the
// connection, as the node server does; or it runs a script of the test's in
// place of any of that.
//
// Every wait has a limit; a process still there when its object goes is
// killed.
#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct TaskText {
  std::string name;
  std::vector<std::string> lines;
};

// The task file and the job file, through the writers of plan/taskformat.
void WriteTaskFile(const std::string& path, const std::vector<TaskText>& tasks);
void WriteJobFile(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& variables);

// The job manager's command line as the Dispatcher builds it. The task
// file and the job file are handed over as descriptors, as the Dispatcher
// hands them: the files open at taskFd and jobFd, or, when those are -1,
// the files of those names opened when the job manager starts.
struct JobStart {
  std::string id;
  std::string host;  // empty: a script on the Dispatcher's host (no -h, -a, -v, -d, -p)
  std::string address;  // -a; empty: host's address, looked up as the Dispatcher does
  int version = 1;
  std::string managerId = "0";
  int port = 0;
  std::string run = "run";
  std::string taskFile = "tasks.tmp";
  std::string jobFile;
  std::string task = "main";
  int taskFd = -1;  // the caller's, which it keeps
  int jobFd = -1;
};

// The path of a program of the build (ovtjobmanager, ovtjobserver).
std::string BuiltProgram(const std::string& name);

// The node manager's command line: "ovtnodemanager -s CHANNEL".
struct NodeManagerStart {};

class DispatcherSide {
 public:
  // Starts the job manager in directory (its current directory) with
  // start's command line; the first message on the channel is the secret.
  DispatcherSide(const JobStart& start, const std::string& directory);
  // The same for the node manager of a run.
  DispatcherSide(const NodeManagerStart& start, const std::string& directory);
  ~DispatcherSide();
  DispatcherSide(const DispatcherSide&) = delete;
  DispatcherSide& operator=(const DispatcherSide&) = delete;

  // The Dispatcher's end of the channel, to wait on with poll().
  int channel() const { return channel_; }
  // Sends one message: true when it was sent.
  bool Send(const std::string& text);
  // The next message within timeoutMs: true with its text, false when none
  // came in time or the channel ended (ended() then says so).
  bool Next(std::string* message, int timeoutMs);
  bool ended() const { return ended_; }
  // The program's process id.
  pid_t pid() const { return pid_; }
  // Closes the Dispatcher's end of the channel without a word, as a
  // Dispatcher that was killed leaves it.
  void CloseChannel();
  // Reads the messages until "exit N" or the end of the channel, within
  // timeoutMs in all: every message, in order.
  std::vector<std::string> Messages(int timeoutMs = 90000);
  // Waits at most timeoutMs for the program to end: its exit status, or -1
  // (it is then killed).
  int Status(int timeoutMs = 30000);

 private:
  // Starts words[0] of the build with the words, the channel's number
  // following the words of before, handing it the descriptors handed too.
  void Start(const std::vector<std::string>& before, const std::vector<std::string>& after,
             const std::string& directory, const std::vector<int>& handed = {});

  int channel_ = -1;
  bool ended_ = false;
  pid_t pid_ = -1;
};

// The messages of a node manager but the "ready NAME" and "busy NAME" that
// its node servers send whenever their state changes or a quiet tick passes.
std::vector<std::string> WithoutTicks(const std::vector<std::string>& messages);

// A node of the run's node configuration.
struct RunNode {
  std::string name;
  std::string host;
  std::string user;
  std::string password;
  int version = 0;
};

// A job of the run: its identifier and its variables' values, and the task
// it runs (a node script: "nodestart" with that identifier).
struct RunJob {
  std::string id;
  std::vector<std::pair<std::string, std::string>> values;
  std::string task = "main";
};

class DispatcherRun {
 public:
  // In directory, which holds the task file "tasks.tmp": starts the node
  // manager and sends "start" for every node.
  DispatcherRun(const std::string& directory, const std::vector<RunNode>& nodes);
  ~DispatcherRun();
  DispatcherRun(const DispatcherRun&) = delete;
  DispatcherRun& operator=(const DispatcherRun&) = delete;

  // Runs the jobs, in a queue, as the Dispatcher does: the job at the head
  // gets its job file ".ovjob.PID.ID" and a job manager (its task) on the
  // first ready node, which is then busy until it reports ready again;
  // "exit 2" puts the job back at the tail. Handles every message until
  // each job has ended with "exit 0" or "exit 1" (true), or timeoutMs
  // passed (false). between runs after every message handled.
  bool RunJobs(const std::vector<RunJob>& jobs, int timeoutMs,
               const std::function<void()>& between = {});
  // Handles messages until the node manager has sent message, now or at any
  // time before (true), or timeoutMs passed (false).
  bool Await(const std::string& message, int timeoutMs);
  // "cleanup" (when asked) and "exit" to the node manager: its messages
  // until its "exit", within timeoutMs.
  std::vector<std::string> Stop(bool cleanup, int timeoutMs = 30000);
  // The node manager's exit status, once it has ended (-1 after timeoutMs).
  int Status(int timeoutMs = 30000) { return manager_.Status(timeoutMs); }

  // Every job manager started, in order, with what it said.
  struct Manager {
    std::string job;
    std::string node;
    std::vector<std::string> messages;  // up to the end of its channel
    int status = -1;                     // its exit status
  };
  const std::vector<Manager>& managers() const { return managers_; }
  // What happened, in order: "NODEMANAGER MESSAGE" and "JOB@NODE MESSAGE".
  const std::vector<std::string>& events() const { return events_; }

 private:
  struct NodeState {
    RunNode node;
    int port = 0;
    std::string managerId;
    bool ready = false;
  };
  struct Running {
    std::unique_ptr<DispatcherSide> side;
    RunJob job;
    std::string node;
    std::size_t record;  // its entry in managers_
  };

  NodeState* Find(const std::string& name);
  void OnNodeManager(const std::string& message);
  void OnJobManager(Running* running, const std::string& message);
  void Dispatch();
  // One pass: waits at most ms for messages and handles them; whether there
  // were any.
  bool Pass(int ms);

  std::string directory_;
  DispatcherSide manager_;
  std::vector<NodeState> nodes_;
  std::deque<RunJob> queue_;
  std::vector<std::unique_ptr<Running>> running_;
  std::vector<Manager> managers_;
  std::vector<std::string> events_;
  std::size_t ended_ = 0;  // jobs that ended with exit 0 or 1
};

// Within a NodeSide script: adds a line to what the node side reports.
void NodeReport(const std::string& line);

struct NodeOptions {
  std::string reply = "full";       // the answer to the admission request
  std::string directory = ".";      // the job's directory, where the job server runs
  // The first connections that many are closed once their hello has come,
  // before any proof, as a node server that strangers keep busy closes
  // them; the one after them is served.
  int cutShort = 0;
  // In place of the proof and all that follows: runs with the connection
  // as accepted.
  std::function<void(int fd)> unproved;
  // In place of the job server: runs with the admitted connection.
  std::function<void(int fd)> admitted;
};

class NodeSide {
 public:
  explicit NodeSide(NodeOptions options);
  ~NodeSide();
  NodeSide(const NodeSide&) = delete;
  NodeSide& operator=(const NodeSide&) = delete;

  int port() const { return port_; }
  // What happened, once the node side has ended (within timeoutMs):
  // "admission TEXT" for the request it read, "jobserver MESSAGE" for the
  // job server's one message on its channel, "cut short" for each
  // connection closed before its proof, "proof failed" and the lines of
  // scripts.
  std::vector<std::string> Reports(int timeoutMs = 90000);

 private:
  int port_ = 0;
  int reports_ = -1;
  pid_t pid_ = -1;
};

}  // namespace testsupport
