#include "daemons/options.h"

#include <fcntl.h>

#include <charconv>
#include <cstring>

int option_int(const char* text, int* value) {
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, *value);
  return end != text && error == std::errc() && stop == end ? 0 : -1;
}

int option_descriptor(const char* text, int* fd) {
  return option_int(text, fd) == 0 && *fd >= 0 && fcntl(*fd, F_GETFD) >= 0 ? 0 : -1;
}
