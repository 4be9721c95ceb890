#include "daemons/linereader.h"

#include <sys/types.h>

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
