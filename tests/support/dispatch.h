// For the Dispatcher's tests: a run loaded from text in a scratch
// directory, which is the current directory while the helper lives, and the
// node statistics of its log, and the window's status lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "dispatcher/run.h"
#include "tests/support/testsupport.h"

namespace testsupport {

struct LoadedRun {
  TempDir dir;
  ::Run* run = nullptr;
  int result = 0;  // DispRead's

  // Writes runText to "t.run" and nodesText to the node file nodesName and
  // reads the run (a syntax error is a result, not the end of the process).
  explicit LoadedRun(const std::string& runText, const std::string& nodesText = "localhost\n",
                     const std::string& nodesName = "tessary.nodes") {
    dir.Chdir();
    WriteFile(dir / nodesName, nodesText);
    WriteFile(dir / "t.run", runText);
    run = NewRun();
    result = DispRead(run, "t.run", false);
  }
  ~LoadedRun() { FreeRun(run); }
  LoadedRun(const LoadedRun&) = delete;
  LoadedRun& operator=(const LoadedRun&) = delete;

  Node* node(int position) const {
    return static_cast<Node*>(list_find(run->nodeList, std::to_string(position).c_str()));
  }
  Job* job(const char* id) const { return static_cast<Job*>(list_find(run->jobList, id)); }
};

// The sum of the jobs that the node statistics of a Dispatcher's log count.
inline int StatisticsTotal(const std::string& log) {
  static const std::regex statistics("node \"[0-9]+\" on host \"[^\"]*\" finished ([0-9]+) jobs");
  int total = 0;
  for (std::sregex_iterator at(log.begin(), log.end(), statistics), end; at != end; ++at) {
    total += std::stoi((*at)[1]);
  }
  return total;
}

// The Dispatcher window's status lines (var_jobvars, var_servervars) for
// these counts.
inline std::string JobLine(int wait, int exec, int done) {
  char line[128];
  snprintf(line, sizeof line, "   Job Status:  wait  - %4d,    exec - %4d,    done - %4d", wait, exec, done);
  return line;
}
inline std::string NodeLine(int ready, int busy, int down) {
  char line[128];
  snprintf(line, sizeof line, "Node Status:  ready - %4d,    busy - %4d,    down - %4d", ready, busy, down);
  return line;
}

}  // namespace testsupport
