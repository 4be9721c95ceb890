// A stand-in for the job manager in the Dispatcher's program tests: started
// as the real one is (its options, the run's secret first on its channel),
// it records what it was given under $STANDIN_DIR and answers as the file
// $STANDIN_DIR/behave.ID.NODE (NODE the manager identifier, which the
// stand-in node manager makes the node's name), or else
// $STANDIN_DIR/behave.ID, or else $STANDIN_DIR/behave tells, instead of
// running the task on a node.
//
// A behaviour file holds one section per start of the job, separated by
// lines "---" (the last section serves every later start), each a list of
// steps:
//   admit        on a node: take the node's one slot (the file busy.PORT),
//                or answer "busy" and "exit 2" when it is taken, or "down"
//                and "exit 1" when the node is lost (the file dead.PORT)
//   sleep MS     pause
//   send TEXT    send a message as it stands
//   exit N       free the slot, send "exit N" and end
//   lose         free the slot and end without a message
//   plant PREFIX ID  make a directory named as the job file of job ID would
//                be under PREFIX (".ovjob", ".ovjob-1", ...)
// Without either file a job on a node does "admit" and "exit 0", a script
// on the Dispatcher's host "exit 0".
//
// Records: every start appends "ID TASK HOST PORT MANAGERID RUN" to
// $STANDIN_DIR/starts, every admission "ID PORT" to $STANDIN_DIR/ran, every
// end "ID" to $STANDIN_DIR/ended, and the job file is copied to
// $STANDIN_DIR/jobfile.NAME (NAME the job file's name) before it is removed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/auth.h"
#include "common/msg.h"
#include "tests/support/testsupport.h"

namespace {

std::string dir;
std::string id, host, port, managerId, run, taskFile, jobFile, task;
int channel = -1;
std::string slot;  // the node's slot file while this job holds it

// The number of this start of what the behaviour file key names, from 0,
// counted under a lock.
int StartNumber(const std::string& key) {
  int fd = open((dir + "/count." + key).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  flock(fd, LOCK_EX);
  char text[32] = {0};
  long got = read(fd, text, sizeof text - 1);
  int number = got > 0 ? std::atoi(text) : 0;
  std::string next = std::to_string(number + 1);
  if (lseek(fd, 0, SEEK_SET) == 0 && write(fd, next.data(), next.size()) < 0) {
  }
  close(fd);
  return number;
}

std::vector<std::string> Steps() {
  std::string key = id + "." + managerId;
  std::string text = managerId.empty() ? "" : testsupport::ReadFile(dir + "/behave." + key);
  if (text.empty()) {
    key = id;
    text = testsupport::ReadFile(dir + "/behave." + id);
  }
  if (text.empty()) text = testsupport::ReadFile(dir + "/behave");
  if (text.empty()) return host.empty() ? std::vector<std::string>{"exit 0"}
                                        : std::vector<std::string>{"admit", "exit 0"};
  std::vector<std::vector<std::string>> sections(1);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line == "---") {
      sections.emplace_back();
    } else if (!line.empty()) {
      sections.back().push_back(line);
    }
  }
  std::size_t number = static_cast<std::size_t>(StartNumber(key));
  return sections[number < sections.size() ? number : sections.size() - 1];
}

void Send(const std::string& text) { msg_send(channel, text.c_str()); }

[[noreturn]] void End(const char* exitMessage) {
  if (!slot.empty()) unlink(slot.c_str());
  if (exitMessage) Send(exitMessage);
  close(channel);
  testsupport::AppendFile(dir + "/ended", id + "\n");
  _exit(0);
}

void Admit() {
  if (host.empty()) return;
  if (access((dir + "/dead." + port).c_str(), F_OK) == 0) {
    Send("down");
    End("exit 1");
  }
  std::string path = dir + "/busy." + port;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    Send("busy");
    End("exit 2");
  }
  close(fd);
  slot = path;
  testsupport::AppendFile(dir + "/ran", id + " " + port + "\n");
  Send("busy");
}

}  // namespace

int main(int argc, char** argv) {
  const char* standin = getenv("STANDIN_DIR");
  if (standin == nullptr) return 1;
  dir = standin;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i], value = argv[i + 1];
    if (option == "-i") id = value;
    if (option == "-h") host = value;
    if (option == "-p") port = value;
    if (option == "-d") managerId = value;
    if (option == "-r") run = value;
    if (option == "-s") channel = std::atoi(value.c_str());
    if (option == "-f") taskFile = value;
    if (option == "-j") jobFile = value;
    if (option == "-m") task = value;
  }
  if (auth_recvsecret(channel, AUTH_TIMEOUTMS) != 0) {
    testsupport::AppendFile(dir + "/nosecret", id + "\n");
    return 1;
  }
  auto shown = [](const std::string& word) { return word.empty() ? std::string("-") : word; };
  testsupport::AppendFile(dir + "/starts", id + " " + task + " " + shown(host) + " " + shown(port) + " " + shown(managerId) +
                              " " + run + "\n");
  std::string tasks = testsupport::ReadFile(taskFile);
  std::string name = jobFile.substr(jobFile.rfind('/') + 1);
  std::ofstream(dir + "/jobfile." + name) << testsupport::ReadFile(jobFile);
  unlink(jobFile.c_str());
  if (tasks.find("task " + task + "\n") == std::string::npos) {
    Send("error no task " + task + " in " + taskFile);
    End("exit 1");
  }

  for (const std::string& step : Steps()) {
    std::string word = step.substr(0, step.find(' '));
    std::string rest = step.size() > word.size() ? step.substr(word.size() + 1) : "";
    if (word == "admit") {
      Admit();
    } else if (word == "sleep") {
      usleep(static_cast<useconds_t>(std::atoi(rest.c_str())) * 1000);
    } else if (word == "send") {
      Send(rest);
    } else if (word == "exit") {
      End(step.c_str());
    } else if (word == "lose") {
      End(nullptr);
    } else if (word == "plant") {
      // The job file's name is ".ovjob.PID.ID": PREFIX.PID.ID with this PID.
      std::size_t pid = name.find('.', 1) + 1;
      std::string prefix = rest.substr(0, rest.find(' '));
      std::string other = rest.substr(rest.find(' ') + 1);
      mkdir((prefix + "." + name.substr(pid, name.find('.', pid) - pid) + "." + other).c_str(), 0700);
    }
  }
  End("exit 0");
}
