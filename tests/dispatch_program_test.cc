// The headless Dispatcher against stand-ins of the job manager and the node
// manager (tests/standin_*_main.cc), started from PATH exactly as the real
// ones are: whole runs with scripts, requeued jobs, lost job managers, nodes
// lost mid-run, every node out, and a failing node manager. Every run must
// end, each job run at most once or counted failed, and leave no file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/dispatch.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::ChildResult;
using testsupport::Entries;
using testsupport::Exists;
using testsupport::Lines;
using testsupport::Occurrences;
using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;
using testsupport::WriteFile;

// A run of jobs whose task executes "true", with the scripts named.
std::string RunText(int jobs, const std::vector<std::string>& scripts = {}) {
  testsupport::RunFile run(jobs);
  run.Head("set nodefiles delete;\n").Variable("variable c constant \"k\";\n").Task("main", "execute true\n");
  for (const std::string& script : scripts) run.Task(script, "execute true\n");
  return run.Text();
}

std::string Nodes(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "127.0.0.1 user pw" + std::to_string(i) + "\n";
  return text;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

struct Dispatch {
  TempDir dir;
  std::string standin = dir / "standin";
  // Where the driver finds the two programs: the stand-ins.
  std::string path = std::string(STANDIN_BIN) + ":/usr/bin:/bin";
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
    result = RunChild([&] {
      // No controlling terminal: nothing can be typed at a password prompt.
      setsid();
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

  // "ID PORT" of every job or node script its node admitted, in order. A
  // node may be reported ready between a job's start and its admission, as a
  // node server's tick can, and then refuses the next start: such a start is
  // no run, and only admissions count.
  std::vector<std::string> Admitted() const { return Lines(Record("ran")); }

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

  int StatisticsTotal() const { return testsupport::StatisticsTotal(result.out); }

  // The run ended cleanly: the statistics, no task file, no job file, and
  // every channel began with the secret. The driver's status says whether
  // every job was done (0) or not (1). With allEnded, every job manager
  // ended on its own (none was ended by the Dispatcher).
  void ExpectEnded(int status = 0, bool allEnded = true) const {
    // Job managers may outlive a run that ended early.
    EXPECT_TRUE(testsupport::WaitNoProcessIn(dir.path(), 10000));
    if (allEnded) {
      EXPECT_EQ(Lines(Record("ended")).size(), Lines(Record("starts")).size());
    }
    EXPECT_EQ(result.status, status) << result.err;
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
  std::vector<std::string> admitted;
  for (const std::string& line : d.Admitted()) admitted.push_back(Words(line)[0]);
  EXPECT_EQ(admitted.size(), 24u);
  std::sort(admitted.begin(), admitted.end());
  EXPECT_EQ(std::adjacent_find(admitted.begin(), admitted.end()), admitted.end());
  for (int i = 0; i < 24; ++i) {
    std::string id = std::to_string(i);
    EXPECT_EQ(Occurrences(d.result.out, "job " + id + " finished successfully\n"), 1) << id;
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

// Whether an identifier is a job's (a number) rather than a script's.
bool IsJob(const std::string& id) { return id.find_first_not_of("0123456789") == std::string::npos; }

// The position of the first line of starts for which match holds, or -1.
template <typename Match>
int FirstStart(const std::vector<std::string>& starts, Match match) {
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (match(starts[i])) return static_cast<int>(i);
  }
  return -1;
}

TEST(DispatchRun, ScriptsRunInTheirPhases) {
  Dispatch d(RunText(6, {"rootstart", "nodestart", "nodefinish", "rootfinish"}), Nodes(2));
  d.Run();
  d.ExpectEnded();
  // Root scripts run on the Dispatcher's host: no node options.
  std::vector<std::string> starts = Lines(d.Record("starts"));
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.front(), "rootstart rootstart - - - t.run");
  EXPECT_EQ(starts.back(), "rootfinish rootfinish - - - t.run");
  // On the nodes: each node's jobs after its nodestart, every nodefinish
  // after every job.
  std::vector<std::string> admitted = d.Admitted();
  ASSERT_EQ(admitted.size(), 2u + 6 + 2) << d.Record("ran");
  int lastJob = 0;
  for (std::size_t i = 0; i < admitted.size(); ++i) {
    if (IsJob(Words(admitted[i])[0])) lastJob = static_cast<int>(i);
  }
  for (std::size_t i = 0; i < admitted.size(); ++i) {
    std::vector<std::string> words = Words(admitted[i]);
    int nodestart = FirstStart(admitted, [&](const std::string& line) {
      return line == "nodestart " + words[1];
    });
    if (IsJob(words[0])) {
      EXPECT_LT(nodestart, static_cast<int>(i)) << admitted[i];
    }
    if (words[0] == "nodefinish") {
      EXPECT_GT(static_cast<int>(i), lastJob) << admitted[i];
    }
  }
  // Scripts carry the run's constants; a node script's file names its node.
  EXPECT_EQ(d.JobFile(".ovjob.", "rootstart"), "c\nk\n");
  EXPECT_EQ(d.JobFile(".ovscript.", "nodestart.0"), "c\nk\n");
  EXPECT_EQ(d.JobFile(".ovscript.", "nodefinish.1"), "c\nk\n");
  for (const char* line : {"starting rootstart task\n", "finished rootstart task\n",
                           "finished job nodefinish on node \"0\", host \"127.0.0.1\"\n",
                           "finished job nodefinish on node \"1\", host \"127.0.0.1\"\n",
                           "finished rootfinish task\n"}) {
    EXPECT_EQ(Occurrences(d.result.out, line), 1) << line;
  }
}

// A nodestart that fails runs again on its node 5 s later, and the node
// takes no job until it succeeded; the run's status says a script failed.
TEST(DispatchRun, FailedNodestartRunsAgainBeforeAnyJob) {
  Dispatch d(RunText(4, {"nodestart"}), Nodes(1));
  d.Behave("behave.nodestart", "admit\nexit 1\n---\nadmit\nexit 0\n");
  auto start = std::chrono::steady_clock::now();
  d.Run();
  EXPECT_GE(testsupport::SecondsSince(start), 5.0);
  d.ExpectEnded(1);
  std::vector<std::string> ids;
  for (const std::string& line : d.Admitted()) ids.push_back(Words(line)[0]);
  ASSERT_EQ(ids.size(), 6u) << d.Record("ran");
  EXPECT_EQ(ids[0], "nodestart");
  EXPECT_EQ(ids[1], "nodestart");
  std::sort(ids.begin() + 2, ids.end());
  EXPECT_EQ(std::vector<std::string>(ids.begin() + 2, ids.end()), (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(Occurrences(d.result.out, "nodestart task failed on 127.0.0.1\n"), 1);
  EXPECT_TRUE(testsupport::Contains(d.result.out, "Jobs: 4 done, 0 failed, 0 not run.\n")) << d.result.out;
}

// The starts of every job or script manager, by the node (its manager
// identifier, "-" on the Dispatcher's host) and the task they ran.
std::map<std::string, int> StartsByNode(const Dispatch& d) {
  std::map<std::string, int> starts;
  for (const std::string& line : Lines(d.Record("starts"))) {
    std::vector<std::string> words = Words(line);
    starts[words[4] + " " + words[1]]++;
  }
  return starts;
}

// Node 0's nodestart always fails: after its third failure (5 s apart)
// the node is out, with a notice, and gets no job and no nodefinish; node 1
// runs every job, and the run ends.
TEST(DispatchRun, NodestartThatKeepsFailingPutsItsNodeOut) {
  Dispatch d(RunText(3, {"nodestart", "nodefinish"}), Nodes(2));
  d.Behave("behave.nodestart.0", "admit\nexit 1\n");
  // The jobs outlast node 0's three tries.
  d.Behave("behave", "admit\nsleep 4000\nexit 0\n");
  d.Behave("behave.nodestart.1", "admit\nexit 0\n");
  d.Behave("behave.nodefinish", "admit\nexit 0\n");
  auto start = std::chrono::steady_clock::now();
  d.Run();
  EXPECT_GE(testsupport::SecondsSince(start), 10.0);
  d.ExpectEnded(1);
  // A start its node refused (busy) is no run: only node 0's are counted.
  std::map<std::string, int> starts = StartsByNode(d);
  EXPECT_EQ(starts["0 nodestart"], 3);
  EXPECT_EQ(starts.count("0 main") + starts.count("0 nodefinish"), 0u);
  EXPECT_EQ(Occurrences(d.result.err, "nodestart task failed on host \"127.0.0.1\" 3 times: node \"0\" is out.\n"), 1)
      << d.result.err;
  EXPECT_EQ(Occurrences(d.result.out, "nodestart task failed on 127.0.0.1\n"), 3);
  EXPECT_FALSE(testsupport::Contains(d.result.err, "Connection with node \"0\"")) << d.result.err;
  EXPECT_TRUE(testsupport::Contains(d.result.out, "Jobs: 3 done, 0 failed, 0 not run.\n")) << d.result.out;
}

// A job whose job manager cannot start, or whose job file name is taken by
// an entry the Dispatcher cannot replace, is tried 3 times, a second apart
// and under a fresh name each time; then it fails with one notice that says
// why, and the run goes on. A job that starts at a later try gives none.
TEST(DispatchRun, JobThatCannotStartIsTriedThreeTimes) {
  struct Case {
    const char* what;
    bool noJobManager;
    std::vector<std::pair<std::string, std::string>> behaviours;
    const char* done;  // the end line
    const char* why;   // the reason in the notice
    int notices;
  };
  for (const Case& c : std::vector<Case>{
           {"no job manager", true, {}, "Jobs: 0 done, 2 failed, 0 not run.\n",
            "Unable to find executable \"ovtjobmanager\" for a job manager.\n", 2},
           // rootstart, before any job, plants a directory at job 1's first
           // job file name, and at all three of job 2's.
           {"planted entries",
            false,
            {{"behave.rootstart", "plant .ovjob 1\nplant .ovjob 2\nplant .ovjob-1 2\nplant .ovjob-2 2\nexit 0\n"}},
            "Jobs: 3 done, 1 failed, 0 not run.\n", "Unable to replace the file \".ovjob-2.", 1},
       }) {
    SCOPED_TRACE(c.what);
    Dispatch d(c.noJobManager ? RunText(2) : RunText(4, {"rootstart"}), Nodes(1));
    for (const auto& [name, text] : c.behaviours) d.Behave(name, text);
    if (c.noJobManager) {
      std::string bin = d.dir / "bin";
      mkdir(bin.c_str(), 0700);
      ASSERT_EQ(symlink((std::string(STANDIN_BIN) + "/ovtnodemanager").c_str(), (bin + "/ovtnodemanager").c_str()),
                0);
      d.path = bin + ":/usr/bin:/bin";
    }
    auto start = std::chrono::steady_clock::now();
    d.Run();
    std::string failing = c.noJobManager ? "0" : "2";
    EXPECT_EQ(Occurrences(d.result.err, "Unable to start a job manager for job " + failing +
                                            " in 3 tries: it failed.\n" + c.why),
              1)
        << d.result.err;
    EXPECT_EQ(Occurrences(d.result.err, "*** User notice"), c.notices) << d.result.err;
    EXPECT_EQ(Occurrences(d.result.out, "job " + failing + " failed - it could not be started\n"), 1) << d.result.out;
    EXPECT_TRUE(testsupport::Contains(d.result.out, c.done)) << d.result.out;
    EXPECT_GE(testsupport::SecondsSince(start), c.noJobManager ? 4.0 : 3.0);
    if (!c.noJobManager) {
      // Job 1 ran from its second job file; the planted entries stand.
      EXPECT_EQ(d.JobFile(".ovjob-1.", "1"), "n\nv1\nc\nk\n");
      EXPECT_EQ(Occurrences(d.result.err, "Unable to replace the file \".ovjob"), 1) << d.result.err;
      for (const std::string& name : Entries(d.dir.path())) {
        if (name.rfind(".ov", 0) != 0) continue;
        struct stat entry;
        EXPECT_TRUE(lstat((d.dir / name).c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) << name;
        rmdir((d.dir / name).c_str());
      }
    }
    d.ExpectEnded(1);
  }
}

// What the job managers relay is logged once: a report that every job done
// gives, once for the run with the count of the others; a failing job's
// reasons for each such job, but not twice when its manager sends one again.
TEST(DispatchRun, RelayedReportsAreLoggedOnce) {
  Dispatch d(RunText(5), Nodes(2));
  for (const char* done : {"behave.0", "behave.1", "behave.2"}) {
    d.Behave(done, "admit\nsend error warned of a file\nexit 0\n");
  }
  for (const char* failing : {"behave.3", "behave.4"}) {
    d.Behave(failing, "admit\nsend error warned of a file\nsend error it broke\nsend error it broke\nexit 1\n");
  }
  d.Run({"-s"});
  d.ExpectEnded(1);
  const std::string& out = d.result.out;
  // A job done ends first (the failing ones start after it): it logs the
  // report, the other two are counted, and each failing job logs it too.
  EXPECT_EQ(Occurrences(out, "warned of a file (in job control for 2 more jobs)\n"), 1) << out;
  EXPECT_EQ(Occurrences(out, "warned of a file (in job control for "), 4) << out;
  EXPECT_EQ(Occurrences(out, "it broke (in job control for 3)\n"), 1) << out;
  EXPECT_EQ(Occurrences(out, "it broke (in job control for 4)\n"), 1) << out;
  EXPECT_TRUE(testsupport::Contains(out, "Jobs: 3 done, 2 failed, 0 not run.\n")) << out;
  EXPECT_TRUE(testsupport::Contains(out, "jobs ran for ")) << out;
}

TEST(DispatchRun, BusyNodeSendsTheJobBackToTheQueue) {
  Dispatch d(RunText(10), Nodes(2));
  d.Behave("behave.3", "send busy\nexit 2\n---\nadmit\nexit 0\n");
  d.Run({"-c"});
  d.ExpectEnded();
  std::vector<std::string> started = d.Started();
  EXPECT_GE(std::count(started.begin(), started.end(), "3"), 2);
  EXPECT_GE(Occurrences(d.result.out, "job 3 postponed - node is busy\n"), 1);
  int admitted = 0;
  for (const std::string& line : d.Admitted()) admitted += Words(line)[0] == "3";
  EXPECT_EQ(admitted, 1);
  EXPECT_EQ(Occurrences(d.result.out, "job 3 finished successfully\n"), 1);
  // Drawn waiting again in its cell between its two runs.
  std::size_t waiting = d.result.out.find("cell 3 job 3 wait\n");
  EXPECT_NE(waiting, std::string::npos);
  EXPECT_LT(waiting, d.result.out.find("cell 3 job 3 done\n"));
  EXPECT_EQ(d.StatisticsTotal(), 10);
}

// Node control reports the node ready every 100 ms while its slot is free,
// as a node server's ticks do, also while a job manager is on its way to
// the slot: such a report is out of date, and no second job is started on
// the node for it (to be sent back as busy).
TEST(DispatchRun, ANodeIsNotGivenASecondJobWhileTheFirstIsOnItsWay) {
  Dispatch d(RunText(3), Nodes(1));
  d.Behave("behave", "sleep 500\nadmit\nsleep 300\nexit 0\n");
  d.Run({"-c"});
  d.ExpectEnded();
  EXPECT_EQ(d.Started(), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(Occurrences(d.result.out, "postponed - node is busy"), 0);
  EXPECT_EQ(d.StatisticsTotal(), 3);
}

TEST(DispatchRun, LostJobManagerCountsItsJobFailed) {
  Dispatch d(RunText(5, {"rootfinish"}), Nodes(2));
  d.Behave("behave.2", "admit\nlose\n");
  d.Behave("behave.rootfinish", "lose\n");
  d.Run({"-c"});
  d.ExpectEnded(1);
  EXPECT_EQ(Occurrences(d.result.out, "job 2 failed - its job manager ended without an exit\n"), 1);
  EXPECT_NE(d.result.out.find("cell 2 job 2 fail\n"), std::string::npos);
  EXPECT_EQ(Occurrences(d.result.out, "rootfinish task failed: status -1\n"), 1);
  EXPECT_EQ(d.StatisticsTotal(), 5);
}

TEST(DispatchRun, NodeLostMidRunStillEndsTheRun) {
  Dispatch d(RunText(30, {"nodefinish"}), Nodes(3));
  d.Behave("behave", "admit\nsleep 40\nexit 0\n");
  d.Behave("node.1", "lose 300\n");
  d.Run();
  d.ExpectEnded(Occurrences(d.result.out, " failed\n") > 0 ? 1 : 0);
  EXPECT_EQ(Occurrences(d.result.out, "lost node on host \"127.0.0.1\" under user \"user\"\n"), 1);
  // The user is told which node was lost.
  EXPECT_EQ(Occurrences(d.result.err, "Node \"1\" on host \"127.0.0.1\" is lost"), 1) << d.result.err;
  // Every job was run at most once, and each was counted done or failed.
  std::map<std::string, int> runs;
  for (const std::string& line : Lines(d.Record("ran"))) runs[Words(line)[0]]++;
  for (const auto& [id, count] : runs) {
    if (id != "nodefinish") {
      EXPECT_EQ(count, 1) << id;
    }
  }
  EXPECT_EQ(Occurrences(d.result.out, " finished successfully\n") + Occurrences(d.result.out, " failed\n"), 30);
  EXPECT_EQ(d.StatisticsTotal(), 30);
  // The lost node is counted finished without its nodefinish.
  EXPECT_NE(d.result.err.find("Connection with node \"1\" on host \"127.0.0.1\" is down.\n"
                              "Unable to start the nodefinish task.\n"),
            std::string::npos);
}

TEST(DispatchRun, EveryNodeOutEndsTheRunWithANotice) {
  struct Case {
    const char* name;
    std::string nodes;
    std::vector<std::string> failing;
    const char* notice;
  };
  for (const Case& c : std::vector<Case>{
           {"failed starts", Nodes(2), {"node.0", "node.1"}, "No node is left to run jobs on: 5 jobs were not run.\n"},
           {"no terminal for the passwords", "127.0.0.1 user\n127.0.0.1 user 3\n", {},
            "Node \"1\" on host \"127.0.0.1\" is not started: there is no terminal to read its password from.\n"},
       }) {
    Dispatch d(RunText(5), c.nodes);
    for (const std::string& file : c.failing) d.Behave(file, "fail\n");
    d.Run();
    d.ExpectEnded(1);
    EXPECT_NE(d.result.err.find(c.notice), std::string::npos) << c.name << "\n" << d.result.err;
    EXPECT_NE(d.result.err.find("No node is left to run jobs on: 5 jobs were not run.\n"), std::string::npos)
        << c.name;
    EXPECT_TRUE(d.Started().empty()) << c.name;
  }
}

// No job manager can be started (none on PATH), so rootstart is tried at
// every step, and both nodes fail to start: once the last is out no step
// follows, and the run still ends with the jobs counted as not run, and
// says why rootstart did not run.
TEST(DispatchRun, EveryNodeOutEndsTheRunAlsoWhenRootstartCannotStart) {
  Dispatch d(RunText(3, {"rootstart"}), Nodes(2));
  d.Behave("node.0", "fail\n");
  d.Behave("node.1", "fail\n");
  std::string bin = d.dir / "bin";
  mkdir(bin.c_str(), 0700);
  ASSERT_EQ(symlink((std::string(STANDIN_BIN) + "/ovtnodemanager").c_str(), (bin + "/ovtnodemanager").c_str()), 0);
  d.path = bin + ":/usr/bin:/bin";
  d.Run({"-t", "30", "-c"});
  EXPECT_EQ(d.result.status, 1) << d.result.err;
  EXPECT_EQ(d.result.err.find("was stopped"), std::string::npos) << d.result.err;
  // The cells say the jobs were not run, as the count does.
  for (int job = 0; job < 3; ++job) {
    std::string id = std::to_string(job);
    EXPECT_EQ(Occurrences(d.result.out, "cell " + id + " job " + id + " not run\n"), 1) << d.result.out;
  }
  EXPECT_FALSE(testsupport::Contains(d.result.out, " fail\n")) << d.result.out;
  EXPECT_TRUE(testsupport::Contains(d.result.out, "Jobs: 0 done, 0 failed, 3 not run.\n")) << d.result.out;
  // Why rootstart never ran is told once, with the reason, though the run
  // ended before its last try.
  EXPECT_EQ(Occurrences(d.result.err, "Unable to start the \"rootstart\" task: it failed.\n"
                                      "Unable to find executable \"ovtjobmanager\" for a job manager.\n"),
            1)
      << d.result.err;
  EXPECT_EQ(Occurrences(d.result.err, "rootstart"), 1) << d.result.err;
  EXPECT_NE(d.result.err.find("No node is left to run jobs on: 3 jobs were not run.\n"), std::string::npos)
      << d.result.err;
  EXPECT_NE(d.result.out.find("   Job Status:  wait  -    0,    exec -    0,    done -    3\n"), std::string::npos)
      << d.result.out;
  EXPECT_NE(d.result.out.find("Root finished - node statistics:\n"), std::string::npos);
  EXPECT_FALSE(Exists(d.dir / "tasks.tmp"));
  EXPECT_EQ(d.Record("managerwords"), "cleanup\n");
}

TEST(DispatchRun, NodeManagerThatFailsOrDiesEndsTheRun) {
  struct Case {
    const char* behaviour;
    const char* notice;
  };
  for (const Case& c : {Case{"fail 300\n", "Unable to control execution nodes on remote hosts.\n"},
                        Case{"die 300\n",
                             "The dispatcher lost connection to the remote execution manager.\n"
                             "The run is being terminated.\n"}}) {
    Dispatch d(RunText(40), Nodes(2));
    // The jobs running then are ended with the run: none outlives it.
    d.Behave("behave", "admit\nsleep 100\nexit 0\n");
    d.Behave("behave.1", "admit\nsleep 60000\nexit 0\n");
    d.Behave("manager", c.behaviour);
    d.Run();
    d.ExpectEnded(1, false);
    EXPECT_NE(d.result.err.find(c.notice), std::string::npos) << c.behaviour << d.result.err;
    EXPECT_LT(d.Started().size(), 40u);
    EXPECT_EQ(Occurrences(d.result.out, "job 1 failed - the run was stopped\n"), 1) << d.result.out;
  }
}

TEST(DispatchRun, KeptNodeFilesAreNotCleanedUp) {
  std::string run = RunText(2);
  run.replace(run.find("delete"), 6, "keep");
  Dispatch d(run, Nodes(1));
  d.Run();
  d.ExpectEnded();
  EXPECT_EQ(d.Record("managerwords"), "exit\n");
}

// Another user plants an empty "tasks.tmp", writable by all, in a shared
// run directory, to add commands of theirs once the tasks are in it: the
// run is refused at Start, nothing runs, and the file is left untouched.
TEST(DispatchRun, PlantedTaskFileRefusesTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  Dispatch d(RunText(2), Nodes(1));
  ASSERT_EQ(chmod(d.dir.path().c_str(), 01777), 0);
  ChildResult stranger = RunChild([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    umask(0);
    int fd = open((d.dir / "tasks.tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    _exit(fd < 0 ? 4 : 0);
  });
  ASSERT_EQ(stranger.status, 0);
  d.Run();
  EXPECT_EQ(d.result.status, 2);
  EXPECT_NE(d.result.err.find("File \"tasks.tmp\" belongs to another user: it is not written\n"), std::string::npos)
      << d.result.err;
  EXPECT_EQ(d.Record("starts"), "");
  struct stat status;
  ASSERT_EQ(stat((d.dir / "tasks.tmp").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_size, 0);
}

// A "tasks.tmp" that cannot be written whole (the run's directory is a
// full disk): the Start is refused with the system's reason, nothing runs,
// and no part of the file is left.
TEST(DispatchRun, TaskFileThatCannotBeWrittenRefusesTheRun) {
  Dispatch d(RunText(2), Nodes(1));
  std::string run = ReadFile(d.dir / "t.run");
  testsupport::SmallDisk disk(d.dir.path(), 64 << 10);
  if (!disk.ready()) GTEST_SKIP() << disk.error();
  WriteFile(d.dir / "t.run", run);
  WriteFile(d.dir / "tessary.nodes", Nodes(1));
  chmod((d.dir / "tessary.nodes").c_str(), 0600);
  ASSERT_TRUE(disk.Fill(d.dir / "filler"));
  d.Run();
  EXPECT_EQ(d.result.status, 2) << d.result.err;
  EXPECT_NE(d.result.err.find("Unable to write task file \"tasks.tmp\": " + std::string(strerror(ENOSPC)) + ".\n"),
            std::string::npos)
      << d.result.err;
  EXPECT_FALSE(Exists(d.dir / "tasks.tmp"));
  EXPECT_TRUE(d.Started().empty());
}

// A run that cannot be read or started: the driver's status is 2, and no
// job manager started.
TEST(DispatchRun, RunThatCannotRunEndsWithStatusTwo) {
  struct Case {
    const char* what;
    std::string run;
    std::string nodes;
    const char* notice;
    std::vector<std::string> options;
  };
  const char USAGE[] = "usage: dispatch-run [-t SECONDS] [-c] [-s] RUNFILE\n";
  for (const Case& c : std::vector<Case>{
           {"no nodes", RunText(2), "# no nodes\n", "The run has no nodes to execute its jobs on.\n", {}},
           {"a syntax error", "variable;\n", Nodes(1), "Invalid plan construct in t.run, line 1", {}},
           {"no run file", "", Nodes(1), "Unable to read user run \"t.run\": No such file or directory.", {}},
           // -t takes a whole number of seconds from 0 (the default "-t 60"
           // comes first).
           {"-t abc", RunText(2), Nodes(1), USAGE, {"-t", "abc"}},
           {"-t -1", RunText(2), Nodes(1), USAGE, {"-t", "-1"}},
           {"-t 1.5", RunText(2), Nodes(1), USAGE, {"-t", "1.5"}},
           {"-t 9999999999", RunText(2), Nodes(1), USAGE, {"-t", "9999999999"}},
           {"-t without seconds", RunText(2), Nodes(1), USAGE, {"-t"}},
       }) {
    Dispatch d(c.run, c.nodes);
    if (c.run.empty()) unlink((d.dir / "t.run").c_str());
    d.Run(c.options);
    EXPECT_EQ(d.result.status, 2) << c.what << d.result.err;
    EXPECT_NE(d.result.err.find(c.notice), std::string::npos) << c.what << d.result.err;
    EXPECT_FALSE(Exists(d.dir / "tasks.tmp")) << c.what;
    EXPECT_TRUE(d.Started().empty()) << c.what;
  }
}

}  // namespace
