#include "common/outputs.h"

void OutputSet::seton(int bits, const char* path) {
  if (bits & OUT_FILE) {
    if (!path || !*path) {
      bits &= ~OUT_FILE;
    } else if (open_ == CREATE_AT_ONCE) {
      if (file_) fclose(file_);
      file_ = fopen(path, "we");
      if (!file_) bits &= ~OUT_FILE;
    } else if (path_ != path) {
      path_ = path;
      if (file_) fclose(file_);
      file_ = nullptr;
    }
  }
  bits_ |= bits;
}

FILE* OutputSet::file() {
  if (!file_ && open_ == APPEND_AT_FIRST_LINE && !path_.empty()) {
    file_ = fopen(path_.c_str(), "ae");
    if (file_ && opened_) opened_(file_);
  }
  return file_;
}

void OutputSet::writeline(FILE* stream, const char* prefix, const char* format, va_list args) {
  fputs(prefix, stream);
  vfprintf(stream, format, args);
  fflush(stream);
}

void OutputSet::vprint(const char* prefix, const char* format, va_list args) {
  // The text is formatted anew for every destination, each from its own
  // copy of the argument list.
  auto write_to = [&](FILE* stream) {
    va_list copy;
    va_copy(copy, args);
    writeline(stream, prefix, format, copy);
    va_end(copy);
  };
  if (bits_ & OUT_STDOUT) write_to(stdout);
  if (bits_ & OUT_STDERR) write_to(stderr);
  if (bits_ & OUT_FILE) {
    if (FILE* stream = file()) write_to(stream);
  }
}
