// For the job tests: the two neighbours of a job manager, played until the
// Dispatcher and the node server exist.
//
// WriteTaskFile and WriteJobFile write the two files as the Dispatcher does.
// DispatcherSide starts a job manager with the Dispatcher's command line and
// a socket pair end as its channel (as a child of the test, so that its exit
// status can be checked), sends the run's secret first, and reads the job
// manager's messages. NodeSide is the node server's admission of one job: it listens on
// 127.0.0.1, proves the run on the connection, reads the admission request,
// answers it, and starts the real job server in the job's directory with the
// connection, as the node server does; or it runs a script of the test's in
// place of any of that.
//
// Every wait has a limit; a process still there when its object goes is
// killed.
#pragma once

#include <sys/types.h>

#include <functional>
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

// The job manager's command line as the Dispatcher builds it.
struct JobStart {
  std::string id;
  std::string host;  // empty: a script on the Dispatcher's host (no -h, -v, -d, -p)
  int version = 1;
  std::string managerId = "0";
  int port = 0;
  std::string run = "run";
  std::string taskFile = "tasks.tmp";
  std::string jobFile;
  std::string task = "main";
};

// The path of a program of the build (ovtjobmanager, ovtjobserver).
std::string BuiltProgram(const std::string& name);

class DispatcherSide {
 public:
  // Starts the job manager in directory (its current directory) with
  // start's command line; the first message on the channel is the secret.
  DispatcherSide(const JobStart& start, const std::string& directory);
  ~DispatcherSide();
  DispatcherSide(const DispatcherSide&) = delete;
  DispatcherSide& operator=(const DispatcherSide&) = delete;

  // Reads the job manager's messages until "exit N" or the end of the
  // channel, within timeout_ms in all: every message, in order.
  std::vector<std::string> Messages(int timeout_ms = 90000);
  // Waits at most timeout_ms for the job manager to end: its exit status,
  // or -1 (it is then killed).
  int Status(int timeout_ms = 30000);

 private:
  int channel_ = -1;
  pid_t pid_ = -1;
};

// Within a NodeSide script: adds a line to what the node side reports.
void NodeReport(const std::string& line);

struct NodeOptions {
  std::string reply = "full";       // the answer to the admission request
  std::string directory = ".";      // the job's directory, where the job server runs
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
  // What happened, once the node side has ended (within timeout_ms):
  // "admission TEXT" for the request it read, "jobserver MESSAGE" for the
  // job server's one message on its channel, "proof failed" and the lines
  // of scripts.
  std::vector<std::string> Reports(int timeout_ms = 90000);

 private:
  int port_ = 0;
  int reports_ = -1;
  pid_t pid_ = -1;
};

}  // namespace testsupport
