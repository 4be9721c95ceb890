#include "common/proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "common/fs.h"
#include "common/os.h"

namespace {

// Clears FD_CLOEXEC so that fd survives the exec.
int keepacrossexec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags < 0) return -1;
  return fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
}

// Closes every descriptor above 2 of a child by walking /proc/self/fd; used
// where close_range is not available.
void closestraysbywalk(const int* kept, int count) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  int own = dirfd(dir);
  while (struct dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    if (std::find(kept, kept + count, static_cast<int>(fd)) != kept + count) continue;
    close(static_cast<int>(fd));
  }
  closedir(dir);
}

// In a forked child before the exec: closes every descriptor above 2 except
// the handed ones (at most two), and lets the handed ones survive the exec.
// Negative entries of handed are ignored.
void handonly(const int* handed, int count) {
  int kept[2];
  int nkept = 0;
  for (int i = 0; i < count && nkept < 2; ++i) {
    if (handed[i] > 2) kept[nkept++] = handed[i];
  }
  std::sort(kept, kept + nkept);
  unsigned low = 3;
  bool ranges = true;
  for (int i = 0; i <= nkept && ranges; ++i) {
    unsigned high = i < nkept ? static_cast<unsigned>(kept[i]) - 1 : UINT_MAX;
    if (low <= high) ranges = close_range(low, high, 0) == 0;
    if (i < nkept) low = static_cast<unsigned>(kept[i]) + 1;
  }
  if (!ranges) closestraysbywalk(kept, nkept);
  for (int i = 0; i < count; ++i) {
    if (handed[i] >= 0) keepacrossexec(handed[i]);
  }
}

// Waits for one child, repeating while the wait is interrupted or the child
// has only stopped. 0 with the status of its end, or -1 when the child
// cannot be waited for.
int waitfor(pid_t pid, int* status) {
  for (;;) {
    pid_t got = waitpid(pid, status, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (WIFEXITED(*status) || WIFSIGNALED(*status)) return 0;
  }
}

// Places fd on target (a standard descriptor) so that it survives the exec,
// and closes the original. 0 or -1.
int placeon(int fd, int target) {
  if (fd < 0) return -1;
  if (fd == target) return keepacrossexec(fd);
  int placed = dup2(fd, target);
  close(fd);
  return placed == target ? 0 : -1;
}

// In the child about to become a command: sends the standard descriptor
// target to the end of the file at path. stream ("output" or "error") names
// it in the notices of a failure.
void appendoutput(const char* path, int target, const char* stream, const char* command) {
  int fd = os_openappend(path);
  if (fd < 0) {
    error_report(ERR_NOTICE | ERR_FILE, "Unable to open standard %s for command: \"%s\"\n", stream,
                 command);
  }
  if (placeon(fd, target) < 0) {
    error_report(ERR_NOTICE | ERR_FILE, "Unable to redirect standard %s for command: \"%s\"\n",
                 stream, command);
  }
}

// The detached start of proc_spawndetached and proc_spawndetachedwith.
int spawndetached(const int pair[2], int handed, const char* file, va_list words) {
  char* argv[PROC_MAXARGS];
  if (proc_args(words, argv) < 0) {
    error_report(ERR_NOTICE | ERR_GENERAL, "Too many arguments to start \"%s\"\n", file);
    close(pair[1]);
    return -1;
  }
  fflush(nullptr);
  pid_t intermediate = fork();
  if (intermediate < 0) {
    close(pair[1]);
    return -1;
  }
  if (intermediate == 0) {
    close(pair[0]);
    pid_t grandchild = fork();
    if (grandchild == 0) {
      const int kept[2] = {pair[1], handed};
      handonly(kept, 2);
      execvp(file, argv);
      _exit(1);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(pair[1]);
  int status = 0;
  if (waitfor(intermediate, &status) < 0) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

}  // namespace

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
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    handonly(nullptr, 0);
    execvp(file, argv);
    _exit(1);
  }
  return pid;
}

int proc_spawndetached(const int pair[2], const char* file, ...) {
  va_list words;
  va_start(words, file);
  int result = spawndetached(pair, -1, file, words);
  va_end(words);
  return result;
}

int proc_spawndetachedwith(const int pair[2], int handed, const char* file, ...) {
  va_list words;
  va_start(words, file);
  int result = spawndetached(pair, handed, file, words);
  va_end(words);
  return result;
}

int proc_runcommand(const char* command, const char* stdin_name, const char* stdout_path,
                    const char* stderr_path, int* exitcode, int* signal) {
  *exitcode = -1;
  *signal = 0;
  // A command cut short would run something else than asked: refuse it.
  if (std::strlen(command) > static_cast<std::size_t>(PROC_MAXCOMMAND)) {
    error_report(ERR_NOTICE | ERR_GENERAL, "Command too long to execute: \"%.60s...\"\n", command);
    return -1;
  }
  char shellcommand[FS_PATHMAX];
  std::snprintf(shellcommand, sizeof shellcommand, "exec %s", command);

  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Standard input may be any kind of file the user placed (a FIFO, a
    // link to a device): unlike the sources of copies it is not limited to
    // regular files.
    char found[FS_PATHMAX];
    int input = fs_findup(stdin_name, found) == 0 ? os_openread(found) : -1;
    if (input >= 0 && placeon(input, STDIN_FILENO) < 0) {
      error_report(ERR_NOTICE | ERR_FILE, "Unable to redirect standard input for command: \"%s\"\n",
                   shellcommand);
    }
    // The command runs in any case; a failed redirection leaves the
    // inherited descriptor in place.
    appendoutput(stdout_path, STDOUT_FILENO, "output", shellcommand);
    appendoutput(stderr_path, STDERR_FILENO, "error", shellcommand);
    handonly(nullptr, 0);
    // A user command gets the default SIGPIPE even when its caller ignores it.
    std::signal(SIGPIPE, SIG_DFL);
    execl("/bin/sh", "sh", "-c", shellcommand, static_cast<char*>(nullptr));
    _exit(1);
  }

  int status = 0;
  if (waitfor(pid, &status) < 0) return -1;
  if (WIFEXITED(status)) {
    *exitcode = WEXITSTATUS(status);
  } else {
    *signal = WTERMSIG(status);
  }
  return 0;
}
