#include "common/outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/os.h"

namespace {

// The file of a set, opened as the program's own file (os_openown: never
// through a link, never blocking, never another user's file) and created
// when missing: its stream, or null with errno EPERM when the file was
// refused.
FILE* OpenOwn(const char* path, int flags, const char* mode) {
  int fd = os_openown(path, flags | O_CREAT, 0666);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, mode);
  if (!stream) close(fd);
  return stream;
}

}  // namespace

void OutputSet::SetOn(int bits, const char* path) {
  if (bits & OUT_FILE) {
    if (!path || !*path) {
      bits &= ~OUT_FILE;
    } else if (open_ == CREATE_AT_ONCE) {
      if (file_) fclose(file_);
      file_ = OpenOwn(path, O_WRONLY | O_TRUNC, "w");
      if (!file_) bits &= ~OUT_FILE;
    } else if (path_ != path) {
      path_ = path;
      if (file_) fclose(file_);
      file_ = nullptr;
    }
  }
  bits_ |= bits;
}

FILE* OutputSet::File() {
  // The notice of a refused file is a report of its own, which must not
  // come back here for the same file.
  if (!file_ && open_ == APPEND_AT_FIRST_LINE && !path_.empty() && !opening_) {
    opening_ = true;
    file_ = OpenOwn(path_.c_str(), O_WRONLY | O_APPEND, "a");
    int error = errno;
    opening_ = false;
    if (file_ && opened_) opened_(file_);
    // A file that is not the program's own is refused once, not at every line.
    if (!file_ && error == EPERM) {
      bits_ &= ~OUT_FILE;
      path_.clear();
    }
  }
  return file_;
}

void OutputSet::writeline(FILE* stream, const char* prefix, const char* format, va_list args) {
  fputs(prefix, stream);
  vfprintf(stream, format, args);
  fflush(stream);
}

void OutputSet::VPrint(const char* prefix, const char* format, va_list args) {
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
    if (FILE* stream = File()) write_to(stream);
  }
}
