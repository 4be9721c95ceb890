// For the Preparator's program tests: the program run in a directory of its
// own on the test's X server, driven through Tk's send or a batch script,
// with a stand-in Generator on its PATH.
#pragma once

#include <unistd.h>

#include <cctype>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/background.h"
#include "tests/support/standin.h"
#include "tests/support/testsupport.h"
#include "tests/support/xserver.h"

namespace testsupport {

// text as one Tcl word: every character but letters, digits and bytes
// beyond ASCII behind a backslash, line ends and tabs as \n and \t.
inline std::string TclWord(const std::string& text) {
  std::string word;
  for (unsigned char c : text) {
    if (c == '\n') {
      word += "\\n";
    } else if (c == '\t') {
      word += "\\t";
    } else if (std::isalnum(c) || c >= 0x80) {
      word += static_cast<char>(c);
    } else {
      word += '\\';
      word += static_cast<char>(c);
    }
  }
  return word.empty() ? "{}" : word;
}

class PreparatorRun {
 public:
  PreparatorRun(const XServer& x, const std::string& program) : x_(x), program_(program) {
    standIns_.Add("ovtgenerator");
  }

  std::string operator/(const std::string& name) const { return dir_ / name; }
  StandIns& standIns() { return standIns_; }

  // Starts the program in its directory with the words after its name;
  // waits until its window is on the server.
  bool Start(const std::vector<std::string>& words, const std::vector<std::string>& environment = {}) {
    Launch(words, environment);
    return x_.WaitForApp("tk");
  }
  // The same without waiting for the window.
  void Launch(const std::vector<std::string>& words, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{"ovtpreparator"};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<std::string> settings = x_.Environment();
    for (const std::string& setting : standIns_.Environment()) settings.push_back(setting);
    settings.insert(settings.end(), environment.begin(), environment.end());
    std::string directory = dir_.path();
    running_ = std::make_unique<Background>(program_, argv, settings, [directory] {
      if (chdir(directory.c_str()) != 0) _exit(125);
    });
  }
  Background& process() { return *running_; }

  // A script evaluated in the running program.
  SendResult Send(const std::string& script) const { return x_.Send("tk", script); }
  // A script delivered without waiting for its end (one that opens a modal
  // window or ends the program).
  void Post(const std::string& script) const { x_.Post("tk", script); }
  // Waits at most 10 s until the Tcl expression holds in the program.
  bool WaitFor(const std::string& condition) const { return x_.Await("tk", "expr {" + condition + "}", "1"); }
  // The plan text as the window shows it.
  std::string Text() const { return Send(".plan.text get 1.0 {end - 1 chars}").result; }

  // Runs the program in batch mode on script (words before "-b" first) and
  // waits for its end, at most 60 s.
  ChildResult Batch(const std::string& script, const std::vector<std::string>& before = {}) {
    WriteFile(dir_ / "batch.tcl", script);
    std::vector<std::string> words = before;
    words.push_back("-b");
    words.push_back("batch.tcl");
    Launch(words);
    if (!running_->Wait(60)) {
      running_->Signal(SIGKILL);
      running_->Wait(10);
    }
    return running_->Result();
  }

 private:
  const XServer& x_;
  std::string program_;
  TempDir dir_;
  StandIns standIns_;
  std::unique_ptr<Background> running_;
};

}  // namespace testsupport
