// Reads a stream line by line, lines of any length, so that a long line is
// never split into several; and how the task code reads and writes the
// files it is handed as descriptors.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class LineReader {
 public:
  explicit LineReader(FILE* stream) : stream_(stream) {}
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // 1 with the next line in line(), 0 at the end of the stream, -1 when
  // reading failed.
  int Next();
  // The line read last, without its line end.
  std::string_view line() const { return std::string_view(buffer_, length_); }
  // Whether the line read last had a line end (only the last line of a
  // stream can lack one).
  bool ended() const { return ended_; }

 private:
  FILE* stream_;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
  bool ended_ = false;
};

// A stream opened for reading, closed when it goes.
struct StreamCloser {
  void operator()(FILE* stream) const { std::fclose(stream); }
};
using ReadStream = std::unique_ptr<FILE, StreamCloser>;

// The whole of the file open at fd, read from its start without moving the
// descriptor's offset (which other processes may share) and held here, then
// read line by line: a file that must be read exactly as it was handed
// over, not as its name finds it later.
class HeldText {
 public:
  explicit HeldText(int fd);
  HeldText(const HeldText&) = delete;
  HeldText& operator=(const HeldText&) = delete;
  // Whether the file could be read whole.
  bool ok() const { return ok_; }
  // True with the next line in line() (without its line end; the last line
  // may lack one), false at the end of the text.
  bool Next();
  std::string_view line() const { return line_; }

 private:
  std::string text_;
  std::size_t at_ = 0;  // where the next line starts
  std::string_view line_;
  bool ok_ = false;
};

// A stream that writes to the file open at fd through a copy of the
// descriptor, which the caller keeps: null when none can be made.
FILE* writestream(int fd);
