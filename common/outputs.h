// The destinations of a diagnostic output (the error report, the log and
// the allocation trace): standard output, standard error and a file of its
// own (OUT_STDOUT, OUT_STDERR, OUT_FILE). Every line goes to each
// destination that is set, in that order, and is flushed at once. The file
// is the program's own (os_openownat): a link, FIFO or another user's file
// planted at its name is never written; the set drops it, writes to no file
// from then on, and tells its owner, who reports the refusal.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

// Marks a printf-style function: the format is argument fmt, its arguments
// start at args (0 for a va_list).
#define TESSARY_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// Destination bits shared by the error, log and allocation-trace settings;
// OUT_LOG is for errors only.
constexpr int OUT_STDOUT = 1;
constexpr int OUT_STDERR = 2;
constexpr int OUT_FILE = 4;
constexpr int OUT_LOG = 16;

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
  // Told the file the set refused and what it is ("is a symbolic link"),
  // reading false, once the set has dropped it.
  using Refused = void (*)(const char* path, const char* why, bool reading);

  OutputSet(FileOpen open, Refused refused, void (*opened)(FILE*) = nullptr)
      : open_(open), refused_(refused), opened_(opened) {}
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Ors bits into the destinations; with OUT_FILE, path names the file (an
  // empty or missing path drops that bit). Other bits are kept for the
  // owner to test (the error report's OUT_LOG).
  void SetOn(int bits, const char* path);
  int bits() const { return bits_; }
  // Writes prefix and the formatted text to every destination.
  void VPrint(const char* prefix, const char* format, va_list args) TESSARY_PRINTF(3, 0);

 private:
  FILE* File();
  // Drops the file the set refused, then tells the owner why.
  void Refuse(const std::string& path, const char* why);

  FileOpen open_;
  Refused refused_;
  void (*opened_)(FILE*);
  int bits_ = 0;
  std::string path_;
  FILE* file_ = nullptr;
};
