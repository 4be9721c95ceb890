#include "common/log.h"

#include <ctime>
#include <string>

namespace {

int destinations = 0;
std::string logFilePath;
FILE* logFile = nullptr;

// The calendar text of now without its final newline.
std::string TimeText() {
  time_t now = time(nullptr);
  char buffer[64];
  std::string text = ctime_r(&now, buffer) ? buffer : "";
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The log file is opened for appending at its first entry and starts with
// the "log started" line; a failed open skips the entry and is tried again.
FILE* LogFile() {
  if (!logFile && !logFilePath.empty()) {
    logFile = fopen(logFilePath.c_str(), "ae");
    if (logFile) {
      fprintf(logFile, "****** log started on %s\n", TimeText().c_str());
      fflush(logFile);
    }
  }
  return logFile;
}

}  // namespace

void log_seton(int bits, const char* path) {
  if (bits & OUT_FILE) {
    if (!path || !*path) bits &= ~OUT_FILE;
    else if (logFilePath != path) {
      logFilePath = path;
      if (logFile) fclose(logFile);
      logFile = nullptr;
    }
  }
  destinations |= bits;
}

void log_write(FILE* stream, const char* format, va_list args) {
  fprintf(stream, "%s: ", TimeText().c_str());
  vfprintf(stream, format, args);
  fflush(stream);
}

void log_vprint(const char* format, va_list args) {
  auto write_to = [&](FILE* stream) {
    va_list copy;
    va_copy(copy, args);
    log_write(stream, format, copy);
    va_end(copy);
  };
  if (destinations & OUT_STDOUT) write_to(stdout);
  if (destinations & OUT_STDERR) write_to(stderr);
  if (destinations & OUT_FILE) {
    if (FILE* file = LogFile()) write_to(file);
  }
}

void log_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_vprint(format, args);
  va_end(args);
}
