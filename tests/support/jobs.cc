#include "tests/support/jobs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

int reportFd = -1;

FILE* CreateFile(const std::string& path) {
  FILE* file = fopen(path.c_str(), "w");
  if (!file) throw std::runtime_error("cannot write " + path);
  return file;
}

// Waits at most timeout_ms for the child: its exit status, or -1 after
// killing it.
int WaitChild(pid_t pid, int timeout_ms) {
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void KeepAcrossExec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) & ~FD_CLOEXEC); }

// The node server's part, in the child: accept, prove, admit, start the job
// server and wait for its message.
void ServeOneJob(int listener, const NodeOptions& options) {
  pollfd waiting{listener, POLLIN, 0};
  if (poll(&waiting, 1, NODE_SECONDS * 1000) <= 0) {
    NodeReport("no connection");
    return;
  }
  int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (fd < 0) return;
  if (options.unproved) {
    options.unproved(fd);
    return;
  }
  char role[AUTH_MAXROLE + 1];
  if (auth_server(fd, role, sizeof role, AUTH_TIMEOUTMS) < 0) {
    NodeReport("proof failed");
    return;
  }
  if (std::string(role) != "task") NodeReport(std::string("role ") + role);
  char request[1024];
  if (msg_recvtimed(fd, request, sizeof request, ev_nowms() + 15000) <= 0) return;
  NodeReport(std::string("admission ") + request);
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
  if (chdir(options.directory.c_str()) != 0) return;
  int pair[2];
  if (net_socketpair(pair) != 0) return;
  std::string channel = std::to_string(pair[1]);
  std::string connection = std::to_string(fd);
  std::string program = BuiltProgram("ovtjobserver");
  if (proc_spawndetachedwith(pair, fd, program.c_str(), "ovtjobserver", "-r", channel.c_str(), "-s",
                             connection.c_str(), nullptr) != 0) {
    NodeReport("job server not started");
    return;
  }
  close(fd);
  char message[1024];
  int got = msg_recvtimed(pair[0], message, sizeof message, ev_nowms() + NODE_SECONDS * 1000);
  NodeReport(got > 0 ? std::string("jobserver ") + message : std::string("jobserver ended"));
}

}  // namespace

void WriteTaskFile(const std::string& path, const std::vector<TaskText>& tasks) {
  FILE* file = CreateFile(path);
  for (const TaskText& text : tasks) {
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
  for (const auto& [name, value] : variables) putjobpair(file, name.c_str(), value.c_str());
  fclose(file);
}

std::string BuiltProgram(const std::string& name) { return std::string(TESSARY_PROGRAM_DIR) + "/" + name; }

DispatcherSide::DispatcherSide(const JobStart& start, const std::string& directory) {
  if (!auth_hassecret() && auth_newsecret() != 0) throw std::runtime_error("no secret");
  int pair[2];
  if (net_socketpair(pair) != 0) throw std::runtime_error("no socket pair");
  std::vector<std::string> words = {"ovtjobmanager", "-i", start.id};
  if (!start.host.empty()) {
    words.insert(words.end(), {"-h", start.host, "-v", std::to_string(start.version), "-d",
                               start.managerId, "-p", std::to_string(start.port)});
  }
  words.insert(words.end(), {"-r", start.run, "-s", std::to_string(pair[1]), "-f", start.taskFile});
  if (!start.jobFile.empty()) words.insert(words.end(), {"-j", start.jobFile});
  words.insert(words.end(), {"-m", start.task});
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::string program = BuiltProgram("ovtjobmanager");

  fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(pair[0]);
    KeepAcrossExec(pair[1]);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pair[1]);
  channel_ = pair[0];
  auth_sendsecret(channel_);
}

DispatcherSide::~DispatcherSide() {
  if (channel_ >= 0) close(channel_);
  if (pid_ > 0) Status();
}

std::vector<std::string> DispatcherSide::Messages(int timeout_ms) {
  std::vector<std::string> messages;
  long long deadline = ev_nowms() + timeout_ms;
  char buffer[8192];
  while (msg_recvtimed(channel_, buffer, sizeof buffer, deadline) > 0) {
    messages.push_back(buffer);
    if (messages.back().rfind("exit ", 0) == 0) break;
  }
  return messages;
}

int DispatcherSide::Status(int timeout_ms) {
  if (pid_ <= 0) return -1;
  int status = WaitChild(pid_, timeout_ms);
  pid_ = -1;
  return status;
}

void NodeReport(const std::string& line) {
  std::string text = line + "\n";
  if (write(reportFd, text.data(), text.size()) < 0) {
    // The test reading the reports has gone; nothing to tell.
  }
}

NodeSide::NodeSide(NodeOptions options) {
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
    alarm(NODE_SECONDS + 20);
    ServeOneJob(listener, options);
    _exit(0);
  }
  close(pipe[1]);
  close(listener);
  reports_ = pipe[0];
}

NodeSide::~NodeSide() {
  if (reports_ >= 0) close(reports_);
  if (pid_ > 0) WaitChild(pid_, 1000);
}

std::vector<std::string> NodeSide::Reports(int timeout_ms) {
  std::string text;
  long long deadline = ev_nowms() + timeout_ms;
  char buffer[4096];
  for (;;) {
    long long left = deadline - ev_nowms();
    pollfd waiting{reports_, POLLIN, 0};
    if (left <= 0 || poll(&waiting, 1, static_cast<int>(left)) <= 0) break;
    ssize_t got = read(reports_, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

}  // namespace testsupport
