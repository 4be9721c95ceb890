// The headless Dispatcher against stand-ins of the job manager and the node
// manager (tests/standin_*_main.cc), started from PATH exactly as the real
// ones are: whole runs with scripts, requeued jobs, lost job managers, nodes
// lost mid-run, every node out, and a failing node manager. Every run must
// end, each job run at most once or counted failed, and leave no file.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using testsupport::ChildResult;
using testsupport::Entries;
using testsupport::Exists;
using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;
using testsupport::WriteFile;

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A run of jobs whose task executes "true", with the scripts named.
std::string RunText(int jobs, const std::vector<std::string>& scripts = {}) {
  std::string text = "set nodefiles delete;\nvariable n index 0 list";
  for (int i = 0; i < jobs; ++i) text += " \"v" + std::to_string(i) + "\"";
  text += ";\nvariable c constant \"k\";\nindexcount 1\njobs\n";
  for (int i = 0; i < jobs; ++i) text += std::to_string(i) + " " + std::to_string(i) + "\n";
  text += "endjobs\ntask main\nexecute true\nendtask\n";
  for (const std::string& script : scripts) text += "task " + script + "\nexecute true\nendtask\n";
  return text;
}

std::string Nodes(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "127.0.0.1 user pw" + std::to_string(i) + "\n";
  return text;
}

struct Dispatch {
  TempDir dir;
  std::string standin = dir / "standin";
  ChildResult result;

  Dispatch(const std::string& run, const std::string& nodes) {
    WriteFile(dir / "t.run", run);
    WriteFile(dir / "tessary.nodes", nodes);
    chmod((dir / "tessary.nodes").c_str(), 0600);
    mkdir(standin.c_str(), 0700);
  }

  void Behave(const std::string& name, const std::string& text) { WriteFile(standin + "/" + name, text); }

  // Runs the driver in the directory with the stand-ins first on PATH.
  void Run(const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {"dispatch-run", "-t", "60"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("t.run");
    std::string path = std::string(STANDIN_BIN) + ":/usr/bin:/bin";
    result = RunChild([&] {
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      setenv("PATH", path.c_str(), 1);
      setenv("STANDIN_DIR", standin.c_str(), 1);
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execv(DISPATCH_RUN, args.data());
      _exit(127);
    });
  }

  std::string Record(const std::string& name) const { return ReadFile(standin + "/" + name); }

  // The job identifiers in the order of their job managers' starts.
  std::vector<std::string> Started(const std::string& task = "main") const {
    std::vector<std::string> ids;
    for (const std::string& line : Lines(Record("starts"))) {
      std::istringstream words(line);
      std::string id, started;
      words >> id >> started;
      if (started == task) ids.push_back(id);
    }
    return ids;
  }

  // The job file a job manager was given for the job or script id, by the
  // prefix of its name (".ovjob." or ".ovscript.").
  std::string JobFile(const std::string& prefix, const std::string& id) const {
    for (const std::string& name : Entries(standin)) {
      std::string start = "jobfile." + prefix;
      std::string end = "." + id;
      if (name.rfind(start, 0) == 0 && name.size() > end.size() &&
          name.compare(name.size() - end.size(), end.size(), end) == 0) {
        return Record(name);
      }
    }
    return "(none)";
  }

  // The sum of the jobs the node statistics count.
  int StatisticsTotal() const {
    static const std::regex line("node \"[0-9]+\" on host \"[^\"]*\" finished ([0-9]+) jobs");
    int total = 0;
    for (std::sregex_iterator at(result.out.begin(), result.out.end(), line), end; at != end; ++at) {
      total += std::stoi((*at)[1]);
    }
    return total;
  }

  // The run ended cleanly: the statistics, no task file, no job file, and
  // every channel began with the secret.
  void ExpectEnded() const {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Root finished - node statistics:\n"), std::string::npos) << result.out;
    EXPECT_FALSE(Exists(dir / "tasks.tmp"));
    for (const std::string& name : Entries(dir.path())) {
      EXPECT_EQ(name.rfind(".ov", 0), std::string::npos) << name;
    }
    EXPECT_FALSE(Exists(standin + "/nosecret"));
  }
};

TEST(DispatchRun, JobsRunOnceAcrossNodesAndTheRunEnds) {
  Dispatch d(RunText(24), Nodes(3));
  d.Run();
  d.ExpectEnded();
  std::vector<std::string> started = d.Started();
  EXPECT_EQ(started.size(), 24u);
  std::sort(started.begin(), started.end());
  EXPECT_EQ(std::adjacent_find(started.begin(), started.end()), started.end());
  for (int i = 0; i < 24; ++i) {
    std::string id = std::to_string(i);
    EXPECT_EQ(Count(d.result.out, "job " + id + " finished successfully\n"), 1) << id;
    // The job file the job manager got held the job's values.
    EXPECT_EQ(d.JobFile(".ovjob.", id), "n\nv" + id + "\nc\nk\n");
  }
  EXPECT_EQ(d.StatisticsTotal(), 24);
  EXPECT_NE(d.result.out.find("   Job Status:  wait  -    0,    exec -    0,    done -   24\n"),
            std::string::npos);
  EXPECT_EQ(d.Record("managerwords"), "cleanup\n");
  // Every node was started with its own password from the node file.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(d.Record("nodestarts").find("start " + std::to_string(i) + " 127.0.0.1 user pw" +
                                          std::to_string(i) + " 0"),
              std::string::npos);
  }
  EXPECT_EQ(d.result.err, "");
}

}  // namespace
