#include "daemons/linereader.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

LineReader::~LineReader() { std::free(buffer_); }

int LineReader::Next() {
  ssize_t n = getline(&buffer_, &capacity_, stream_);
  if (n < 0) {
    length_ = 0;
    ended_ = false;
    return std::ferror(stream_) ? -1 : 0;
  }
  length_ = static_cast<std::size_t>(n);
  ended_ = length_ > 0 && buffer_[length_ - 1] == '\n';
  if (ended_) --length_;
  return 1;
}

HeldText::HeldText(int fd) {
  char block[8192];
  for (off_t at = 0;;) {
    ssize_t got = pread(fd, block, sizeof block, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;
    if (got == 0) break;
    text_.append(block, static_cast<std::size_t>(got));
    at += got;
  }
  stream_.reset(fmemopen(text_.data(), text_.size(), "r"));
}

FILE* writestream(int fd) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  FILE* stream = copy < 0 ? nullptr : fdopen(copy, "w");
  if (!stream && copy >= 0) close(copy);
  return stream;
}
