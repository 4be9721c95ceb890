// A program run in the background for a test: started with its own
// environment settings, its standard output and error kept in files, waited
// for with a time limit, and never left behind (the destructor kills and
// reaps it; it is killed too when the test process dies).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace testsupport {

class Background {
 public:
  // Starts the program at path with argv (argv[0] is the name it is started
  // under). Each entry of environment is "NAME=value" to set or "NAME" to
  // remove. beforeExec, when given, runs in the child just before the exec
  // (to enter a private namespace, say); the child exits 126 when the exec
  // fails. Standard input is /dev/null.
  Background(const std::string& path, const std::vector<std::string>& argv,
             const std::vector<std::string>& environment = {},
             const std::function<void()>& beforeExec = {});
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }
  // Waits at most seconds for the program's end; true when it has ended.
  bool Wait(double seconds);
  bool Running();
  // Sends a signal while the program runs.
  void Signal(int number);
  // Its status (once ended) and what it has written so far.
  ChildResult Result() const;

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string outPath_;
  std::string errPath_;
};

}  // namespace testsupport
