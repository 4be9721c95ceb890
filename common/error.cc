#include "common/error.h"

#include <unistd.h>

#include <cstdlib>

namespace {

OutputSet& Destinations() {
  static OutputSet destinations(OutputSet::APPEND_AT_FIRST_LINE, error_filerefused);
  return destinations;
}
ErrorRelay relayHook = nullptr;
ErrorLog logWriter = nullptr;
// The observers of the reports, newest first; the watch among them.
ErrorCapture* newest = nullptr;
ErrorCapture* watching = nullptr;
// The capture whose each runs: the reports made meanwhile are not taken by
// it or an older capture (a capture made in each takes them).
const ErrorCapture* handing = nullptr;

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

// One entry to the log, through the log's writer (set).
void LogEntry(const char* format, ...) TESSARY_PRINTF(1, 2);
void LogEntry(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logWriter(format, args);
  va_end(args);
}

// A report's text as a capture keeps it: without its closing newlines.
std::string Kept(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

void error_seton(int bits, const char* path) { Destinations().SetOn(bits, path); }

std::string error_format(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

ErrorCapture::ErrorCapture(Each each) : older_(newest), each_(each) {
  if (newest) newest->newer_ = this;
  newest = this;
}

ErrorCapture::ErrorCapture(Holding) : ErrorCapture() {
  hold_ = true;
  pid_ = static_cast<int>(getpid());
}

ErrorCapture::ErrorCapture(ErrorWatch watch, int pid) : ErrorCapture() {
  watch_ = watch;
  pid_ = pid;
}

ErrorCapture::~ErrorCapture() {
  if (newer_) newer_->older_ = older_;
  else newest = older_;
  if (older_) older_->newer_ = newer_;
}

void ErrorCapture::See(int code, const std::string& text, bool* taken) {
  if (watch_) {
    if (getpid() == pid_) watch_(code, text.c_str());
    return;
  }
  if (*taken) return;
  *taken = true;
  std::string message = Kept(text);
  if (!each_) {
    messages_.push_back(std::move(message));
    return;
  }
  const ErrorCapture* outer = handing;
  handing = this;
  each_(message);
  handing = outer;
}

int error_vreport(int code, const char* format, va_list args) {
  if (newest && newest->hold_ && newest->pid_ == static_cast<int>(getpid()) && !(code & ERR_FATAL)) {
    newest->messages_.push_back(Kept(error_format(format, args)));
    return 0;
  }
  std::string text;
  if (newest) {
    va_list copy;
    va_copy(copy, args);
    text = error_format(format, copy);
    va_end(copy);
  }
  char header[64];
  snprintf(header, sizeof header, "%s%s ***\n", SeverityText(code), CategoryText(code));
  Destinations().VPrint(header, format, args);
  if ((Destinations().bits() & OUT_LOG) && logWriter) {
    LogEntry("%s", header);
    va_list copy;
    va_copy(copy, args);
    logWriter(format, copy);
    va_end(copy);
  }
  bool taken = false;
  for (ErrorCapture* observer = newest; observer;) {
    ErrorCapture* older = observer->older_;  // a watch may replace itself
    if (observer == handing) taken = true;
    observer->See(code, text, &taken);
    observer = older;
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

void error_filerefused(const char* path, const char* why, bool reading) {
  error_report(ERR_NOTICE | ERR_FILE, "File \"%s\" %s: it is not %s\n", path, why, reading ? "read" : "written");
}

void error_setlog(ErrorLog log) { logWriter = log; }

void error_setrelay(ErrorRelay relay) { relayHook = relay; }

void error_setwatch(ErrorWatch watch) {
  delete watching;
  watching = watch ? new ErrorCapture(watch, static_cast<int>(getpid())) : nullptr;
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
