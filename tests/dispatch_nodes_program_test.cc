// The headless Dispatcher with the real daemons on node hosts made as
// network namespaces: the node manager starts a node server on every host
// over telnet, the job managers run each job there through its job server,
// and the run ends with every job's result copied back, the scripts run in
// their phases, the log and statistics right, and nothing left behind; also
// when a node dies, falls silent, or the run is stopped.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/background.h"
#include "tests/support/dispatch.h"
#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::Background;
using testsupport::ChildResult;
using testsupport::Exists;
using testsupport::NodeHosts;
using testsupport::Occurrences;
using testsupport::StatisticsTotal;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The run's variables and its jobs 00, 01, ...: n is "v0", "v1", ..., and
// c is "k"; the run's tasks follow.
testsupport::RunFile Jobs(int jobs) {
  return testsupport::RunFile(jobs)
      .Head("set nodefiles delete;\n")
      .Variable("variable c constant \"k\";\n")
      .IdDigits(2);
}

// The jobs alone, for a test that writes its own tasks after them.
std::string JobsText(int jobs) { return Jobs(jobs).Text(); }

// Jobs that leave their values in a result file on the node, beside the
// file nodestart left there, and copy it back.
std::string RunText(int jobs) {
  return Jobs(jobs)
      .Task("main",
            "node:execute cat prepared.txt > result.txt\n"
            "node:execute echo $n $c >> result.txt\n"
            "copy node:result.txt results/$nnn.txt\n")
      .Task("rootstart", "execute echo started > rootstart.txt\n")
      .Task("nodestart", "node:execute echo prepared > prepared.txt\n")
      .Task("nodefinish", "node:execute true\n")
      .Task("rootfinish", "execute echo finished > rootfinish.txt\n")
      .Text();
}

// RunText whose jobs first sleep 60 s on their node: a run to stop or
// break while its jobs run.
std::string SleepingRunText(int jobs) {
  std::string text = RunText(jobs);
  text.replace(text.find("node:execute cat"), 0, "node:execute sleep 60\n");
  return text;
}

// The headless Dispatcher on the run file "t.run" in directory, started in
// the background in a session of its own with the daemons on PATH, and
// stopped after limit seconds.
std::unique_ptr<Background> DispatchInBackground(const std::string& directory, const std::string& limit = "240") {
  return std::make_unique<Background>(DISPATCH_RUN, std::vector<std::string>{"dispatch-run", "-t", limit, "t.run"},
                                      std::vector<std::string>{"PATH=" + std::string(DAEMONS_DIR) + ":/usr/bin:/bin"},
                                      [directory] {
                                        setsid();
                                        if (chdir(directory.c_str()) != 0) _exit(126);
                                      });
}

// The run's directory with its run file and node file for the hosts.
void WriteRun(const TempDir& work, const NodeHosts& nodes, const std::string& runText) {
  WriteFile(work / "t.run", runText);
  nodes.WriteNodeFile(work / "tessary.nodes");
}

// Runs the headless Dispatcher in the directory with the daemons on PATH,
// with the options given before the run file.
ChildResult Dispatch(const TempDir& work, const std::vector<std::string>& options = {}) {
  std::vector<std::string> arguments = {"-t", "240"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back("t.run");
  ChildResult run = testsupport::RunDispatcher(DISPATCH_RUN, DAEMONS_DIR, work.path(), arguments);
  EXPECT_TRUE(testsupport::WaitNoProcessIn(work.path(), 10000));
  return run;
}

// On every host (but skipped, one that was cut off), within 15 s of the
// run's end: no node server, nothing of the jobs, and no directory tree.
void ExpectNodesClean(const NodeHosts& nodes, int skipped = -1) {
  for (int i = 0; i < static_cast<int>(nodes.hosts().size()); ++i) {
    if (i == skipped) continue;
    EXPECT_TRUE(nodes.AwaitIdle(i, 15)) << "node host " << i;
    EXPECT_EQ(nodes.Trees(i), std::vector<std::string>{}) << "node host " << i;
  }
}

// No task file, no job file, and the nodes clean.
void ExpectNothingLeft(const TempDir& work, const NodeHosts& nodes, int skipped = -1) {
  EXPECT_FALSE(Exists(work / "tasks.tmp"));
  for (const std::string& name : testsupport::Entries(work.path())) {
    EXPECT_NE(name.rfind(".ov", 0), 0u) << name;
  }
  ExpectNodesClean(nodes, skipped);
}

// Steady-clock seconds.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the headless Dispatcher in work while a child of the test takes node
// host i's link down once ready() holds (checked every 50 ms, 60 s at most):
// what the run did, and in *afterCut how many seconds after the cut it
// ended (-1 when the link was not cut).
ChildResult DispatchAndCut(const TempDir& work, const NodeHosts& nodes, int i, const std::function<bool()>& ready,
                           double* afterCut) {
  std::string cutAt = work / "cut";
  fflush(nullptr);
  pid_t cutter = fork();
  if (cutter == 0) {
    for (int wait = 0; wait < 1200 && !ready(); ++wait) usleep(50000);
    bool cut = nodes.CutLink(i);
    WriteFile(cutAt, cut ? std::to_string(Now()) : "");
    _exit(0);
  }
  ChildResult run = Dispatch(work);
  double end = Now();
  int status = 0;
  waitpid(cutter, &status, 0);
  std::string cut = ReadFile(cutAt);
  *afterCut = cut.empty() ? -1 : end - std::stod(cut);
  return run;
}

// The times, in seconds, of the log lines that hold text (a log line begins
// with its time: "Tue Dec 15 08:49:22 2026: ...").
std::vector<long> LoggedAt(const std::string& log, const std::string& text) {
  std::vector<long> times;
  for (const std::string& line : testsupport::Lines(log)) {
    std::tm time{};
    if (testsupport::Contains(line, text) && strptime(line.c_str(), "%a %b %d %H:%M:%S %Y", &time)) {
      times.push_back(static_cast<long>(mktime(&time)));
    }
  }
  return times;
}

// Whether the log counts the job done, once it is checked that it counts
// it exactly once, done or failed.
bool DoneOnce(const std::string& log, const std::string& id) {
  bool done = Occurrences(log, "job " + id + " finished successfully\n") == 1;
  EXPECT_EQ(done + Occurrences(log, "job " + id + " failed"), 1) << id;
  return done;
}

// Every job ended once: started once (a start its node refused is no run)
// and counted done or failed once; a job done brought its result back. The
// identifiers of the failed jobs.
std::vector<std::string> ExpectEveryJobEndedOnce(const std::string& out, const TempDir& work, int jobs) {
  std::vector<std::string> failed;
  for (int i = 0; i < jobs; ++i) {
    std::string id = (i < 10 ? "0" : "") + std::to_string(i);
    EXPECT_EQ(Occurrences(out, "starting job " + id + " on node") - Occurrences(out, "job " + id + " postponed"), 1)
        << id;
    if (DoneOnce(out, id)) {
      EXPECT_EQ(ReadFile(work / ("results/" + id + ".txt")), "prepared\nv" + std::to_string(i) + " k\n") << id;
    } else {
      failed.push_back(id);
    }
  }
  return failed;
}

// Three node hosts with the node server and the job server on their users'
// search path, resolving here.
class DispatchOnNodeHosts : public testing::Test {
 protected:
  void SetUp() override {
    if (!hosts.skipReason().empty()) GTEST_SKIP() << hosts.skipReason();
    ASSERT_TRUE(hosts.ready()) << hosts.error();
    ASSERT_TRUE(hosts.ResolveHere()) << hosts.error();
  }
  NodeHosts hosts{3, {OVTNODESERVER, OVTJOBSERVER}};
  const NodeHosts& nodes = hosts;
  TempDir work;
};

// A ".ovconfig" that others may write is ignored, with one warning for the
// run: the node manager, the node starters and the job managers that the
// Dispatcher starts in its directory do not repeat it.
TEST_F(DispatchOnNodeHosts, JobsRunOnTheNodesAndTheirResultsComeBack) {
  constexpr int JOBS = 30;
  WriteRun(work, nodes, RunText(JOBS));
  WriteFile(work / ".ovconfig", "ovtjobmanager error file errors.txt\n");
  ASSERT_EQ(chmod((work / ".ovconfig").c_str(), 0664), 0);
  ChildResult run = Dispatch(work);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Occurrences(run.err, "Configuration file \".ovconfig\" ignored: "), 1) << run.err;
  EXPECT_FALSE(Exists(work / "errors.txt"));
  unlink((work / ".ovconfig").c_str());

  for (int i = 0; i < JOBS; ++i) {
    std::string id = (i < 10 ? "0" : "") + std::to_string(i);
    EXPECT_EQ(ReadFile(work / ("results/" + id + ".txt")), "prepared\nv" + std::to_string(i) + " k\n") << id;
    EXPECT_EQ(Occurrences(run.out, "job " + id + " finished successfully\n"), 1) << id;
  }
  EXPECT_EQ(ReadFile(work / "rootstart.txt"), "started\n");
  EXPECT_EQ(ReadFile(work / "rootfinish.txt"), "finished\n");
  for (int node = 0; node < 3; ++node) {
    std::string name = "node \"" + std::to_string(node) + "\"";
    EXPECT_EQ(Occurrences(run.out, "finished job nodestart on " + name), 1) << name;
    EXPECT_EQ(Occurrences(run.out, "finished job nodefinish on " + name), 1) << name;
  }
  EXPECT_EQ(StatisticsTotal(run.out), JOBS);
  // "cleanup" took every node server's directory tree along.
  ExpectNothingLeft(work, nodes);
}

// Kills the node server and job servers of node host i once count results
// are back, in a child of its own; 30 s at most.
pid_t KillNodeLater(const NodeHosts& nodes, int i, const TempDir& work, std::size_t count) {
  fflush(nullptr);
  pid_t killer = fork();
  if (killer != 0) return killer;
  for (int wait = 0; wait < 3000 && testsupport::Entries(work / "results").size() < count; ++wait) usleep(10000);
  for (int pid : nodes.Processes(i)) {
    std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
    if (name.rfind("ovtnodeserver", 0) == 0 || name.rfind("ovtjobserver", 0) == 0) kill(pid, SIGKILL);
  }
  _exit(0);
}

TEST_F(DispatchOnNodeHosts, NodeLostMidRunStillEndsWithEveryJobCountedOnce) {
  constexpr int JOBS = 30;
  std::string text = RunText(JOBS);
  // Jobs that take a moment, so that some run while the node is lost.
  text.replace(text.find("node:execute cat"), 0, "node:execute sleep 0.3\n");
  WriteRun(work, nodes, text);
  pid_t killer = KillNodeLater(nodes, 1, work, 6);
  ChildResult run = Dispatch(work);
  int status = 0;
  waitpid(killer, &status, 0);
  // 0 when every job was done (the lost node's job may have ended just
  // before its node), 1 when a job on the lost node failed.
  ASSERT_EQ(run.status, testsupport::Contains(run.out, ", 0 failed, ") ? 0 : 1) << run.out << run.err;

  EXPECT_EQ(Occurrences(run.out, "lost node on host \"" + nodes.hosts()[1].name + "\""), 1) << run.out;
  ExpectEveryJobEndedOnce(run.out, work, JOBS);
  EXPECT_EQ(StatisticsTotal(run.out), JOBS);
  // The node server that was killed could not remove its tree.
  ExpectNothingLeft(work, nodes, 1);
}

// A node whose link is cut while its job runs (no reset arrives) is
// noticed within a minute: its job fails, the node is out and named, the
// other node does the remaining jobs and its nodefinish, and the run ends.
TEST_F(DispatchOnNodeHosts, SilentNodeIsLostAndTheRunGoesOn) {
  constexpr int JOBS = 4;
  constexpr int JOB_SECONDS = 3;
  std::string text = RunText(JOBS);
  text.replace(text.find("node:execute cat"), 0, "node:execute sleep " + std::to_string(JOB_SECONDS) + "\n");
  WriteFile(work / "t.run", text);
  nodes.WriteNodeFile(work / "tessary.nodes", 2);
  double afterCut = -1;
  ChildResult run = DispatchAndCut(work, nodes, 1, [&] { return nodes.Runs(1, "sleep"); }, &afterCut);
  ASSERT_GE(afterCut, 0) << "the link was not cut";
  EXPECT_LT(afterCut, 60 + JOB_SECONDS + 15) << run.out;
  EXPECT_EQ(run.status, 1) << run.out << run.err;

  // The one job on the silent node failed; every other was done.
  EXPECT_EQ(ExpectEveryJobEndedOnce(run.out, work, JOBS).size(), 1u) << run.out;
  const std::string& host = nodes.hosts()[1].name;
  EXPECT_TRUE(testsupport::Contains(run.err, "Node \"1\" on host \"" + host + "\" is lost")) << run.err;
  EXPECT_TRUE(testsupport::Contains(run.err, "Connection with node \"1\" on host \"" + host +
                                                 "\" is down.\nUnable to start the nodefinish task.\n"))
      << run.err;
  EXPECT_EQ(Occurrences(run.out, "finished job nodefinish on node \"0\""), 1) << run.out;
  EXPECT_EQ(ReadFile(work / "rootfinish.txt"), "finished\n");
  EXPECT_EQ(StatisticsTotal(run.out), JOBS);
  ExpectNothingLeft(work, nodes, 1);
}

// The only node falls silent while its job has a request on the way to it
// (sent into the cut link, never acknowledged): the job still fails within
// a minute, and the run ends with a notice naming the node and the jobs
// that never ran.
TEST_F(DispatchOnNodeHosts, SilentOnlyNodeWithARequestInFlightEndsTheRun) {
  constexpr int JOBS = 3;
  constexpr int JOB_SECONDS = 2;
  std::string text = RunText(JOBS);
  // The job manager works on this host first; the node's request follows.
  text.replace(text.find("node:execute cat"), 0,
               "execute touch started.$nnn\nexecute sleep " + std::to_string(JOB_SECONDS) + "\n");
  WriteFile(work / "t.run", text);
  nodes.WriteNodeFile(work / "tessary.nodes", 1);
  double afterCut = -1;
  ChildResult run = DispatchAndCut(work, nodes, 0, [&] { return Exists(work / "started.00"); }, &afterCut);
  ASSERT_GE(afterCut, 0) << "the link was not cut";
  EXPECT_LT(afterCut, 60 + JOB_SECONDS + 15) << run.out;
  EXPECT_EQ(run.status, 1) << run.out << run.err;

  const std::string& host = nodes.hosts()[0].name;
  EXPECT_TRUE(testsupport::Contains(run.err, "Node \"0\" on host \"" + host + "\" is lost")) << run.err;
  EXPECT_TRUE(testsupport::Contains(run.err, "No node is left to run jobs on: 2 jobs were not run.\n")) << run.err;
  EXPECT_EQ(Occurrences(run.out, "job 00 failed"), 1) << run.out;
  EXPECT_EQ(Occurrences(run.out, "starting job 0"), 1) << run.out;
  EXPECT_TRUE(testsupport::Contains(run.out, "Root finished - node statistics:\n")) << run.out;
  ExpectNothingLeft(work, nodes, 0);
}

// A run stopped while jobs run on both nodes, by Ctrl-C (SIGINT to the
// driver's process group, as a terminal sends it), by SIGTERM, or by the
// driver's time limit: the running jobs fail, the rest never start, the
// node servers clean up, and nothing is left on the nodes or in the run's
// directory.
TEST_F(DispatchOnNodeHosts, StoppedRunLeavesNothingBehind) {
  constexpr int JOBS = 6;
  struct Case {
    const char* how;
    int signal;  // sent once a job runs on each node; 0: the -t limit
  };
  // SIGHUP: the terminal was closed, or the login ended.
  for (const Case& c :
       {Case{"Ctrl-C", SIGINT}, Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}, Case{"time limit", 0}}) {
    SCOPED_TRACE(c.how);
    TempDir dir;
    WriteFile(dir / "t.run", SleepingRunText(JOBS));
    nodes.WriteNodeFile(dir / "tessary.nodes", 2);
    std::unique_ptr<Background> driving = DispatchInBackground(dir.path(), c.signal ? "240" : "20");
    Background& driver = *driving;
    if (c.signal) {
      ASSERT_TRUE(nodes.AwaitRuns(0, "sleep") && nodes.AwaitRuns(1, "sleep")) << driver.Result().out;
      kill(c.signal == SIGTERM ? driver.pid() : -driver.pid(), c.signal);
    }
    // The stop waits 30 s at most for the node manager's cleanup.
    ASSERT_TRUE(driver.Wait(c.signal ? 40 : 60)) << driver.Result().out;
    ChildResult run = driver.Result();
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // Every job started was still running: each failed by the stop, and
    // the log counts the others. (A start that a node, reported ready a
    // moment too early, sent back is no run.)
    int started = Occurrences(run.out, "starting job 0") - Occurrences(run.out, "postponed - node is busy");
    EXPECT_EQ(started, c.signal ? 2 : started) << run.out;
    EXPECT_GE(started, 1) << run.out;
    EXPECT_EQ(Occurrences(run.out, "failed - the run was stopped\n"), started) << run.out;
    EXPECT_TRUE(testsupport::Contains(
        run.out, "The run was stopped: " + std::to_string(JOBS - started) + " jobs were not run.\n"))
        << run.out;
    EXPECT_TRUE(testsupport::Contains(run.out, "Root finished - node statistics:\n")) << run.out;
    EXPECT_TRUE(testsupport::WaitNoProcessIn(dir.path(), 10000));
    ExpectNothingLeft(dir, nodes);
  }
}

// The node manager of the run in the directory: its process id, or -1.
int NodeManagerIn(const TempDir& work) {
  for (int pid : testsupport::ProcessesIn(work.path())) {
    if (ReadFile("/proc/" + std::to_string(pid) + "/comm") == "ovtnodemanager\n") return pid;
  }
  return -1;
}

// Runs that end early, and end whole. A nodestart that fails on every node
// that started puts each out after its third try (the tries 5 s apart);
// node 0, whose login is refused, is out with the reason; the run then ends
// with its jobs not run, each failure logged once. A rootstart that fails
// stops the run before any job or nodestart. A node manager killed while
// jobs run ends the run: its job managers end with it, and nothing is
// written into the run's directory after its end.
TEST_F(DispatchOnNodeHosts, FailedSetupOrLostNodeManagerEndsTheRun) {
  constexpr int JOBS = 4;
  const auto& hosts = nodes.hosts();
  {
    SCOPED_TRACE("nodestart fails");
    TempDir dir;
    WriteFile(dir / "t.run",
              Jobs(JOBS).Task("main", "node:execute true\n").Task("nodestart", "node:execute false\n").Text());
    WriteFile(dir / "tessary.nodes", hosts[0].name + " ovtuser wrong-password\n" + hosts[1].name + " ovtuser " +
                                         nodes.password() + "\n" + hosts[2].name + " ovtuser " + nodes.password() + "\n");
    chmod((dir / "tessary.nodes").c_str(), 0600);
    ChildResult run = Dispatch(dir);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_FALSE(testsupport::Contains(run.err, "did not finish")) << run.err;
    std::string refused = "Node \"0\" on host \"" + hosts[0].name + "\" is not started: ";
    std::size_t at = run.err.find(refused);
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_TRUE(testsupport::Contains(run.err.substr(at, run.err.find('\n', at) - at), "login")) << run.err;
    for (int i = 1; i < 3; ++i) {
      std::string node = std::to_string(i);
      EXPECT_EQ(Occurrences(run.err, "nodestart task failed on host \"" + hosts[i].name + "\" 3 times: node \"" +
                                         node + "\" is out.\n"),
                1)
          << run.err;
      std::vector<long> tries = LoggedAt(run.out, "starting job nodestart on node \"" + node + "\"");
      ASSERT_EQ(tries.size(), 3u) << run.out;
      EXPECT_GE(tries[1] - tries[0], 4) << run.out;
      EXPECT_GE(tries[2] - tries[1], 4) << run.out;
    }
    EXPECT_TRUE(testsupport::Contains(run.err, "No node is left to run jobs on: 4 jobs were not run.\n")) << run.err;
    EXPECT_EQ(Occurrences(run.out, "starting job 0"), 0) << run.out;
    EXPECT_EQ(Occurrences(run.out, "Error while executing \"execute\" command"), 6) << run.out;
    EXPECT_LT(testsupport::Lines(run.out + run.err).size(), 100u) << run.out << run.err;
    EXPECT_TRUE(testsupport::Contains(run.out, "Jobs: 0 done, 0 failed, 4 not run.\n")) << run.out;
    ExpectNothingLeft(dir, nodes);
  }
  {
    SCOPED_TRACE("rootstart fails");
    TempDir dir;
    WriteFile(dir / "t.run", Jobs(JOBS)
                                 .Task("main", "node:execute true\n")
                                 .Task("nodestart", "node:execute true\n")
                                 .Task("rootstart", "execute exit 3\n")
                                 .Text());
    nodes.WriteNodeFile(dir / "tessary.nodes", 1);
    ChildResult run = Dispatch(dir, {"-s"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // The status is the command's own.
    EXPECT_TRUE(testsupport::Contains(run.out, "rootstart task failed: status 3\n")) << run.out;
    EXPECT_EQ(Occurrences(run.out, "starting job "), 0) << run.out;
    EXPECT_TRUE(testsupport::Contains(run.out, "The run was stopped: 4 jobs were not run.\n")) << run.out;
    EXPECT_TRUE(testsupport::Contains(run.out, "Jobs: 0 done, 0 failed, 4 not run.\n")) << run.out;
    EXPECT_TRUE(testsupport::Contains(run.out, "\nno job ran\n")) << run.out;
    ExpectNothingLeft(dir, nodes);
  }
  {
    SCOPED_TRACE("node manager killed");
    TempDir dir;
    WriteFile(dir / "t.run",
              Jobs(JOBS).Task("main", "node:execute sleep 20\nexecute touch after.$nnn\n").Text());
    nodes.WriteNodeFile(dir / "tessary.nodes", 2);
    std::unique_ptr<Background> driving = DispatchInBackground(dir.path());
    Background& driver = *driving;
    ASSERT_TRUE(nodes.AwaitRuns(0, "sleep") && nodes.AwaitRuns(1, "sleep")) << driver.Result().out;
    int manager = NodeManagerIn(dir);
    ASSERT_GT(manager, 0);
    kill(manager, SIGKILL);
    ASSERT_TRUE(driver.Wait(30)) << driver.Result().out;
    ChildResult run = driver.Result();
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(testsupport::Contains(run.err, "The dispatcher lost connection to the remote execution manager.\n"))
        << run.err;
    EXPECT_EQ(Occurrences(run.out, "failed - the run was stopped\n"), 2) << run.out;
    EXPECT_TRUE(testsupport::Contains(run.out, "Jobs: 0 done, 2 failed, 2 not run.\n")) << run.out;
    // No node server is left with its job, told or not.
    ExpectNodesClean(nodes);
    // No job manager is left to write into the run's directory.
    EXPECT_TRUE(testsupport::WaitNoProcessIn(dir.path(), 10000));
    EXPECT_FALSE(Exists(dir / "tasks.tmp"));
    for (const std::string& name : testsupport::Entries(dir.path())) {
      EXPECT_NE(name.rfind(".ov", 0), 0u) << name;
      EXPECT_NE(name.rfind("after.", 0), 0u) << name;
    }
  }
}

// Runs whose nodes are still starting when they end: stopped (SIGTERM), or
// their node manager or the Dispatcher itself killed, as soon as a node
// server runs on the first node host. However far each start had come (the
// login, the startup connection, the manager connection), no node server
// and no tree is left on any host 15 s after the run.
TEST_F(DispatchOnNodeHosts, AStartCutShortLeavesNoNodeServer) {
  struct Case {
    const char* how;
    int signal;
    bool nodeManager;  // the signal goes to the node manager, not the Dispatcher
  } cases[] = {{"stopped", SIGTERM, false}, {"node manager killed", SIGKILL, true}, {"Dispatcher killed", SIGKILL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir dir;
    WriteFile(dir / "t.run", SleepingRunText(4));
    nodes.WriteNodeFile(dir / "tessary.nodes", 3);
    std::unique_ptr<Background> driving = DispatchInBackground(dir.path());
    Background& driver = *driving;
    ASSERT_TRUE(nodes.AwaitRuns(0, "ovtnodeserver")) << driver.Result().out;
    if (c.nodeManager) {
      int manager = NodeManagerIn(dir);
      ASSERT_GT(manager, 0);
      kill(manager, c.signal);
    } else {
      driver.Signal(c.signal);
    }
    ASSERT_TRUE(driver.Wait(45)) << driver.Result().out;
    if (c.signal != SIGKILL || c.nodeManager) {
      EXPECT_TRUE(testsupport::Contains(driver.Result().out, "Root finished - node statistics:\n"))
          << driver.Result().out;
    }
    ExpectNodesClean(nodes);
    EXPECT_TRUE(testsupport::WaitNoProcessIn(dir.path(), 20000));
  }
}

// The log says why, once, for each failure of a run: a node whose login is
// refused, a node host that cannot be reached (named within 30 s, while
// its start is still tried, and once more when the run ends before it
// started), a program missing on a node (the shell's own words), and a
// copy back of a file that was never written (named as the task line names
// it).
TEST_F(DispatchOnNodeHosts, TheLogSaysWhyEachFailureHappened) {
  WriteFile(work / "t.run", JobsText(4) +
                                "task main\n"
                                "node:execute sleep 4\n"
                                "node:execute test $n != v0 || nosuchprog\n"
                                "node:execute test $n = v1 || echo $n $c > result.txt\n"
                                "copy node:result.txt results/$nnn.txt\n"
                                "endtask\n");
  const auto& hosts = nodes.hosts();
  WriteFile(work / "tessary.nodes", hosts[0].name + " ovtuser " + nodes.password() + "\n" + hosts[1].name +
                                        " ovtuser wrong" + nodes.password() + "\n" + hosts[2].name + " ovtuser " +
                                        nodes.password() + "\n");
  chmod((work / "tessary.nodes").c_str(), 0600);
  ASSERT_TRUE(nodes.CutLink(2)) << nodes.error();
  ChildResult run = Dispatch(work);
  const std::string& log = run.out;
  EXPECT_EQ(run.status, 1) << log << run.err;

  EXPECT_EQ(Occurrences(log, "Unable to start node 1 on host " + hosts[1].name + ": host \"" + hosts[1].name +
                                 "\" refused the login of user \"ovtuser\" (in node control)\n"),
            1)
      << log;
  EXPECT_EQ(Occurrences(run.err, "Node \"1\" on host \"" + hosts[1].name + "\" is not started: host \"" +
                                     hosts[1].name + "\" refused the login of user \"ovtuser\".\n"),
            1)
      << run.err;
  const std::string unreachable = "Node 2 on host " + hosts[2].name + " is not started yet, still trying: host \"" +
                                  hosts[2].name + "\" does not answer at its telnet port (";
  ASSERT_EQ(Occurrences(log, unreachable), 1) << log;
  EXPECT_EQ(Occurrences(run.err, unreachable), 1) << run.err;
  std::vector<long> named = LoggedAt(log, unreachable);
  std::vector<long> started = LoggedAt(log, "node \"2\" started on host");
  ASSERT_FALSE(named.empty() || started.empty()) << log;
  EXPECT_LE(named.front() - started.front(), 30) << log;
  EXPECT_EQ(Occurrences(log, "Unable to start node 2 on host " + hosts[2].name +
                                 ": the run ended before the node was started; host \"" + hosts[2].name +
                                 "\" does not answer at its telnet port ("),
            1)
      << log;

  EXPECT_EQ(Occurrences(log, "User command \"test v0 != v0 || nosuchprog\" exited with status code 127:\n"), 1)
      << log;
  EXPECT_TRUE(testsupport::Contains(log, "nosuchprog: not found")) << log;
  EXPECT_EQ(Occurrences(log, "Unable to copy \"node:result.txt\": No such file or directory"), 1) << log;
  // Each failing line is told once, in the words of the task.
  EXPECT_EQ(Occurrences(log, "Error while executing \"execute\" command"), 1) << log;
  EXPECT_EQ(Occurrences(log, "\"copy node:result.txt results/01.txt\""), 1) << log;
  EXPECT_EQ(Occurrences(log, "remote:"), 0) << log;
  EXPECT_EQ(Occurrences(log, "job 00 failed"), 1) << log;
  EXPECT_EQ(Occurrences(log, "job 01 failed"), 1) << log;
  for (const char* id : {"02", "03"}) {
    EXPECT_EQ(Occurrences(log, std::string("job ") + id + " finished successfully\n"), 1) << id;
  }
  ExpectNothingLeft(work, nodes, 2);
}

// A Dispatcher killed while jobs run on the nodes (kill -9) says nothing
// more, but leaves no node behind: its node manager has the node servers
// clean up, and the job managers end with their jobs and take their job
// files along. The run's task file stays: its lock went with the
// Dispatcher, and the next Start in the directory takes it over.
TEST_F(DispatchOnNodeHosts, AKilledDispatcherLeavesTheNodesClean) {
  WriteFile(work / "t.run", SleepingRunText(4));
  nodes.WriteNodeFile(work / "tessary.nodes", 2);
  std::unique_ptr<Background> driving = DispatchInBackground(work.path());
  Background& driver = *driving;
  ASSERT_TRUE(nodes.AwaitRuns(0, "sleep") && nodes.AwaitRuns(1, "sleep")) << driver.Result().out;
  driver.Signal(SIGKILL);
  ASSERT_TRUE(driver.Wait(10));
  ExpectNodesClean(nodes);
  EXPECT_TRUE(testsupport::WaitNoProcessIn(work.path(), 20000));
  std::vector<std::string> left;
  for (const std::string& name : testsupport::Entries(work.path())) {
    if (name.rfind(".ov", 0) == 0) left.push_back(name);
  }
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_TRUE(Exists(work / "tasks.tmp"));
}

// The run's directory on a small file system that fills up in the middle
// of the run: a job file that cannot be written fails its job after three
// tries, the system's reason in the log, and the Dispatcher goes on; once
// there is room again, the jobs after it run. The run ends with its end
// line, every job counted once, and leaves no job file.
TEST_F(DispatchOnNodeHosts, AFullDiskOnTheDispatchersHostFailsJobsNotTheRun) {
  constexpr int JOBS = 12;
  testsupport::SmallDisk disk(work.path(), 4 << 20);
  ASSERT_TRUE(disk.ready()) << disk.error();
  WriteFile(work / "t.run", JobsText(JOBS) +
                                "task main\n"
                                "node:execute sleep 0.5; echo $n > result.txt\n"
                                "copy node:result.txt results/$nnn.txt\n"
                                "endtask\n");
  nodes.WriteNodeFile(work / "tessary.nodes", 2);
  std::unique_ptr<Background> driving = DispatchInBackground(work.path());
  Background& driver = *driving;
  auto await = [](const std::function<bool()>& check) {
    for (long long end = Now() + 60; !check(); usleep(50000)) {
      if (Now() > end) return false;
    }
    return true;
  };
  ASSERT_TRUE(await([&] { return testsupport::Entries(work / "results").size() >= 2; })) << driver.Result().out;
  ASSERT_TRUE(disk.Fill(work / "filler"));
  ASSERT_TRUE(await([&] { return testsupport::Contains(driver.Result().out, "it could not be started"); }))
      << driver.Result().out;
  disk.Free();
  ASSERT_TRUE(driver.Wait(120)) << driver.Result().out;
  ChildResult run = driver.Result();
  EXPECT_EQ(run.status, 1) << run.out << run.err;

  int done = 0;
  int unstarted = 0;
  for (int i = 0; i < JOBS; ++i) {
    std::string id = (i < 10 ? "0" : "") + std::to_string(i);
    bool ok = DoneOnce(run.out, id);
    if (ok) {
      EXPECT_EQ(ReadFile(work / ("results/" + id + ".txt")), "v" + std::to_string(i) + "\n") << id;
    }
    if (Occurrences(run.out, "job " + id + " failed - it could not be started\n") == 1) {
      ++unstarted;
      // Three tries, each with a job file of its own, each refused for want
      // of room: one notice when the job is given up, with that reason.
      std::string notice = "Unable to start a job manager for job " + id + " in 3 tries: it failed.\n";
      EXPECT_EQ(Occurrences(run.err, notice), 1) << run.err;
      size_t at = run.err.find(notice);
      if (at != std::string::npos) {
        std::string reason = run.err.substr(at + notice.size(), run.err.find('\n', at + notice.size()) - at - notice.size());
        EXPECT_TRUE(testsupport::Contains(reason, "No space left on device")) << reason;
      }
    }
    done += ok;
  }
  EXPECT_GE(unstarted, 1) << run.out;
  EXPECT_GE(done, 3) << "jobs ran before and after the disk was full\n" << run.out;
  EXPECT_TRUE(testsupport::Contains(run.err, "Unable to write the file \".ovjob")) << run.err;
  EXPECT_TRUE(testsupport::Contains(
      run.out, "Jobs: " + std::to_string(done) + " done, " + std::to_string(JOBS - done) + " failed, 0 not run.\n"))
      << run.out;
  EXPECT_FALSE(testsupport::Contains(run.err, "Fatal")) << run.err;
  ExpectNothingLeft(work, nodes);
}

// What nodestart left on node "1" cannot be linked into a job's directory
// (a directory nobody may read): every job that node takes fails without
// running, and the log says what and why; node "0" does the others, and the
// run ends whole.
TEST_F(DispatchOnNodeHosts, AJobWithoutItsInputsFailsWithoutRunning) {
  constexpr int JOBS = 8;
  WriteFile(work / "t.run", JobsText(JOBS) +
                                "task nodestart\n"
                                "node:execute test $node != " + nodes.hosts()[1].name +
                                " || (mkdir locked && chmod 0 locked)\n"
                                "endtask\n"
                                "task main\n"
                                "node:execute echo $n > result.txt\n"
                                "copy node:result.txt results/$nnn.txt\n"
                                "endtask\n");
  nodes.WriteNodeFile(work / "tessary.nodes", 2);
  ChildResult run = Dispatch(work);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const std::string why = "The node server on host \"" + nodes.hosts()[1].name +
                          "\" did not start the job: the job's inputs cannot be linked into its directory: "
                          "\"locked\": " + strerror(EACCES) + " (in job control for ";
  int failed = 0;
  for (int i = 0; i < JOBS; ++i) {
    std::string id = (i < 10 ? "0" : "") + std::to_string(i);
    bool onlocked = Occurrences(run.out, "starting job " + id + " on node \"1\"") == 1;
    EXPECT_EQ(DoneOnce(run.out, id), !onlocked) << id;
    EXPECT_EQ(Occurrences(run.out, why + id + ")\n"), onlocked ? 1 : 0) << run.out;
    // Not a line of it ran.
    EXPECT_EQ(Exists(work / ("results/" + id + ".txt")), !onlocked) << id;
    failed += onlocked;
  }
  EXPECT_GE(failed, 1) << run.out;
  EXPECT_TRUE(testsupport::Contains(
      run.out, "Jobs: " + std::to_string(JOBS - failed) + " done, " + std::to_string(failed) + " failed, 0 not run.\n"))
      << run.out;
  ExpectNothingLeft(work, nodes);
}

// A node whose start message cannot be carried (a password of 1,000
// characters) is not started, with a notice naming it, and the other nodes
// run every job. The jobs' lines, on the nodes and on this host, run whole
// through the shell: ";", "&&" and "cd" hold for the rest of the line.
TEST_F(DispatchOnNodeHosts, ANodeThatCannotBeStartedLeavesTheRunToTheOthers) {
  constexpr int JOBS = 12;
  std::string text =
      JobsText(JOBS) +
      "task main\n"
      "node:execute mkdir -p sub && cd sub && echo $n $c > value.txt; cd .. && cat prepared.txt sub/value.txt > "
      "result.txt\n"
      "copy node:result.txt results/$nnn.txt\n"
      "endtask\n"
      "task nodestart\nnode:execute echo prepared > prepared.txt\nendtask\n"
      "task rootfinish\nexecute mkdir -p end && cd end && echo finished > ../rootfinish.txt; pwd > ../where.txt\n"
      "endtask\n";
  WriteFile(work / "t.run", text);
  const auto& hosts = nodes.hosts();
  WriteFile(work / "tessary.nodes", hosts[0].name + " ovtuser " + nodes.password() + "\n" + hosts[1].name +
                                        " ovtuser " + std::string(1000, 'p') + "\n" + hosts[2].name + " ovtuser " +
                                        nodes.password() + "\n");
  chmod((work / "tessary.nodes").c_str(), 0600);
  ChildResult run = Dispatch(work);

  EXPECT_EQ(Occurrences(run.err, "Node \"1\" on host \"" + hosts[1].name +
                                     "\" is not started: its password is longer than 127 characters.\n"),
            1)
      << run.err;
  for (int i = 0; i < JOBS; ++i) {
    std::string id = (i < 10 ? "0" : "") + std::to_string(i);
    EXPECT_EQ(ReadFile(work / ("results/" + id + ".txt")), "prepared\nv" + std::to_string(i) + " k\n") << id;
    EXPECT_EQ(Occurrences(run.out, "job " + id + " finished successfully\n"), 1) << id;
  }
  EXPECT_EQ(Occurrences(run.out, "starting job 00 on node \"1\""), 0);
  EXPECT_EQ(Occurrences(run.out, "finished job nodestart on node \"1\""), 0);
  EXPECT_EQ(StatisticsTotal(run.out), JOBS);
  EXPECT_EQ(ReadFile(work / "rootfinish.txt"), "finished\n");
  EXPECT_EQ(ReadFile(work / "where.txt"), work / "end" + "\n");
  ExpectNothingLeft(work, nodes);
}

// Node "1" has a full disk (a small file system with a few KiB left): each
// job it takes fails at its substitute, and the log says why, with the
// system's reason; the other nodes' jobs are done and the run ends.
TEST_F(DispatchOnNodeHosts, AFullDiskOnANodeIsNamedInTheLog) {
  constexpr int JOBS = 12;
  WriteRun(work, nodes,
           JobsText(JOBS) +
               "task main\n"
               "node:substitute node:template.txt node:result.txt\n"
               "copy node:result.txt results/$nnn.txt\n"
               "endtask\n");
  // The template, found upwards from every job's directory, is far larger
  // than what the full disk has left.
  const std::string filler(200 * 1024, 'x');
  for (const auto& host : nodes.hosts()) WriteFile(host.home + "/template.txt", "job $n\n" + filler + "\n");
  ASSERT_TRUE(hosts.Fill(1, 16 * 1024)) << hosts.error();
  ChildResult run = Dispatch(work);

  int failed = 0;
  for (int i = 0; i < JOBS; ++i) {
    std::string id = (i < 10 ? "0" : "") + std::to_string(i);
    bool done = DoneOnce(run.out, id);
    if (done) {
      EXPECT_EQ(ReadFile(work / ("results/" + id + ".txt")), "job v" + std::to_string(i) + "\n" + filler + "\n") << id;
    } else {
      EXPECT_EQ(Occurrences(run.out, "starting job " + id + " on node \"1\""), 1) << id;
      ++failed;
    }
  }
  EXPECT_GT(failed, 0) << run.out;
  EXPECT_GE(Occurrences(run.out, "Unable to write file \"result.txt\": " + std::string(strerror(ENOSPC)) +
                                     ". (in job control for "),
            failed)
      << run.out;
  EXPECT_EQ(StatisticsTotal(run.out), JOBS);
  ExpectNothingLeft(work, nodes);
}

// Strangers at full speed on every node host, from thousands of loopback
// addresses, each connection opening with a plausible hello and never a
// proof, and on this host from the job managers' own address, hellos too:
// the nodes start, every job of the run is done once, none fails and no
// node is lost, in about the time the run takes alone (both printed; the
// bound is generous, as the strangers share this machine's cores with the
// run; the benchmark gives the ratio).
TEST_F(DispatchOnNodeHosts, StrangersFromManyAddressesMakeNoJobFailAndNoNodeLost) {
  constexpr int JOBS = 200;
  WriteRun(work, nodes, RunText(JOBS));
  double start = Now();
  ChildResult alone = Dispatch(work);
  double undisturbed = Now() - start;
  ASSERT_EQ(alone.status, 0) << alone.out << alone.err;

  TempDir beside;
  WriteRun(beside, nodes, RunText(JOBS));
  using Way = testsupport::Stranger::Way;
  std::vector<std::unique_ptr<testsupport::Stranger>> strangers;
  for (int i = 0; i < static_cast<int>(nodes.hosts().size()); ++i) {
    strangers.push_back(std::make_unique<testsupport::Stranger>(nodes, i, Way{.addresses = 4096, .hello = true}));
    strangers.push_back(std::make_unique<testsupport::Stranger>(nodes, i, Way{.onHost = false, .hello = true}));
  }
  start = Now();
  ChildResult run = Dispatch(beside);
  double disturbed = Now() - start;
  long connects = 0;
  for (const auto& stranger : strangers) connects += stranger->Connects();
  strangers.clear();
  std::printf("%d jobs on 3 node hosts: %.1f s alone, %.1f s beside strangers making %.0f connections a second\n",
              JOBS, undisturbed, disturbed, connects / disturbed);

  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(ExpectEveryJobEndedOnce(run.out, beside, JOBS), std::vector<std::string>{});
  EXPECT_TRUE(testsupport::Contains(run.out, "Jobs: 200 done, 0 failed, 0 not run.\n")) << run.out;
  EXPECT_EQ(Occurrences(run.out, "lost node"), 0) << run.out;
  EXPECT_EQ(Occurrences(run.err, "is lost") + Occurrences(run.err, "is not started"), 0) << run.err;
  for (int node = 0; node < 3; ++node) {
    EXPECT_EQ(Occurrences(run.out, "finished job nodefinish on node \"" + std::to_string(node) + "\""), 1) << node;
  }
  EXPECT_LT(disturbed, 4 * undisturbed + 30) << run.out;
  ExpectNothingLeft(beside, nodes);
}

// Runs the headless Dispatcher on 4 jobs of 12 s each on 2 nodes while a
// child of the test stops (SIGSTOP) the processes of node host 1 whose
// command names are given, once a job runs there, and lets them go again
// after the run. What the run did, once it is checked that one job failed,
// the one on host 1, within a minute of the stop, its log saying that its
// job server stopped answering, and that the run went on to its end line;
// in *stoppedAt the time of the stop (seconds since the epoch).
ChildResult DispatchAndStop(const TempDir& work, const NodeHosts& nodes, const std::vector<std::string>& names,
                            time_t* stoppedAt) {
  std::string text = RunText(4);
  text.replace(text.find("node:execute cat"), 0, "node:execute sleep 12\n");
  WriteFile(work / "t.run", text);
  nodes.WriteNodeFile(work / "tessary.nodes", 2);
  std::string stopped = work / "stopped";
  fflush(nullptr);
  pid_t stopper = fork();
  if (stopper == 0) {
    nodes.AwaitRuns(1, "sleep");
    std::string pids;
    for (int pid : nodes.Processes(1)) {
      std::string comm = ReadFile("/proc/" + std::to_string(pid) + "/comm");
      for (const std::string& name : names) {
        if (comm == name + "\n" && kill(pid, SIGSTOP) == 0) pids += std::to_string(pid) + " ";
      }
    }
    WriteFile(stopped, pids.empty() ? "" : std::to_string(time(nullptr)) + " " + pids);
    _exit(0);
  }
  ChildResult run = Dispatch(work);
  int status = 0;
  waitpid(stopper, &status, 0);
  std::istringstream words(ReadFile(stopped));
  *stoppedAt = 0;
  words >> *stoppedAt;
  for (int pid; words >> pid;) kill(pid, SIGCONT);

  EXPECT_GT(*stoppedAt, 0) << "nothing was stopped";
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  std::vector<std::string> failed = ExpectEveryJobEndedOnce(run.out, work, 4);
  EXPECT_EQ(failed.size(), 1u) << run.out;
  const std::string& host = nodes.hosts()[1].name;
  for (const std::string& id : failed) {
    EXPECT_EQ(Occurrences(run.out, "starting job " + id + " on node \"1\""), 1) << run.out;
    std::vector<long> at = LoggedAt(run.out, "job " + id + " failed");
    EXPECT_EQ(at.size(), 1u) << run.out;
    if (!at.empty()) {
      EXPECT_LE(at[0] - *stoppedAt, 61) << run.out;
    }
  }
  EXPECT_TRUE(testsupport::Contains(run.out, "The job server on host \"" + host + "\" stopped answering")) << run.out;
  EXPECT_TRUE(testsupport::Contains(run.out, "Jobs: 3 done, 1 failed, 0 not run.\n")) << run.out;
  return run;
}

// A node server and its job server stopped on their live host (their
// kernel still answers the connections' keep-alive) are noticed within a
// minute: the node is lost and its job fails, each with the reason in the
// log, and the other node does the rest of the run and its nodefinish.
TEST_F(DispatchOnNodeHosts, AStoppedNodeServerIsNoticedWithinAMinute) {
  time_t stoppedAt = 0;
  ChildResult run = DispatchAndStop(work, nodes, {"ovtnodeserver", "ovtjobserver"}, &stoppedAt);
  const std::string& host = nodes.hosts()[1].name;
  EXPECT_TRUE(testsupport::Contains(run.err, "Node \"1\" on host \"" + host + "\" is lost")) << run.err;
  EXPECT_TRUE(testsupport::Contains(run.out, "The node server on host \"" + host + "\" stopped answering")) << run.out;
  std::vector<long> lost = LoggedAt(run.out, "lost node on host \"" + host);
  ASSERT_EQ(lost.size(), 1u) << run.out;
  EXPECT_LE(lost[0] - stoppedAt, 61);
  EXPECT_EQ(Occurrences(run.out, "finished job nodefinish on node \"0\""), 1) << run.out;
  EXPECT_EQ(ReadFile(work / "rootfinish.txt"), "finished\n");
  ExpectNothingLeft(work, nodes, 1);
}

// A job server stopped on its live host, its node server still answering:
// its job fails within a minute with the reason in the log, and the node
// server ends the stopped job, so that its node is not lost and runs its
// nodefinish.
TEST_F(DispatchOnNodeHosts, AStoppedJobServerFailsItsJobAndFreesItsNode) {
  time_t stoppedAt = 0;
  ChildResult run = DispatchAndStop(work, nodes, {"ovtjobserver"}, &stoppedAt);
  EXPECT_EQ(Occurrences(run.out, "lost node"), 0) << run.out;
  EXPECT_EQ(Occurrences(run.out, "finished job nodefinish on node \"1\""), 1) << run.out;
  ExpectNothingLeft(work, nodes);
}

}  // namespace
