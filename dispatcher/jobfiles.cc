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

// The text that write puts into a stream, composed in memory.
template <typename Write>
std::string memorytext(const char* what, Write write) {
  char* buffer = nullptr;
  std::size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  if (stream == nullptr) {
    error_report(ERR_FATAL | ERR_SYSTEM, "Unable to allocate memory for a %s.\n", what);
    error_exit();
  }
  write(stream);
  fclose(stream);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// Whether the file open at fd is still the one at name in the current
// directory.
bool stillatname(int fd, const char* name) {
  struct stat held;
  return fstat(fd, &held) == 0 && fs_stillat(AT_FDCWD, name, held);
}

// The notice of a file that cannot be written (a full disk, say): what
// failed, its name and the system's reason. -1.
int cannotwrite(const char* what, const char* path, int error) {
  error_report(ERR_NOTICE | ERR_FILE, "Unable to %s \"%s\"%s: %s.\n", what, path,
               std::strncmp(what, "open", 4) == 0 ? " for writing" : "", std::strerror(error));
  return -1;
}

// Holds the task file at name for this run: the file of this user's own
// there (made when missing), locked, and still the one at the name once
// locked. Its descriptor, or -1 after a notice (another run holds it, the
// file at the name is not this user's own, or it cannot be opened).
int holdtaskname(const char* name) {
  // A Dispatcher that replaces the file meanwhile leaves this one holding
  // a file without a name: it looks again, a few times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = fs_openown(name, O_RDWR | O_CREAT, 0600);
    if (fd == OS_REFUSED) return -1;
    if (fd < 0) return cannotwrite("open task file", name, errno);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      close(fd);
      if (error != EWOULDBLOCK) return cannotwrite("open task file", name, error);
      break;
    }
    if (stillatname(fd, name)) return fd;
    close(fd);
  }
  error_report(ERR_NOTICE | ERR_GENERAL, "Another run in this directory holds the task file \"%s\".\n", name);
  return -1;
}

}  // namespace

std::string jobfiletext(const Run* run, const Job* job) {
  return memorytext("job file", [&](FILE* stream) {
    for (ListNode* node = list_firstnode(run->variables); node != nullptr;
         node = list_nextnode(run->variables, node)) {
      auto* variable = static_cast<const Parameter*>(list_nodedata(node));
      const char* value = jobvalue(job, variable);
      // Scripts carry the run's constants only: whole pairs, nothing invented.
      if (value != nullptr) putjobpair(stream, variable->name, value);
    }
  });
}

int createjobfile(Run* run, Job* job, int attempt) {
  std::string name = jobfilename(job, attempt);
  if (job->jobFileName) mem_free(MEM_TAG, job->jobFileName);
  job->jobFileName = copytext(name.c_str());

  // Written to a new file of its own, created exclusively (mode 0600), that
  // then takes the name: whatever was planted under the name is replaced,
  // never written through or read back. Its descriptor goes to the job
  // manager, so nothing put under the name afterwards is read either.
  std::string temporary;
  int fd = SafeFile::CreateBeside(name.c_str(), false, &temporary);
  if (fd < 0) return cannotwrite("open a file", name.c_str(), errno);
  std::string text = jobfiletext(run, job);
  if (net_writeall(fd, text.data(), text.size()) < 0) {
    int error = errno;
    close(fd);
    unlink(temporary.c_str());
    return cannotwrite("write the file", name.c_str(), error);
  }
  if (rename(temporary.c_str(), name.c_str()) != 0) {
    // The name is held by an entry this user may not replace.
    int error = errno;
    close(fd);
    unlink(temporary.c_str());
    error_report(ERR_NOTICE | ERR_FILE, "Unable to replace the file \"%s\": %s.\n", name.c_str(),
                 strerror(error));
    return -1;
  }
  return fd;
}

int createtaskfile(Run* run) {
  const char* name = TASK_FILE;
  // Only a file of this user's own is held: a file planted under the name
  // (another user's, a link, a FIFO, one with other names) is refused with
  // a notice, and so is the Start. The lock is on the file itself, so a
  // second Dispatcher in the same directory sees it whatever it does with
  // the name.
  int held = holdtaskname(name);
  if (held < 0) return -1;
  // The tasks go into a new file, made exclusively (mode 0600), which
  // takes the name, locked: nobody else has it open to change it later,
  // and the job managers read it through the descriptor handed to them,
  // whatever is put under the name meanwhile.
  std::string text = memorytext("task file", [&](FILE* stream) {
    for (ListNode* node = list_firstnode(run->taskList); node != nullptr; node = list_nextnode(run->taskList, node)) {
      puttaskblock(stream, static_cast<const Task*>(list_nodedata(node)));
    }
  });
  std::string temporary;
  int fd = SafeFile::CreateBeside(name, false, &temporary);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0 && (net_writeall(fd, text.data(), text.size()) < 0 || fsync(fd) != 0 ||
                  flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(temporary.c_str(), name) != 0)) {
    error = errno;
    close(fd);
    unlink(temporary.c_str());
  }
  if (error != 0) {
    // Not written whole (a full disk): no run starts, and the file held at
    // the name goes too.
    run->taskLock = held;
    if (run->taskFileName) mem_free(MEM_TAG, run->taskFileName);
    run->taskFileName = copytext(name);
    releasetaskfile(run);
    return cannotwrite(fd < 0 ? "open task file" : "write task file", name, error);
  }
  close(held);
  run->taskLock = fd;
  if (run->taskFileName) mem_free(MEM_TAG, run->taskFileName);
  run->taskFileName = copytext(name);
  return 0;
}

void releasetaskfile(Run* run) {
  if (run->taskFileName && run->taskLock >= 0) {
    // Only the run's own file goes; one put in its place was never read.
    if (stillatname(run->taskLock, run->taskFileName)) {
      unlink(run->taskFileName);
    } else if (os_exists(run->taskFileName) == 0) {
      error_report(ERR_WARNING | ERR_FILE,
                   "The task file \"%s\" was replaced during the run by a file that was not read; it is left "
                   "in place.\n",
                   run->taskFileName);
    }
  }
  if (run->taskLock >= 0) close(run->taskLock);
  run->taskLock = -1;
}
