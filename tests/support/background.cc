/*
 * Runs a program as a forked child with standard input on /dev/null and standard output and error
 * in fresh temporary files, then lets a test poll, signal and read it. The constructor forks and
 * execs. Wait reaps the child with non-blocking waitpid every 10 ms until a deadline, setting
 * ended_ and status_. Signal and Result depend on ended_, so Signal sends nothing once the child
 * is reaped. The destructor kills and reaps a child that Wait never saw end, then removes both
 * files.
 */
#include "tests/support/background.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// A new empty file under $TMPDIR (or /tmp) for one of the child's outputs.
std::string OutputFile(const char* what) {
  const char* base = getenv("TMPDIR");
  std::string path = std::string(base && *base ? base : "/tmp") + "/tessary-background-" + what + "-XXXXXX";
  // mkstemp fills in the XXXXXX of path in place and creates the file; the child later reopens it
  // with O_TRUNC.
  int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return path;
}

// In the child: opens path onto the standard descriptor target.
void OpenOnto(const char* path, int flags, int target) {
  int fd = open(path, flags);
  // The child exits 126 here, the same code as a failed exec.
  if (fd < 0 || dup2(fd, target) < 0) _exit(126);
  if (fd != target) close(fd);
}

}  // namespace

Background::Background(const std::string& path, const std::vector<std::string>& argv,
                       const std::vector<std::string>& environment, const std::function<void()>& beforeExec)
    : outPath_(OutputFile("out")), errPath_(OutputFile("err")) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Flushing before fork keeps buffered parent output from being written a second time by the
  // child.
  fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The program ends with the test, even one that is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    OpenOnto("/dev/null", O_RDONLY, STDIN_FILENO);
    OpenOnto(outPath_.c_str(), O_WRONLY | O_TRUNC, STDOUT_FILENO);
    OpenOnto(errPath_.c_str(), O_WRONLY | O_TRUNC, STDERR_FILENO);
    for (const std::string& setting : environment) {
      std::size_t equals = setting.find('=');
      if (equals == std::string::npos) {
        // An entry without '=' removes the variable, while "NAME=" sets it to an empty value.
        unsetenv(setting.c_str());
      } else {
        setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
      }
    }
    if (beforeExec) beforeExec();
    execv(path.c_str(), args.data());
    // Reached only when execv fails.
    _exit(126);
  }
}

Background::~Background() {
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    // A blocking wait is needed after SIGKILL to reap the child.
    waitpid(pid_, &status_, 0);
  }
  unlink(outPath_.c_str());
  unlink(errPath_.c_str());
}

bool Background::Wait(double seconds) {
  // With Wait(0) the deadline is already past, so only one waitpid try is made.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ended_) {
    pid_t got = waitpid(pid_, &status_, WNOHANG);
    if (got == pid_) {
      ended_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ended_;
}

bool Background::Running() { return !Wait(0); }

void Background::Signal(int number) {
  if (!ended_) kill(pid_, number);
}

ChildResult Background::Result() const {
  ChildResult result;
  // Status and signal are filled only after Wait has reaped the child; the output files are read
  // either way.
  if (ended_ && WIFEXITED(status_)) result.status = WEXITSTATUS(status_);
  if (ended_ && WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
  result.out = ReadFile(outPath_);
  result.err = ReadFile(errPath_);
  return result;
}

}  // namespace testsupport
