/*
 * Lets tests stand in for the neighbours of the daemons: the test process takes the Dispatcher's
 * part, and a forked child takes the node server's part. DispatcherSide builds a command line and
 * forks. The child keeps one socket pair end and any handed descriptors open across execv of a
 * program of the build, and the parent sends the run's secret on its own end. DispatcherRun holds
 * one node manager side and turns its messages into per-node ready state. Dispatch then pairs
 * queued jobs with ready nodes, each job getting its own DispatcherSide, and Pass polls every
 * channel and retires the job managers whose channels ended. NodeSide forks a child that runs
 * ServeOneJob on a loopback listener and writes what it saw as lines to a pipe, which Reports
 * reads back.
 */
#include "tests/support/jobs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/auth.h"
#include "common/evloop.h"
#include "common/list.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/proc.h"
#include "plan/model.h"
#include "plan/taskformat.h"

namespace testsupport {

namespace {

// A node side gives up after this long, so that no test waits for ever.
constexpr int NODE_SECONDS = 100;

// The report pipe's write end, set only in NodeSide's child before ServeOneJob; in the test
// process it stays -1, so NodeReport writes there go nowhere.
int reportFd = -1;

// Truncates or creates path, and throws instead of returning null, so the writers below need no
// check of their own.
FILE* CreateFile(const std::string& path) {
  FILE* file = fopen(path.c_str(), "w");
  if (!file) throw std::runtime_error("cannot write " + path);
  return file;
}

// Waits at most timeoutMs for the child: its exit status, or -1 after
// killing it.
int WaitChild(pid_t pid, int timeoutMs) {
  int status = 0;
  // Polls with WNOHANG every 10 ms instead of blocking, so the deadline can be kept; timeoutMs
  // 1000 gives about 100 polls before the kill.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The blocking wait after SIGKILL reaps the killed child, so no zombie is left.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by a signal also gives -1, the same as one killed at the deadline.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Clears close-on-exec on fd alone; the descriptors made in this file are opened close-on-exec, so
// only those passed here survive execv.
void KeepAcrossExec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) & ~FD_CLOEXEC); }

// The next connection on listener within NODE_SECONDS, or -1.
int NextConnection(int listener) {
  pollfd waiting{listener, POLLIN, 0};
  // Without this poll, a client that never connects would hold accept, and the child, for ever.
  if (poll(&waiting, 1, NODE_SECONDS * 1000) <= 0) {
    NodeReport("no connection");
    return -1;
  }
  // SOCK_CLOEXEC keeps the connection out of spawned programs unless it is handed on; a failed
  // accept gives -1, which callers treat as no connection.
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// The node server's part, in the child: accept, prove, admit, start the job
// server and wait for its message.
void ServeOneJob(int listener, const NodeOptions& options) {
  // With cutShort 2, connections one and two get the challenge and are closed, and the third is
  // served; "cut short" is reported only when a reply came within 15 seconds.
  for (int cut = 0; cut < options.cutShort; cut++) {
    int fd = NextConnection(listener);
    if (fd < 0) return;
    // The challenge, then the connection closed on the client's proof, as
    // a busy node server closes the oldest of those yet to prove
    // themselves.
    char hello[1024];
    if (msg_send(fd, ("challenge " + std::string(32, '0')).c_str()) > 0 &&
        msg_recvtimed(fd, hello, sizeof hello, ev_nowms() + 15000) > 0) {
      NodeReport("cut short");
    }
    close(fd);
  }
  int fd = NextConnection(listener);
  // The parent closed its copy of the listener, so closing this last one makes later connections
  // to the port be refused rather than queued.
  close(listener);
  if (fd < 0) return;
  if (options.unproved) {
    // The hook owns the raw connection; it is closed when the child reaches _exit.
    options.unproved(fd);
    return;
  }
  char role[AUTH_MAXROLE + 1];
  if (auth_server(fd, role, sizeof role, AUTH_TIMEOUTMS) < 0) {
    NodeReport("proof failed");
    return;
  }
  // A role other than "task" is only reported, and serving goes on, so a test can check the role.
  if (std::string(role) != "task") NodeReport(std::string("role ") + role);
  char request[1024];
  // A request not whole within 15 seconds ends the child with no "admission" line.
  if (msg_recvtimed(fd, request, sizeof request, ev_nowms() + 15000) <= 0) return;
  NodeReport(std::string("admission ") + request);
  // The reply is sent as given; only "busy" counts as a refusal here, and any other reply goes on
  // to the hook or the job server.
  msg_send(fd, options.reply.c_str());
  if (options.reply == "busy") {
    // The job manager answers a refusal with "detach 0" and closes.
    while (msg_recvtimed(fd, request, sizeof request, ev_nowms() + 15000) > 0) {
      NodeReport(std::string("after refusal ") + request);
    }
    return;
  }
  if (options.admitted) {
    options.admitted(fd);
    return;
  }
  // The job server is spawned after this chdir, so it starts in the job's directory; a failed
  // chdir ends the child silently.
  if (chdir(options.directory.c_str()) != 0) return;
  int pair[2];
  if (net_socketpair(pair) != 0) return;
  // The job server learns its channel end and the admitted connection as numbers after -r and -s.
  std::string channel = std::to_string(pair[1]);
  std::string connection = std::to_string(fd);
  std::string program = BuiltProgram("ovtjobserver");
  if (proc_spawndetachedwith(pair, fd, program.c_str(), "ovtjobserver", "-r", channel.c_str(), "-s",
                             connection.c_str(), nullptr) != 0) {
    NodeReport("job server not started");
    return;
  }
  // This process no longer needs the connection once it is handed on.
  close(fd);
  char message[1024];
  // Waits at most NODE_SECONDS for the job server's one message; a timeout and a closed channel
  // both give "jobserver ended".
  int got = msg_recvtimed(pair[0], message, sizeof message, ev_nowms() + NODE_SECONDS * 1000);
  NodeReport(got > 0 ? std::string("jobserver ") + message : std::string("jobserver ended"));
}

}  // namespace

void WriteTaskFile(const std::string& path, const std::vector<TaskText>& tasks) {
  FILE* file = CreateFile(path);
  for (const TaskText& text : tasks) {
    // Each task's List holds the character pointers of the caller's strings for one puttaskblock
    // call, and is destroyed before the next task.
    List* lines = list_init(nullptr, nullptr, nullptr, nullptr);
    for (const std::string& line : text.lines) list_insertlast(lines, const_cast<char*>(line.c_str()));
    Task task{const_cast<char*>(text.name.c_str()), lines};
    puttaskblock(file, &task);
    list_destroy(lines);
  }
  fclose(file);
}

void WriteJobFile(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& variables) {
  FILE* file = CreateFile(path);
  // One putjobpair per variable, in the vector's order; duplicates are written as given.
  for (const auto& [name, value] : variables) putjobpair(file, name.c_str(), value.c_str());
  fclose(file);
}

std::string BuiltProgram(const std::string& name) { return std::string(TESSARY_PROGRAM_DIR) + "/" + name; }

DispatcherSide::DispatcherSide(const JobStart& start, const std::string& directory) {
  // Built in two halves because Start puts the channel's number between them, right after -s.
  std::vector<std::string> before = {"ovtjobmanager", "-i", start.id};
  if (!start.host.empty()) {
    // Unless given, the host's address is looked up here, as the Dispatcher does.
    std::string dotted = start.address;
    if (dotted.empty()) {
      long address = net_hostaddr(start.host.c_str());
      char text[INET_ADDRSTRLEN] = "0.0.0.0";
      in_addr found{static_cast<in_addr_t>(address)};
      if (address != -1) inet_ntop(AF_INET, &found, text, sizeof text);
      dotted = text;
    }
    before.insert(before.end(), {"-h", start.host, "-a", dotted, "-v", std::to_string(start.version), "-d",
                                 start.managerId, "-p", std::to_string(start.port)});
  }
  before.insert(before.end(), {"-r", start.run, "-s"});
  // The files as the Dispatcher hands them: open, read-only here.
  auto opened = [&](int given, const std::string& name) {
    // A given descriptor is duplicated close-on-exec, so the caller keeps its own; otherwise the
    // named file is opened relative to directory.
    return given >= 0 ? fcntl(given, F_DUPFD_CLOEXEC, 0) : open((directory + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  };
  std::vector<int> handed = {opened(start.taskFd, start.taskFile)};
  // The number after -F stays valid in the job manager, because handed descriptors keep their
  // numbers across exec.
  std::vector<std::string> after = {"-f", start.taskFile, "-F", std::to_string(handed[0])};
  if (!start.jobFile.empty()) {
    handed.push_back(opened(start.jobFd, start.jobFile));
    after.insert(after.end(), {"-j", start.jobFile, "-J", std::to_string(handed[1])});
  }
  after.insert(after.end(), {"-m", start.task});
  Start(before, after, directory, handed);
  // The child holds its own copies by now; the parent's copies are closed.
  for (int fd : handed) {
    if (fd >= 0) close(fd);
  }
}

DispatcherSide::DispatcherSide(const NodeManagerStart&, const std::string& directory) {
  // The node manager gets only "-s CHANNEL".
  Start({"ovtnodemanager", "-s"}, {}, directory);
}

void DispatcherSide::Start(const std::vector<std::string>& before,
                           const std::vector<std::string>& after, const std::string& directory,
                           const std::vector<int>& handed) {
  // One secret serves the whole test process; it is made only when none exists yet.
  if (!auth_hassecret() && auth_newsecret() != 0) throw std::runtime_error("no secret");
  int pair[2];
  if (net_socketpair(pair) != 0) throw std::runtime_error("no socket pair");
  std::vector<std::string> words = before;
  words.push_back(std::to_string(pair[1]));
  words.insert(words.end(), after.begin(), after.end());
  std::vector<char*> argv;
  // argv points into the buffers of words, which lives in this call until execv has run.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::string program = BuiltProgram(words[0]);
  const char* path = getenv("PATH");
  // The build's directory goes first in PATH, so programs the daemon starts by name are found
  // there first; with no PATH, "/usr/bin:/bin" follows.
  std::string search = std::string(TESSARY_PROGRAM_DIR) + ":" + (path ? path : "/usr/bin:/bin");

  // Flushing before fork keeps buffered stdio output from being written twice, once by each
  // process.
  fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(pair[0]);
    KeepAcrossExec(pair[1]);
    for (int fd : handed) {
      if (fd >= 0) KeepAcrossExec(fd);
    }
    // 126 for chdir and 127 for exec keep these failures apart, in what Status returns, from the
    // program's own exit codes.
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("PATH", search.c_str(), 1);
    // A job manager keeps a stop signal ignored by its starter; this one, as
    // the Dispatcher, ignores none, also when the test itself was started so.
    for (int stop : {SIGTERM, SIGINT, SIGHUP}) signal(stop, SIG_DFL);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // With the child's end closed here, reads see the channel end once the child's copies are gone.
  close(pair[1]);
  channel_ = pair[0];
  // The secret goes first, before anything Send writes.
  auth_sendsecret(channel_);
}

DispatcherSide::~DispatcherSide() {
  // The channel is closed before the wait, so a program waiting on it sees its end; Status then
  // waits up to 30 seconds and kills.
  if (channel_ >= 0) close(channel_);
  if (pid_ > 0) Status();
}

bool DispatcherSide::Send(const std::string& text) { return msg_send(channel_, text.c_str()) > 0; }

bool DispatcherSide::Next(std::string* message, int timeoutMs) {
  // Once the channel has ended, returns false at once without polling.
  if (ended_) return false;
  pollfd waiting{channel_, POLLIN, 0};
  // The poll waits only for the first byte; timeoutMs 0 is the non-blocking check that Pass uses.
  if (poll(&waiting, 1, timeoutMs) <= 0) return false;
  char buffer[8192];
  // A message that has begun must be whole within the daemons' own limit.
  if (msg_recvtimed(channel_, buffer, sizeof buffer, ev_nowms() + 15000) <= 0) {
    ended_ = true;
    return false;
  }
  *message = buffer;
  return true;
}

std::vector<std::string> DispatcherSide::Messages(int timeoutMs) {
  std::vector<std::string> messages;
  long long deadline = ev_nowms() + timeoutMs;
  std::string message;
  // left is worked out each round, so all reads share one deadline; with 90000 and a message after
  // 1 second, the next poll gets about 89000.
  for (long long left; (left = deadline - ev_nowms()) > 0 && Next(&message, static_cast<int>(left));) {
    messages.push_back(message);
    // The "exit N" message is kept, and the reading stops there; any later messages stay unread.
    if (message.rfind("exit ", 0) == 0) break;
  }
  return messages;
}

void DispatcherSide::CloseChannel() {
  if (channel_ >= 0) close(channel_);
  channel_ = -1;
  // Setting ended_ makes Next return false instead of polling descriptor -1.
  ended_ = true;
}

int DispatcherSide::Status(int timeoutMs) {
  if (pid_ <= 0) return -1;
  int status = WaitChild(pid_, timeoutMs);
  // Reset so that a second Status, or the destructor, does not wait again; later calls give -1.
  pid_ = -1;
  return status;
}

std::vector<std::string> WithoutTicks(const std::vector<std::string>& messages) {
  std::vector<std::string> left;
  for (const std::string& message : messages) {
    // rfind at position 0 is a prefix test: "ready x" is dropped, a bare "ready" is kept.
    if (message.rfind("ready ", 0) != 0 && message.rfind("busy ", 0) != 0) left.push_back(message);
  }
  return left;
}

DispatcherRun::DispatcherRun(const std::string& directory, const std::vector<RunNode>& nodes)
    : directory_(directory), manager_(NodeManagerStart{}, directory) {
  for (const RunNode& node : nodes) {
    NodeState state;
    state.node = node;
    nodes_.push_back(state);
    // One "start NAME HOST USER PASSWORD VERSION" message per node, separated by single spaces.
    manager_.Send("start " + node.name + " " + node.host + " " + node.user + " " + node.password +
                  " " + std::to_string(node.version));
  }
}

DispatcherRun::~DispatcherRun() = default;

DispatcherRun::NodeState* DispatcherRun::Find(const std::string& name) {
  for (NodeState& state : nodes_) {
    // The first node of that name wins.
    if (state.node.name == name) return &state;
  }
  return nullptr;
}

void DispatcherRun::OnNodeManager(const std::string& message) {
  events_.push_back("NODEMANAGER " + message);
  std::istringstream words(message);
  std::string word, name;
  words >> word >> name;
  NodeState* node = Find(name);
  // A message naming no known node is only recorded in events_.
  if (!node) return;
  if (word == "active") {
    // "active NAME PORT ID" sets the port and manager id, but readiness waits for a later "ready".
    words >> node->port >> node->managerId;
    node->ready = false;
  } else if (word == "ready") {
    // "ready" counts only once a port is known: "ready" before "active" leaves the node not ready.
    node->ready = node->port > 0;
  } else if (word == "busy") {
    node->ready = false;
  } else if (word == "down") {
    node->ready = false;
    // With the port reset, a later "ready" makes nothing ready until "active" comes again.
    node->port = 0;
  }
}

void DispatcherRun::OnJobManager(Running* running, const std::string& message) {
  events_.push_back(running->job.id + "@" + running->node + " " + message);
  managers_[running->record].messages.push_back(message);
  NodeState* node = Find(running->node);
  // running->node was copied from a NodeState's name, so Find finds it.
  if (message == "ready") node->ready = node->port > 0;
  if (message == "busy") node->ready = false;
  if (message == "down") {
    node->ready = false;
    node->port = 0;
  }
}

void DispatcherRun::Dispatch() {
  while (!queue_.empty()) {
    NodeState* ready = nullptr;
    // The first ready node in nodes_ order is taken, so earlier nodes are favoured.
    for (NodeState& node : nodes_) {
      if (node.ready) {
        ready = &node;
        break;
      }
    }
    if (!ready) return;
    RunJob job = queue_.front();
    queue_.pop_front();
    JobStart start;
    start.id = job.id;
    start.host = ready->node.host;
    start.version = ready->node.version;
    start.managerId = ready->managerId;
    start.port = ready->port;
    // The name is unique per test process and job: process 1234 and job j1 give ".ovjob.1234.j1".
    start.jobFile = ".ovjob." + std::to_string(getpid()) + "." + job.id;
    start.task = job.task;
    WriteJobFile(directory_ + "/" + start.jobFile, job.values);
    // Marked busy at once, so the next round cannot give the same node a second job before its job
    // manager reports.
    ready->ready = false;
    auto running = std::make_unique<Running>();
    running->side = std::make_unique<DispatcherSide>(start, directory_);
    running->job = job;
    running->node = ready->node.name;
    // The size before the push is the index of the new entry; its status stays -1 until the job
    // manager ends.
    running->record = managers_.size();
    managers_.push_back({job.id, ready->node.name, {}, -1});
    running_.push_back(std::move(running));
  }
}

bool DispatcherRun::Pass(int ms) {
  std::vector<pollfd> waiting;
  // The node manager comes first when present, then running_ in order; at walks waiting in this
  // same order.
  if (!manager_.ended()) waiting.push_back({manager_.channel(), POLLIN, 0});
  for (const auto& running : running_) waiting.push_back({running->side->channel(), POLLIN, 0});
  // false on timeout, on a poll error, or when there is nothing to wait on.
  if (waiting.empty() || poll(waiting.data(), waiting.size(), ms) <= 0) return false;
  std::string message;
  std::size_t at = 0;
  if (!manager_.ended()) {
    if (waiting[at++].revents != 0) {
      if (manager_.Next(&message, 0)) {
        OnNodeManager(message);
      } else if (manager_.ended()) {
        events_.push_back("NODEMANAGER <ended>");
      }
    }
  }
  std::vector<Running*> done;
  for (const auto& running : running_) {
    if (waiting[at++].revents == 0) continue;
    DispatcherSide& side = *running->side;
    if (side.Next(&message, 0)) {
      OnJobManager(running.get(), message);
      // Any message but "exit N" leaves the job running.
      if (message.rfind("exit ", 0) != 0) continue;
      // Whatever follows the exit, until the channel ends, counts against it.
      while (side.Next(&message, 5000)) OnJobManager(running.get(), message);
    } else if (!side.ended()) {
      continue;
    } else {
      events_.push_back(running->job.id + "@" + running->node + " <ended>");
    }
    // Ended jobs are collected and erased after the loop, because erasing from running_ while
    // walking it would break the walk.
    done.push_back(running.get());
  }
  for (Running* finished : done) {
    Manager& record = managers_[finished->record];
    record.status = finished->side->Status();
    // A job that came back busy waits again; any other end counts it (a lost
    // job manager as failed).
    if (!record.messages.empty() && record.messages.back() == "exit 2") {
      queue_.push_back(finished->job);
    } else {
      ended_++;
    }
    // Erasing by pointer destroys the Running and its DispatcherSide, whose channel is already
    // closed and whose process was waited for.
    running_.erase(std::find_if(running_.begin(), running_.end(),
                                [finished](const auto& held) { return held.get() == finished; }));
  }
  return true;
}

bool DispatcherRun::RunJobs(const std::vector<RunJob>& jobs, int timeoutMs,
                            const std::function<void()>& between) {
  // total counts earlier endings, so repeated calls share ended_: ended_ 2 with 3 jobs waits for
  // 5.
  std::size_t total = ended_ + jobs.size();
  queue_.insert(queue_.end(), jobs.begin(), jobs.end());
  long long deadline = ev_nowms() + timeoutMs;
  Dispatch();
  while (ended_ < total && ev_nowms() < deadline) {
    // between runs only after a pass that handled messages.
    if (Pass(500) && between) between();
    Dispatch();
  }
  return ended_ >= total;
}

bool DispatcherRun::Await(const std::string& message, int timeoutMs) {
  // from moves past the events already scanned; the first scan, from 0, sees messages that came
  // before the call.
  std::size_t from = 0;
  long long deadline = ev_nowms() + timeoutMs;
  for (;;) {
    for (std::size_t i = from; i < events_.size(); i++) {
      if (events_[i] == "NODEMANAGER " + message) return true;
    }
    from = events_.size();
    // An ended node manager ends the wait early, since no more of its messages can come.
    if (ev_nowms() >= deadline || manager_.ended()) return false;
    Pass(500);
    Dispatch();
  }
}

std::vector<std::string> DispatcherRun::Stop(bool cleanup, int timeoutMs) {
  if (cleanup) manager_.Send("cleanup");
  manager_.Send("exit");
  std::vector<std::string> messages = manager_.Messages(timeoutMs);
  for (const std::string& message : messages) events_.push_back("NODEMANAGER " + message);
  return messages;
}

void NodeReport(const std::string& line) {
  std::string text = line + "\n";
  if (write(reportFd, text.data(), text.size()) < 0) {
    // The test reading the reports has gone; nothing to tell.
  }
}

NodeSide::NodeSide(NodeOptions options) {
  // The listener is made before the fork, so the port is known to the parent; port 0 lets the
  // kernel choose.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 5) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  net_tcpoptions(listener);  // as the node server's listener: its connections inherit them
  port_ = ntohs(address.sin_port);
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  if (!auth_hassecret() && auth_newsecret() != 0) throw std::runtime_error("no secret");
  fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(pipe[0]);
    reportFd = pipe[1];
    // About 120 seconds: SIGALRM's default action ends the child if ServeOneJob is still running
    // then.
    alarm(NODE_SECONDS + 20);
    ServeOneJob(listener, options);
    // _exit skips the exit handlers and stdio flushing of the test process, which are the parent's
    // to run.
    _exit(0);
  }
  // The pipe was made close-on-exec, so once the child ends no copy of its write end is left and
  // Reports sees end of file.
  close(pipe[1]);
  close(listener);
  reports_ = pipe[0];
}

NodeSide::~NodeSide() {
  if (reports_ >= 0) close(reports_);
  // Gives the child one second, then kills it.
  if (pid_ > 0) WaitChild(pid_, 1000);
}

std::vector<std::string> NodeSide::Reports(int timeoutMs) {
  std::string text;
  long long deadline = ev_nowms() + timeoutMs;
  char buffer[4096];
  for (;;) {
    long long left = deadline - ev_nowms();
    pollfd waiting{reports_, POLLIN, 0};
    // Reading stops at end of file, at the deadline, or on an error.
    if (left <= 0 || poll(&waiting, 1, static_cast<int>(left)) <= 0) break;
    ssize_t got = read(reports_, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\nb\nc" gives "a" and "b"; a last line with no newline is dropped.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

}  // namespace testsupport
