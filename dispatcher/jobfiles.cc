// The files the Dispatcher writes for its job managers: a job file of the
// job's values before each start, and the task file of the whole run, held
// locked while the run lasts.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/error.h"
#include "common/fs.h"
#include "common/mem.h"
#include "common/net.h"
#include "common/os.h"
#include "common/safefile.h"
#include "dispatcher/channels.h"
#include "plan/taskformat.h"

namespace {

// The job file's name: the Dispatcher's process id and the job identifier,
// or the task name of a root script. A node script's name also carries its
// node, under a prefix no job's file can have, so that node scripts running
// at once never share a file with each other or with a job. An attempt after
// the first marks its prefix with its number, as no identifier can.
std::string jobfilename(const Job* job, int attempt) {
  std::string pid = std::to_string(os_getpid());
  std::string mark = attempt > 0 ? "-" + std::to_string(attempt) : "";
  if (job->state == JOB_NODESCRIPT) return ".ovscript" + mark + "." + pid + "." + job->id + "." + job->node->name;
  return ".ovjob" + mark + "." + pid + "." + job->id;
}

// The job's value of a variable, or null when the job has none (a script, a
// job without columns).
const char* jobvalue(const Job* job, const Parameter* variable) {
  switch (variable->runKind) {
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

int createjobfile(Run* run, Job* job, int attempt) {
  std::string name = jobfilename(job, attempt);
  if (job->jobFileName) mem_free(MEM_TAG, job->jobFileName);
  job->jobFileName = copytext(name.c_str());

  // Written to a new file of its own, created exclusively, that then takes
  // the name: whatever was planted under the name is replaced, never
  // written through or read back.
  std::string temporary;
  int fd = SafeFile::CreateBeside(name.c_str(), false, &temporary);
  if (fd < 0) cannotwrite("open a file", name.c_str());
  std::string text = jobfiletext(run, job);
  bool failed = net_writeall(fd, text.data(), text.size()) < 0;
  if (close(fd) != 0) failed = true;
  if (failed) {
    unlink(temporary.c_str());
    cannotwrite("write the file", name.c_str());
  }
  if (rename(temporary.c_str(), name.c_str()) != 0) {
    // The name is held by an entry this user may not replace.
    int error = errno;
    unlink(temporary.c_str());
    error_report(ERR_NOTICE | ERR_FILE, "Unable to replace the file \"%s\": %s.\n", name.c_str(),
                 strerror(error));
    return -1;
  }
  return 0;
}

int createtaskfile(Run* run) {
  const char* name = TASK_FILE;
  // Only a file of this user's own is held and written: a file planted
  // under the name (another user's, a link, a FIFO, one with other names)
  // is refused with a notice, and so is the Start. The lock is on the file
  // itself, so a second Dispatcher in the same directory sees it whatever
  // it does with the name; the file is emptied only once it is held.
  int fd = fs_openown(name, O_RDWR | O_CREAT, 0644);
  if (fd < 0 && errno == EPERM) return -1;
  if (fd < 0) cannotwrite("open task file", name);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    if (errno != EWOULDBLOCK) cannotwrite("open task file", name);
    error_report(ERR_NOTICE | ERR_GENERAL,
                 "Another run in this directory holds the task file \"%s\".\n", name);
    return -1;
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
