#include "common/error.h"

#include <unistd.h>

#include <cstdlib>

#include "common/log.h"
#include "common/outputs.h"

namespace {

OutputSet& Destinations() {
  static OutputSet destinations(OutputSet::APPEND_AT_FIRST_LINE);
  return destinations;
}
ErrorRelay relayHook = nullptr;
ErrorWatch watchHook = nullptr;
pid_t watchPid = 0;  // the process that set the watch
ErrorCapture* capture = nullptr;

// Recorded when the program image starts: a forked child that has not exec'd
// sees another pid and so leaves with _exit, never running the parent's
// exit handlers or flushing its copies of the parent's buffers.
const pid_t programPid = getpid();

const char* SeverityText(int code) {
  if (code & ERR_NOTICE) return "*** User notice";
  if (code & ERR_WARNING) return "*** Warning";
  if (code & ERR_FATAL) return "*** Fatal error";
  return "";
}

const char* CategoryText(int code) {
  if (code & ERR_SYSTEM) return " - operating system";
  if (code & ERR_FILE) return " - file system";
  if (code & ERR_PARSE) return " - parsing";
  if (code & ERR_JOBGEN) return " - job generation";
  if (code & ERR_INPUT) return " - user input";
  return "";
}

}  // namespace

void error_seton(int bits, const char* path) { Destinations().seton(bits, path); }

std::string error_format(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

void error_write(FILE* stream, const char* header, const char* format, va_list args) {
  OutputSet::writeline(stream, header, format, args);
}

ErrorCapture::ErrorCapture(Each each) : outer_(capture), each_(each) { capture = this; }

ErrorCapture::~ErrorCapture() { capture = outer_; }

int error_vreport(int code, const char* format, va_list args) {
  if (ErrorCapture* taker = capture) {
    va_list copy;
    va_copy(copy, args);
    std::string text = error_format(format, copy);
    va_end(copy);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (taker->each_) {
      capture = nullptr;  // what each reports itself is not taken again
      taker->each_(text);
      capture = taker;
    } else {
      taker->messages_.push_back(std::move(text));
    }
  }
  char header[64];
  snprintf(header, sizeof header, "%s%s ***\n", SeverityText(code), CategoryText(code));
  Destinations().vprint(header, format, args);
  if (Destinations().bits() & OUT_LOG) {
    log_print("%s", header);
    va_list copy;
    va_copy(copy, args);
    log_vprint(format, copy);
    va_end(copy);
  }
  if (watchHook && getpid() == watchPid) {
    va_list copy;
    va_copy(copy, args);
    std::string text = error_format(format, copy);
    va_end(copy);
    watchHook(code, text.c_str());
  }
  if (code & ERR_FATAL) error_exit();
  return 0;
}

int error_report(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  error_vreport(code, format, args);
  va_end(args);
  return 0;
}

void error_mallocfailed(const char* function) {
  error_report(ERR_FATAL | ERR_SYSTEM, "Malloc failed in \"%s\"\n", function);
}

void error_listfailed(const char* function, const char* operation) {
  error_report(ERR_FATAL | ERR_SYSTEM, "list operation %s failed in \"%s\"\n", operation, function);
}

void error_setrelay(ErrorRelay relay) { relayHook = relay; }

void error_setwatch(ErrorWatch watch) {
  watchHook = watch;
  watchPid = getpid();
}

void error_relay(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (relayHook) relayHook(code, format, args);
  else error_vreport(code, format, args);
  va_end(args);
  // A relay body never returns from a fatal report; make sure of it.
  if (code & ERR_FATAL) error_exit();
}

void error_exit() {
  if (getpid() != programPid) _exit(1);
  exit(1);
}
