// For the Dispatcher's tests: the text of a run file, a run loaded from text
// in a scratch directory, which is the current directory while the helper
// lives, the headless Dispatcher run in a directory, the jobs' time and node
// statistics of its log, and the window's status lines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "dispatcher/run.h"
#include "tests/support/testsupport.h"

namespace testsupport {

// The text of a run file: jobs "0" to "jobs - 1", each with its value "vI"
// of the list variable n, and what the calls add.
class RunFile {
 public:
  explicit RunFile(int jobs) : jobs_(jobs) {}

  // A statement before the variables ("set nodefiles delete;\n").
  RunFile& Head(const std::string& statement) {
    head_ += statement;
    return *this;
  }
  // A variable statement after the one of n.
  RunFile& Variable(const std::string& statement) {
    variables_ += statement;
    return *this;
  }
  // Job identifiers padded with zeros to this many digits.
  RunFile& IdDigits(int digits) {
    idDigits_ = digits;
    return *this;
  }
  // A task block: its name and its lines, each with its line end.
  RunFile& Task(const std::string& name, const std::string& lines) {
    tasks_ += "task " + name + "\n" + lines + "endtask\n";
    return *this;
  }

  std::string Text() const {
    std::string text = head_ + "variable n index 0 list";
    for (int i = 0; i < jobs_; ++i) text += " \"v" + std::to_string(i) + "\"";
    text += ";\n" + variables_ + "indexcount 1\njobs\n";
    for (int i = 0; i < jobs_; ++i) {
      std::string id = std::to_string(i);
      if (static_cast<int>(id.size()) < idDigits_) id.insert(0, idDigits_ - id.size(), '0');
      text += id + " " + std::to_string(i) + "\n";
    }
    return text + "endjobs\n" + tasks_;
  }

 private:
  int jobs_;
  int idDigits_ = 1;
  std::string head_;
  std::string variables_;
  std::string tasks_;
};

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

  Node* NodeNamed(int position) const {
    return static_cast<Node*>(list_find(run->nodeList, std::to_string(position).c_str()));
  }
  Job* JobNamed(const char* id) const { return static_cast<Job*>(list_find(run->jobList, id)); }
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

// The jobs' own time in seconds, from the first job's start to the last
// one's end, as a Dispatcher's log gives it ("jobs ran for MS"); 0 when the
// log has none.
inline double JobsSeconds(const std::string& log) {
  std::size_t at = log.rfind("jobs ran for ");
  return at == std::string::npos ? 0 : std::atof(log.c_str() + at + 13) / 1000;
}

// Runs the headless Dispatcher at program in its own session in directory,
// with the daemons' directory first on PATH and the arguments after its name;
// waits for it and returns what it did.
inline ChildResult RunDispatcher(const std::string& program, const std::string& daemons,
                                 const std::string& directory, const std::vector<std::string>& arguments) {
  const std::string path = daemons + ":/usr/bin:/bin";
  std::vector<char*> argv = {const_cast<char*>("dispatch-run")};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return RunChild([&] {
    setsid();
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("PATH", path.c_str(), 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  });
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
