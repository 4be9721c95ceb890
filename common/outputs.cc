#include "common/outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/os.h"

namespace {

// The file of a set, opened as the program's own file (os_openownat: never
// through a link, never blocking, never another user's file) and created
// when missing: its stream, or null, with *why saying what a refused file
// is.
FILE* OpenOwn(const char* path, int flags, const char* mode, const char** why) {
  int fd = os_openownat(AT_FDCWD, path, flags | O_CREAT, 0666, why);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, mode);
  if (!stream) close(fd);
  return stream;
}

// Writes prefix and the formatted text to one stream and flushes it.
void WriteLine(FILE* stream, const char* prefix, const char* format, va_list args) TESSARY_PRINTF(3, 0);
void WriteLine(FILE* stream, const char* prefix, const char* format, va_list args) {
  fputs(prefix, stream);
  vfprintf(stream, format, args);
  fflush(stream);
}

}  // namespace

void OutputSet::SetOn(int bits, const char* path) {
  const char* why = nullptr;
  if (bits & OUT_FILE) {
    if (!path || !*path) {
      bits &= ~OUT_FILE;
    } else if (open_ == CREATE_AT_ONCE) {
      if (file_) fclose(file_);
      file_ = OpenOwn(path, O_WRONLY | O_TRUNC, "w", &why);
      if (!file_) bits &= ~OUT_FILE;
    } else if (path_ != path) {
      path_ = path;
      if (file_) fclose(file_);
      file_ = nullptr;
    }
  }
  bits_ |= bits;
  if (why) Refuse(path, why);
}

FILE* OutputSet::File() {
  if (!file_ && open_ == APPEND_AT_FIRST_LINE && !path_.empty()) {
    const char* why = nullptr;
    file_ = OpenOwn(path_.c_str(), O_WRONLY | O_APPEND, "a", &why);
    if (file_ && opened_) opened_(file_);
    // A file that is not the program's own is refused once, not at every line.
    if (why) Refuse(path_, why);
  }
  return file_;
}

void OutputSet::Refuse(const std::string& path, const char* why) {
  // Dropped first: the owner's report of the refusal may come back to this
  // set, which must not try the file again.
  std::string refused = path;
  bits_ &= ~OUT_FILE;
  path_.clear();
  refused_(refused.c_str(), why, false);
}

void OutputSet::VPrint(const char* prefix, const char* format, va_list args) {
  // The text is formatted anew for every destination, each from its own
  // copy of the argument list.
  auto write_to = [&](FILE* stream) {
    va_list copy;
    va_copy(copy, args);
    WriteLine(stream, prefix, format, copy);
    va_end(copy);
  };
  if (bits_ & OUT_STDOUT) write_to(stdout);
  if (bits_ & OUT_STDERR) write_to(stderr);
  if (bits_ & OUT_FILE) {
    if (FILE* stream = File()) write_to(stream);
  }
}
