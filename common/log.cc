#include "common/log.h"

#include <ctime>
#include <string>

#include "common/error.h"
#include "common/outputs.h"

namespace {

// The calendar text of now without its final newline.
std::string TimeText() {
  time_t now = time(nullptr);
  char buffer[64];
  std::string text = ctime_r(&now, buffer) ? buffer : "";
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A log file starts with the "log started" line.
void StartLogFile(FILE* file) {
  fprintf(file, "****** log started on %s\n", TimeText().c_str());
  fflush(file);
}

OutputSet& Destinations() {
  static OutputSet destinations(OutputSet::APPEND_AT_FIRST_LINE, error_filerefused, StartLogFile);
  return destinations;
}

}  // namespace

void log_seton(int bits, const char* path) {
  Destinations().SetOn(bits, path);
  // The error reports with OUT_LOG write their entries here.
  error_setlog(log_vprint);
}

void log_vprint(const char* format, va_list args) {
  // Without a destination a line costs nothing, not even the clock: a node
  // server logs every connection a stranger opens.
  if ((Destinations().bits() & (OUT_STDOUT | OUT_STDERR | OUT_FILE)) == 0) return;
  Destinations().VPrint((TimeText() + ": ").c_str(), format, args);
}

void log_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_vprint(format, args);
  va_end(args);
}
