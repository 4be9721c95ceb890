#include "common/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/error.h"

namespace {

bool traceOn = false;
std::string traceName;
FILE* traceFile = nullptr;

// "/tmp/ovt.NAME.PID" with the pid of the process that creates the file, so
// that a child forked before the first traced line writes a file of its own
// instead of taking the parent's name.
std::string TracePath() {
  return std::string("/tmp/ovt") + "." + traceName + "." + std::to_string(getpid());
}

// Creates the trace file owner-only, never through an existing entry or a
// planted symbolic link. A failure drops the line; the next line tries again.
FILE* TraceFile() {
  if (traceFile) return traceFile;
  mode_t saved = umask(077);
  int fd = open(TracePath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  umask(saved);
  if (fd < 0) return nullptr;
  traceFile = fdopen(fd, "w");
  if (!traceFile) {
    close(fd);
    return nullptr;
  }
  time_t now = time(nullptr);
  char text[64];
  fprintf(traceFile, "****** %s", ctime_r(&now, text) ? text : "\n");
  fflush(traceFile);
  return traceFile;
}

}  // namespace

void rexcom_set(int on, const char* name) {
  if (!on) {
    traceOn = false;
    return;
  }
  if (!name) name = "";
  // The name becomes part of a file name directly under /tmp.
  if (strchr(name, '/')) {
    traceOn = false;
    error_report(ERR_WARNING | ERR_INPUT,
                 "Trace name \"%s\" must not contain '/'; the message trace is off\n", name);
    return;
  }
  if (name != traceName && traceFile) {
    fclose(traceFile);
    traceFile = nullptr;
  }
  traceName = name;
  traceOn = true;
}

bool trace_ison() { return traceOn; }

void rexcom_trace(const char* format, ...) {
  if (!traceOn) return;
  FILE* file = TraceFile();
  if (!file) return;
  va_list args;
  va_start(args, format);
  vfprintf(file, format, args);
  va_end(args);
  fflush(file);
}
