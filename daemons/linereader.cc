/*
 * Reads text line by line in two ways: LineReader grows one getline buffer over a stream, and
 * HeldText reads a descriptor's whole file with pread into one string and hands out views of its
 * lines. writestream gives a write stream on a copy of a descriptor.
 */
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
    // A read error gives -1 and a clean end 0, and both clear the last line.
    return std::ferror(stream_) ? -1 : 0;
  }
  length_ = static_cast<std::size_t>(n);
  ended_ = length_ > 0 && buffer_[length_ - 1] == '\n';
  if (ended_) --length_;
  return 1;
}

HeldText::HeldText(int fd) {
  // Read straight into the text, which grows while the file fills it: no
  // block between, and a small file touches little memory.
  std::size_t got = 0;
  text_.resize(512);
  for (;;) {
    // The text doubles whenever it is full: 512, then 1024, then 2048 bytes.
    if (got == text_.size()) text_.resize(2 * text_.size());
    ssize_t now = pread(fd, text_.data() + got, text_.size() - got, static_cast<off_t>(got));
    if (now < 0 && errno == EINTR) continue;
    if (now < 0) return;
    if (now == 0) break;
    got += static_cast<std::size_t>(now);
  }
  text_.resize(got);
  ok_ = true;
}

bool HeldText::Next() {
  // A text that ends in "\n" gives no empty last line, since at_ has already passed its end.
  if (at_ >= text_.size()) return false;
  std::size_t end = text_.find('\n', at_);
  if (end == std::string::npos) end = text_.size();
  line_ = std::string_view(text_).substr(at_, end - at_);
  at_ = end + 1;
  return true;
}

FILE* writestream(int fd) {
  // The copy is close-on-exec, and closing the stream closes only the copy.
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  FILE* stream = copy < 0 ? nullptr : fdopen(copy, "w");
  if (!stream && copy >= 0) close(copy);
  return stream;
}
