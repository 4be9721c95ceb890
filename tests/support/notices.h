// The error reports of the test process itself, gathered in a file of its
// own, so that a test sees the notices of the code it called in-process
// (where the sanitizers watch it) without a child process.
#pragma once

#include <unistd.h>

#include <atomic>
#include <string>

#include "common/error.h"
#include "tests/support/testsupport.h"

namespace testsupport {

class Notices {
 public:
  // From now on every error report of the process also goes to a new file.
  Notices() {
    static std::atomic<int> serial{0};
    const char* base = getenv("TMPDIR");
    path_ = std::string(base && *base ? base : "/tmp") + "/tessary-notices-" + std::to_string(getpid()) + "-" +
            std::to_string(serial++);
    WriteFile(path_, "");
    error_seton(OUT_FILE, path_.c_str());
  }
  // Later reports go nowhere, so nothing makes the file again.
  ~Notices() {
    error_seton(OUT_FILE, "/dev/null");
    unlink(path_.c_str());
  }
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;

  // The messages reported since the last call, in order, each without its
  // header line ("*** User notice ***" and the like).
  std::string Take() {
    std::string text = ReadFile(path_);
    if (truncate(path_.c_str(), 0) != 0) text += "(cannot empty the notices file)";
    std::string messages;
    std::string::size_type at = 0;
    while (at < text.size()) {
      std::string::size_type end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      std::string line = text.substr(at, end - at);
      if (line.rfind("*** ", 0) != 0 || line.find(" ***\n") == std::string::npos) messages += line;
      at = end;
    }
    return messages;
  }

 private:
  std::string path_;
};

}  // namespace testsupport
