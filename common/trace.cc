#include "common/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool traceOn = false;
std::string tracePath;
FILE* traceFile = nullptr;

// Creates the trace file owner-only, never through an existing entry or a
// planted symbolic link. A failure drops the line; the next line tries again.
FILE* TraceFile() {
  if (traceFile) return traceFile;
  mode_t saved = umask(077);
  int fd = open(tracePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
  if (!name || strchr(name, '/')) {
    error_report(ERR_WARNING | ERR_INPUT,
                 "Trace name \"%s\" must not contain '/'; the message trace stays off\n",
                 name ? name : "");
    return;
  }
  std::string path = std::string("/tmp/ovt") + "." + name + "." + std::to_string(getpid());
  if (path != tracePath && traceFile) {
    fclose(traceFile);
    traceFile = nullptr;
  }
  tracePath = path;
  traceOn = true;
}

bool rexcom_on() { return traceOn; }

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
