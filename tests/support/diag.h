// For the diagnostics tests: one output file for both standard
// streams, so that the order of the writes shows, the name of a message
// trace file, and time stamps made comparable.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

namespace testsupport {

// Sends standard output and standard error, from now on, to the end of one
// file opened for appending. For use in a forked child.
inline void MergeOutputs(const std::string& path) {
  fflush(nullptr);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) _exit(125);
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
  close(fd);
}

// The message trace file of the process pid traced under name.
inline std::string TracePath(const std::string& name, long pid) {
  return "/tmp/ovt." + name + "." + std::to_string(pid);
}

// Replaces every calendar text ("Thu Jan  1 00:00:00 1970") by "TIME".
inline std::string StripTimes(const std::string& text) {
  static const std::regex calendar(
      "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
  return std::regex_replace(text, calendar, "TIME");
}

}  // namespace testsupport
