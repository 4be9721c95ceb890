// The files the Dispatcher writes for its job managers: a job file of the
// job's values before each start, and the task file of the whole run, held
// locked while the run lasts.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/error.h"
#include "common/fs.h"
#include "common/mem.h"
#include "common/os.h"
#include "dispatcher/channels.h"
#include "plan/taskformat.h"

namespace {

// The job file's name: the Dispatcher's process id and the job identifier,
// or the task name of a root script. A node script's name also carries its
// node, under a prefix no job's file can have, so that node scripts running
// at once never share a file with each other or with a job.
std::string jobfilename(const Job* job) {
  std::string pid = std::to_string(os_getpid());
  if (job->state == JOB_NODESCRIPT) return ".ovscript." + pid + "." + job->id + "." + job->node->name;
  return ".ovjob." + pid + "." + job->id;
}

// The job's value of a variable, or null when the job has none (a script, a
// job without columns).
const char* jobvalue(const Job* job, const Parameter* variable) {
  switch (variable->genKind) {
    case RUN_CONSTANT:
      return variable->valueText;
    case RUN_LIST: {
      int position = job->listIndex(variable->column);
      return position >= 0 ? variable->listValues[position] : nullptr;
    }
    case RUN_VALUE:
      return job->valueTexts(variable->column);
  }
  return nullptr;
}

// The fatal report of a file that cannot be written: what failed and its name.
[[noreturn]] void cannotwrite(const char* what, const char* path) {
  error_report(ERR_FATAL | ERR_FILE, "Unable to %s \"%s\"%s.\n", what, path,
               std::strncmp(what, "open", 4) == 0 ? " for writing" : "");
  error_exit();
}

}  // namespace

std::string jobfiletext(const Run* run, const Job* job) {
  char* buffer = nullptr;
  std::size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  if (stream == nullptr) {
    error_report(ERR_FATAL | ERR_SYSTEM, "Unable to allocate memory for a job file.\n");
    error_exit();
  }
  for (ListNode* node = list_firstnode(run->variables); node != nullptr;
       node = list_nextnode(run->variables, node)) {
    auto* variable = static_cast<const Parameter*>(list_nodedata(node));
    const char* value = jobvalue(job, variable);
    // Scripts carry the run's constants only: whole pairs, nothing invented.
    if (value != nullptr) putjobpair(stream, variable->name, value);
  }
  fclose(stream);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

void createjobfile(Run* run, Job* job) {
  std::string name = jobfilename(job);
  if (job->jobFileName) mem_free(MEM_TAG, job->jobFileName);
  job->jobFileName = copytext(name.c_str());

  FILE* file = fs_createfile(name.c_str());
  if (file == nullptr) cannotwrite("open a file", name.c_str());
  std::string text = jobfiletext(run, job);
  bool failed = fwrite(text.data(), 1, text.size(), file) != text.size();
  if (fclose(file) != 0) failed = true;
  if (failed) cannotwrite("write the file", name.c_str());
}

int createtaskfile(Run* run) {
  const char* name = TASK_FILE;
  // The lock is on the file itself, so a second Dispatcher in the same
  // directory sees it whatever it does with the name.
  int fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) cannotwrite("open task file", name);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    if (errno != EWOULDBLOCK) cannotwrite("open task file", name);
    error_report(ERR_NOTICE | ERR_GENERAL,
                 "Another run in this directory holds the task file \"%s\".\n", name);
    return -1;
  }
  // A file with other names (or not a plain file) is not written through:
  // a fresh file takes the name.
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
    close(fd);
    unlink(name);
    fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      cannotwrite("open task file", name);
    }
  }
  run->taskLock = fd;
  if (run->taskFileName) mem_free(MEM_TAG, run->taskFileName);
  run->taskFileName = copytext(name);

  bool failed = ftruncate(fd, 0) != 0;
  int copy = failed ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
  FILE* file = copy < 0 ? nullptr : fdopen(copy, "w");
  if (file == nullptr) {
    if (copy >= 0) close(copy);
    cannotwrite("write task file", name);
  }
  for (ListNode* node = list_firstnode(run->taskList); node != nullptr && !failed;
       node = list_nextnode(run->taskList, node)) {
    failed = puttaskblock(file, static_cast<const Task*>(list_nodedata(node))) < 0;
  }
  if (fflush(file) != 0 || fsync(fd) != 0) failed = true;
  if (fclose(file) != 0) failed = true;
  if (failed) cannotwrite("write task file", name);
  return 0;
}

void releasetaskfile(Run* run) {
  if (run->taskFileName) unlink(run->taskFileName);
  if (run->taskLock >= 0) close(run->taskLock);
  run->taskLock = -1;
}
