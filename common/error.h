// Coded error reports with their destinations, and the fatal exit.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "common/outputs.h"

// Severity bits.
constexpr int ERR_NOTICE = 0x10000;
constexpr int ERR_WARNING = 0x20000;
constexpr int ERR_FATAL = 0x40000;
// Category bits.
constexpr int ERR_GENERAL = 0x1;
constexpr int ERR_SYSTEM = 0x2;
constexpr int ERR_FILE = 0x4;
constexpr int ERR_PARSE = 0x10;
constexpr int ERR_JOBGEN = 0x20;
constexpr int ERR_INPUT = 0x40;
// The destination bits OUT_* are those of common/outputs.h.

void error_seton(int bits, const char* path = nullptr);
// Writes the header and message to every error destination; a code with
// ERR_FATAL ends the process with status 1 (_exit in a forked child).
int error_report(int code, const char* format, ...) TESSARY_PRINTF(2, 3);
int error_vreport(int code, const char* format, va_list args) TESSARY_PRINTF(2, 0);
// The text of a printf-style format and its arguments, of any length.
std::string error_format(const char* format, va_list args) TESSARY_PRINTF(1, 0);
void error_mallocfailed(const char* function);
void error_listfailed(const char* function, const char* operation);
// The notice of a file refused because it is not what it must be: "File
// \"%s\" %s: it is not read|written\n" with path and why (what it is, say
// "is a symbolic link").
void error_filerefused(const char* path, const char* why, bool reading);

// Where the reports with OUT_LOG go besides: the log's writer of one entry,
// which the log gives here when it is given a destination (log_seton), so
// that the error reports need not call up into the log. Null (the start):
// the log has nowhere to write.
using ErrorLog = void (*)(const char* format, va_list args);
void error_setlog(ErrorLog log);

// A watcher of the reports made by the process that set it (never those of
// a child forked from it): called with each report's code and text once it
// has been written, before a fatal one ends the process, also for a report
// that a capture takes. The windowed programs show the reports in their
// window this way. Null (the start) for none; a new watch replaces the last.
using ErrorWatch = void (*)(int code, const char* text);
void error_setwatch(ErrorWatch watch);

// An observer of the reports made through error_vreport while it lives,
// called once each has been written to its destinations. A capture takes
// the messages (without their header lines and final line ends), so that a
// caller can hand on why something it called failed: kept in order, or,
// with each, handed to it at once (a report that each makes itself is not
// taken by it or an older capture). Captures do not nest: the newest one
// takes the reports until it ends; it sees those of a child forked from its
// process too. The watch (error_setwatch) is an
// observer of the same kind that lives until it is replaced and sees every
// report of its process.
class ErrorCapture {
 public:
  using Each = void (*)(const std::string& message);
  explicit ErrorCapture(Each each = nullptr);
  // A capture that holds: while it is the newest, the reports its process
  // makes are not written anywhere (nor seen by the watch) but only kept,
  // so that the caller can tell the reason once, in its own notice. A fatal
  // report is written and ends the process as ever.
  enum Holding { HOLD };
  explicit ErrorCapture(Holding);
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  const std::vector<std::string>& messages() const { return messages_; }
  // The latest message kept; empty when none came.
  std::string last() const { return messages_.empty() ? std::string() : messages_.back(); }

 private:
  friend int error_vreport(int code, const char* format, va_list args);
  friend void error_setwatch(ErrorWatch watch);
  ErrorCapture(ErrorWatch watch, int pid);
  // Takes or watches one report: text is the whole message; taken tells
  // whether a newer capture has taken it already.
  void See(int code, const std::string& text, bool* taken);
  ErrorCapture* older_ = nullptr;
  ErrorCapture* newer_ = nullptr;
  Each each_ = nullptr;
  ErrorWatch watch_ = nullptr;
  bool hold_ = false;
  int pid_ = 0;  // the watch's process, or the holding capture's
  std::vector<std::string> messages_;
};

// The error routine of code shared by several programs. Each program may
// install its own body; the default is error_vreport. It never returns for a
// code with ERR_FATAL.
using ErrorRelay = void (*)(int code, const char* format, va_list args);
void error_setrelay(ErrorRelay relay);
void error_relay(int code, const char* format, ...) TESSARY_PRINTF(2, 3);

// Ends the process with status 1: exit in the program itself, _exit in a
// child forked from it that has not yet exec'd.
[[noreturn]] void error_exit();
