// The destinations of a diagnostic output (the error report, the log and
// the allocation trace): standard output, standard error and a file of its
// own (OUT_STDOUT, OUT_STDERR, OUT_FILE of common/error.h). Every line goes
// to each destination that is set, in that order, and is flushed at once.
// The file is the program's own (os_openown): a link, FIFO or another user's
// file planted at its name is refused with a notice and never written, and
// the set then writes to no file.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/error.h"

class OutputSet {
 public:
  // How the file of the set is opened.
  enum FileOpen {
    // For appending, at the first line sent to it; an open that fails skips
    // that line and is tried again at the next. opened, when given, writes
    // the file's first lines once it is open.
    APPEND_AT_FIRST_LINE,
    // Created with truncation when it is set; when that fails the set never
    // writes to a file.
    CREATE_AT_ONCE,
  };

  explicit OutputSet(FileOpen open, void (*opened)(FILE*) = nullptr) : open_(open), opened_(opened) {}
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Ors bits into the destinations; with OUT_FILE, path names the file (an
  // empty or missing path drops that bit). Other bits are kept for the
  // owner to test (the error report's OUT_LOG).
  void SetOn(int bits, const char* path);
  int bits() const { return bits_; }
  // Writes prefix and the formatted text to every destination.
  void VPrint(const char* prefix, const char* format, va_list args) TESSARY_PRINTF(3, 0);

  // Writes prefix and the formatted text to one stream and flushes it.
  static void writeline(FILE* stream, const char* prefix, const char* format, va_list args)
      TESSARY_PRINTF(3, 0);

 private:
  FILE* File();

  FileOpen open_;
  void (*opened_)(FILE*);
  int bits_ = 0;
  std::string path_;
  FILE* file_ = nullptr;
  bool opening_ = false;
};
