// Stand-ins for the programs a program under test starts: small shell
// scripts in a directory of their own that record how they were started,
// so a test sees each start without running the real program.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testsupport.h"

namespace testsupport {

// Appends one line to $TESSARY_RECORD ("PID NAME [ARG]..."), then sleeps
// $TESSARY_SLEEP seconds (none when unset).
inline const char RECORDING_STAND_IN[] =
    "#!/bin/sh\n"
    "line=\"$$ $(basename \"$0\")\"\n"
    "for a in \"$@\"; do line=\"$line [$a]\"; done\n"
    "printf '%s\\n' \"$line\" >> \"$TESSARY_RECORD\"\n"
    "exec sleep \"${TESSARY_SLEEP:-0}\"\n";

class StandIns {
 public:
  StandIns() { mkdir(bin().c_str(), 0755); }

  // Puts a program into the stand-ins' directory, replacing one.
  void Add(const std::string& name, const std::string& text = RECORDING_STAND_IN, mode_t mode = 0755) {
    std::string path = bin() + "/" + name;
    unlink(path.c_str());
    WriteFile(path, text);
    chmod(path.c_str(), mode);
  }
  void Remove(const std::string& name) { unlink((bin() + "/" + name).c_str()); }

  std::string bin() const { return dir_ / "bin"; }
  // The settings a program needs to find the stand-ins first and record:
  // PATH, then TESSARY_RECORD.
  std::vector<std::string> Environment() const {
    return {"PATH=" + bin() + ":/usr/bin:/bin", "TESSARY_RECORD=" + (dir_ / "record")};
  }

  // The recorded lines without their process ids, sorted. Waits at most 10 s
  // for count of them and until no stand-in is still before its record: a
  // program has started each stand-in (its exec done) by the time the
  // command that starts it returns, so every start shows.
  std::vector<std::string> Records(std::size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((Lines().size() < count || Recording()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<std::string> records;
    for (const std::string& line : Lines()) records.push_back(line.substr(line.find(' ') + 1));
    std::sort(records.begin(), records.end());
    return records;
  }
  // The process ids of the stand-ins that recorded.
  std::vector<pid_t> Pids() const {
    std::vector<pid_t> pids;
    for (const std::string& line : Lines()) pids.push_back(std::stoi(line));
    return pids;
  }

 private:
  // Whether the shell of a stand-in still runs its script: its command line
  // names the script until the script ends or execs sleep, after the record.
  bool Recording() const {
    for (const std::string& found : ProcessesHolding(bin() + "/")) {
      if (found.size() > 8 && found.compare(found.size() - 8, 8, "/cmdline") == 0) return true;
    }
    return false;
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(dir_ / "record"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  TempDir dir_;
};

}  // namespace testsupport
