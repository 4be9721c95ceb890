#include "common/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/beat.h"
#include "common/error.h"
#include "common/fs.h"
#include "common/net.h"
#include "common/os.h"

namespace {

// Clears FD_CLOEXEC so that fd survives the exec.
int KeepAcrossExec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags < 0) return -1;
  return fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
}

// The most descriptors a start hands its program: a socket pair's end and
// ProcHanded's two.
constexpr int HANDEDMAX = 3;

// In a forked child before the exec: closes every descriptor above 2 except
// the handed ones (at most HANDEDMAX) and kept, and lets the handed ones
// survive the exec; kept stays close-on-exec. Negative entries are ignored.
void HandOnly(const int* handed, int count, int kept = -1) {
  int keep[HANDEDMAX + 1];
  int nkeep = 0;
  for (int i = 0; i < count && nkeep < HANDEDMAX; ++i) {
    if (handed[i] > 2) keep[nkeep++] = handed[i];
  }
  if (kept > 2) keep[nkeep++] = kept;
  std::sort(keep, keep + nkeep);
  unsigned low = 3;
  bool ranges = true;
  for (int i = 0; i <= nkeep && ranges; ++i) {
    unsigned high = i < nkeep ? static_cast<unsigned>(keep[i]) - 1 : UINT_MAX;
    if (low <= high) ranges = close_range(low, high, 0) == 0;
    if (i < nkeep) low = static_cast<unsigned>(keep[i]) + 1;
  }
  if (!ranges) proc_closestrays(keep, nkeep);
  for (int i = 0; i < count; ++i) {
    if (handed[i] >= 0) KeepAcrossExec(handed[i]);
  }
}

// Waits until the child has ended or the beat is due (common/beat.h):
// whether it may have ended. Without a beat, or where the system gives no
// descriptor for a process, the wait is left to waitpid.
bool AwaitEndOrBeat(pid_t pid) {
  int left = beat_msleft();
  if (left < 0) return true;
  int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) return true;
  pollfd ended{process, POLLIN, 0};
  int ready = poll(&ended, 1, left);
  close(process);
  beat_due();
  return ready != 0;
}

// Waits for one child, repeating while the wait is interrupted or the child
// has only stopped, and giving the beat meanwhile. 0 with the status of its
// end, or -1 when the child cannot be waited for.
int WaitFor(pid_t pid, int* status) {
  for (;;) {
    if (!AwaitEndOrBeat(pid)) continue;
    pid_t got = waitpid(pid, status, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (WIFEXITED(*status) || WIFSIGNALED(*status)) return 0;
  }
}

// The names of the standard descriptors in the notices of a command.
constexpr const char* STREAMS[] = {"input", "output", "error"};

// The notice of a command's standard file (target 0, 1 or 2) that cannot be
// placed; the command keeps the inherited one.
void Unredirected(int target, const char* command) {
  error_report(ERR_NOTICE | ERR_FILE, "Unable to redirect standard %s for command: \"%s\"\n", STREAMS[target],
               command);
}

// A standard file of a command as the caller opened it for target (fd, -1
// when it could not be opened), moved above the standard descriptors so that
// placing one never overwrites another; -1 after the notice when that
// failed.
int AboveStandard(int fd, int target, const char* command) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  if (moved < 0) Unredirected(target, command);
  return moved;
}

// The file at path opened for appending, for target (standard output or
// error) of a command: its descriptor, or -1 after the notices of a failure.
// A file that is not the user's own regular file (a link, FIFO or another
// user's file) sets *refused: the command must not run.
int OpenOutput(const char* path, int target, const char* command, bool* refused) {
  int fd = os_openappend(path);
  if (fd < 0) {
    if (fd == OS_REFUSED) *refused = true;
    error_report(ERR_NOTICE | ERR_FILE, "Unable to open standard %s for command: \"%s\"\n", STREAMS[target],
                 command);
    if (!*refused) Unredirected(target, command);
    return -1;
  }
  return AboveStandard(fd, target, command);
}

// Reads exactly sizeof *value bytes from fd: true when they came.
bool ReadValue(int fd, int* value) {
  return net_readall(fd, value, sizeof *value) == static_cast<long>(sizeof *value);
}

// The program a start runs: found along PATH as fs_findexec finds it, so that
// what runs is what the caller checked (execvp would also try the current
// directory for an empty PATH element). False when there is none.
bool FindProgram(const char* file, char (&path)[FS_PATHMAX]) {
  return fs_findexec(file, path, sizeof path) == 0;
}

// Blocks every signal for a start whose new process shares this process's
// memory until its exec; the caller's mask goes to callers.
void BlockSignals(sigset_t* callers) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, callers);
}

// In a new process about to exec that shares its caller's memory: every
// signal the caller catches goes back to its default action, so that no
// handler of the caller runs here, and SIGPIPE too with defaultpipe; then
// the caller's mask, which the program inherits, is back.
void BeforeExec(const sigset_t& callers, bool defaultpipe) {
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction action;
    if (sigaction(number, nullptr, &action) != 0) continue;
    const bool ignored = action.sa_handler == SIG_IGN && !(defaultpipe && number == SIGPIPE);
    if (action.sa_handler == SIG_DFL || ignored) continue;
    action.sa_handler = SIG_DFL;
    action.sa_flags = 0;
    sigaction(number, &action, nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &callers, nullptr);
}

// Starts path (null: a program that was not found) with argv in a
// grandchild: a new process, which starts the grandchild, ends at once and
// is reaped here, so no started program is ever left a zombie of the
// caller. Both share the caller's memory until the grandchild's exec
// (vfork; fork under AddressSanitizer), so that the start costs the same
// whatever memory the caller holds; every signal is blocked meanwhile, and
// the grandchild has the caller's signal mask back, without the caller's
// handlers, just before its exec. The grandchild holds only the standard
// descriptors and handed (HANDEDMAX entries, negative ones unused). With report,
// the grandchild writes its process id there and, when the exec fails, its
// errno. 0 when the intermediate process ended with status 0 (the
// grandchild was created) or its status is gone, else -1.
int StartGrandchild(const char* path, char** argv, const int handed[HANDEDMAX], int report) {
  fflush(nullptr);
  sigset_t callers;
  BlockSignals(&callers);
  pid_t intermediate = PROC_SHAREDSTART ? vfork() : fork();
  if (intermediate == 0) {
    pid_t grandchild = PROC_SHAREDSTART ? vfork() : fork();
    if (grandchild == 0) {
      HandOnly(handed, HANDEDMAX, report);
      int self = static_cast<int>(getpid());
      if (report >= 0 && write(report, &self, sizeof self) != sizeof self) _exit(1);
      if (path) {
        BeforeExec(callers, false);
        execv(path, argv);
      }
      int error = path ? errno : ENOENT;
      if (report >= 0 && write(report, &error, sizeof error) != sizeof error) _exit(1);
      _exit(1);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  int error = errno;
  pthread_sigmask(SIG_SETMASK, &callers, nullptr);
  if (intermediate < 0) {
    errno = error;
    return -1;
  }
  int status = 0;
  // A caller that ignores SIGCHLD has the intermediate process reaped unseen
  // (ECHILD): the start counts as made, and a grandchild that could not be
  // created shows as a failed exec does.
  if (WaitFor(intermediate, &status) < 0) return errno == ECHILD ? 0 : -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

// The notice of a start whose words do not fit the argument vector.
void TooManyWords(const char* file) {
  error_report(ERR_NOTICE | ERR_GENERAL, "Too many arguments to start \"%s\"\n", file);
}

// The detached start of path (null: a program that was not found) with
// argv, handing it pair[1] and handed; with pid, the started program's
// process id goes there (-1 when there is none). pair[1] is closed.
int SpawnFound(const int pair[2], const ProcHanded& handed, int* pid, const char* path, char** argv) {
  if (pid) *pid = -1;
  const int kept[HANDEDMAX] = {pair[1], handed.fds[0], handed.fds[1]};
  int report[2] = {-1, -1};
  if (pid && pipe2(report, O_CLOEXEC) != 0) {
    close(pair[1]);
    return -1;
  }
  int result = StartGrandchild(path, argv, kept, report[1]);
  close(pair[1]);
  if (pid) {
    close(report[1]);
    // The grandchild's first word is its process id; what may follow is
    // not waited for.
    if (result != 0 || !ReadValue(report[0], pid)) *pid = -1;
    close(report[0]);
  }
  return result;
}

// The detached start of proc_spawndetached and proc_spawndetachedwith.
int SpawnDetached(const int pair[2], int handed, const char* file, va_list words) {
  char* argv[PROC_MAXARGS];
  if (proc_args(words, argv) < 0) {
    TooManyWords(file);
    close(pair[1]);
    return -1;
  }
  // A program that is not found is started all the same as far as the
  // caller can tell: the grandchild ends at once, and with it the channel.
  char path[FS_PATHMAX];
  return SpawnFound(pair, handed, nullptr, FindProgram(file, path) ? path : nullptr, argv);
}

}  // namespace

void proc_closestrays(const int* kept, int count) {
  // Only system calls: in a new process that shares its caller's memory, a
  // lock another thread of the caller held (malloc's, as opendir would
  // take) is never let go.
  int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  // An entry as the system call lays it out.
  struct Entry {
    ino64_t inode;
    off64_t next;
    unsigned short length;
    unsigned char type;
    char name[1];
  };
  alignas(Entry) char buffer[1024];
  for (;;) {
    long got = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const Entry* entry = reinterpret_cast<const Entry*>(buffer + at);
      at += entry->length;
      int fd = 0;
      const char* digit = entry->name;
      for (; *digit >= '0' && *digit <= '9' && fd < 1 << 24; ++digit) fd = fd * 10 + (*digit - '0');
      if (digit == entry->name || *digit != '\0' || fd <= 2 || fd == dir) continue;
      if (std::find(kept, kept + count, fd) != kept + count) continue;
      close(fd);
    }
  }
  close(dir);
}

int proc_args(va_list words, char* vector[PROC_MAXARGS]) {
  for (int count = 0; count < PROC_MAXARGS; ++count) {
    const char* word = va_arg(words, const char*);
    vector[count] = const_cast<char*>(word);
    if (!word) return count;
  }
  vector[PROC_MAXARGS - 1] = nullptr;
  return -1;
}

int proc_spawn(const char* file, ...) {
  char* argv[PROC_MAXARGS];
  va_list words;
  va_start(words, file);
  int count = proc_args(words, argv);
  va_end(words);
  if (count < 0) {
    error_report(ERR_NOTICE | ERR_GENERAL, "Too many arguments to start \"%s\"\n", file);
    return -1;
  }
  char path[FS_PATHMAX];
  if (!FindProgram(file, path)) {
    errno = ENOENT;
    return -1;
  }
  // The grandchild reports its process id, then, only when its exec fails,
  // its errno; a successful exec closes the pipe (close-on-exec) with
  // nothing more written.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  // The pipe tells the outcome, also when a caller that ignores SIGCHLD
  // leaves no intermediate process to wait for: no process id means no
  // process was created.
  const int none[HANDEDMAX] = {-1, -1, -1};
  StartGrandchild(path, argv, none, report[1]);
  close(report[1]);
  int pid = -1;
  int error = EAGAIN;
  const bool started = ReadValue(report[0], &pid) && !ReadValue(report[0], &error);
  close(report[0]);
  if (started) return pid;
  errno = error;
  return -1;
}

int proc_spawndetached(const int pair[2], const char* file, ...) {
  va_list words;
  va_start(words, file);
  int result = SpawnDetached(pair, -1, file, words);
  va_end(words);
  return result;
}

int proc_spawndetachedwith(const int pair[2], int handed, const char* file, ...) {
  va_list words;
  va_start(words, file);
  int result = SpawnDetached(pair, handed, file, words);
  va_end(words);
  return result;
}

int proc_starthelper(const ProcHelper& notices, ProcHanded handed, int* pid, const char* name, ...) {
  if (pid) *pid = -1;
  int pair[2];
  if (net_socketpair(pair) != 0) {
    error_report(ERR_NOTICE | ERR_GENERAL, "%s", notices.nopair);
    return -1;
  }
  char path[FS_PATHMAX];
  bool ready = false;
  if (!FindProgram(name, path)) {
    error_report(ERR_NOTICE | ERR_GENERAL, "Unable to find executable \"%s\" for %s.\n", name,
                 notices.notfound);
  } else if (os_canexec(path) != 0) {
    error_report(ERR_NOTICE | ERR_GENERAL,
                 "Executable file \"%s\" for %s does not have a permission to execute.\n", path,
                 notices.notexec);
  } else {
    ready = true;
  }
  // The helper sees its bare name first; the words follow it.
  char* argv[PROC_MAXARGS + 1];
  argv[0] = const_cast<char*>(name);
  va_list words;
  va_start(words, name);
  int count = proc_args(words, argv + 1);
  va_end(words);
  if (ready && (count < 0 || count + 1 > PROC_MAXARGS - 1)) {
    TooManyWords(name);
    ready = false;
  }
  if (!ready) {
    close(pair[0]);
    close(pair[1]);
    return -1;
  }
  std::string end = std::to_string(pair[1]);
  std::replace(argv + 1, argv + 1 + count, const_cast<char*>(PROC_PAIREND), end.data());
  if (SpawnFound(pair, handed, pid, path, argv) != 0) {
    close(pair[0]);
    return -1;
  }
  return pair[0];
}

int proc_runcommand(const char* command, const char* stdinName, const char* stdoutPath,
                    const char* stderrPath, int* exitcode, int* signal) {
  *exitcode = -1;
  *signal = 0;
  // A command cut short would run something else than asked: refuse it.
  if (std::strlen(command) > static_cast<std::size_t>(PROC_MAXCOMMAND)) {
    error_report(ERR_NOTICE | ERR_GENERAL, "Command too long to execute: \"%.60s...\"\n", command);
    return -1;
  }
  // The shell runs the whole line ("a; b", "cd sub && make"), and its
  // status, that of the line's last command, is the outcome.
  const char* shellcommand = command;

  // The standard files are opened here and only placed by the new process,
  // which shares this process's memory until its exec (as the detached
  // starts do). Standard input is fed from the nearest file of that name
  // upwards, but only from a regular file of this user's (or root's) that
  // nobody else may write; another is ignored with a warning, and a FIFO
  // planted there never blocks the command's start. A redirection that
  // fails leaves the inherited descriptor in place and the command runs; but
  // a "stdout" or "stderr" that is not the user's own regular file (a link
  // to someone's file, a FIFO someone reads) would hand the command's output
  // elsewhere, so then the command does not run.
  char found[FS_PATHMAX];
  int input = fs_openuptrusted(stdinName, "Standard input file", found);
  bool refused = false;
  const int placed[3] = {AboveStandard(input, STDIN_FILENO, shellcommand),
                         OpenOutput(stdoutPath, STDOUT_FILENO, shellcommand, &refused),
                         OpenOutput(stderrPath, STDERR_FILENO, shellcommand, &refused)};
  if (refused) {
    for (int fd : placed) {
      if (fd >= 0) close(fd);
    }
    return -1;
  }
  // Set by the new process for a file it could not place, told here.
  volatile bool unplaced[3] = {false, false, false};

  fflush(nullptr);
  sigset_t callers;
  BlockSignals(&callers);
  pid_t pid = PROC_SHAREDSTART ? vfork() : fork();
  if (pid == 0) {
    for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
      if (placed[target] < 0 || dup2(placed[target], target) == target) continue;
      if (PROC_SHAREDSTART) {
        unplaced[target] = true;
      } else {
        Unredirected(target, shellcommand);
      }
    }
    HandOnly(nullptr, 0);
    // A user command gets the default SIGPIPE even when its caller ignores it.
    BeforeExec(callers, true);
    execl("/bin/sh", "sh", "-c", shellcommand, static_cast<char*>(nullptr));
    _exit(1);
  }
  int failure = errno;
  pthread_sigmask(SIG_SETMASK, &callers, nullptr);
  for (int fd : placed) {
    if (fd >= 0) close(fd);
  }
  if (pid < 0) {
    errno = failure;
    return -1;
  }
  for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
    if (unplaced[target]) Unredirected(target, shellcommand);
  }

  int status = 0;
  if (WaitFor(pid, &status) < 0) return -1;
  if (WIFEXITED(status)) {
    *exitcode = WEXITSTATUS(status);
  } else {
    *signal = WTERMSIG(status);
  }
  return 0;
}
