// Whole runs on real node hosts, the test playing the Dispatcher
// (tests/support/jobs.h): the node manager starts the node servers over
// telnet through its node starters, every job gets a job manager on a ready
// node, whose node server admits it and starts a job server. The run's
// results, one "exit" per job manager, the clean-up of the nodes, no process
// or file left behind, and no password or secret anywhere a process or file
// shows it; strangers flooding the node servers with connections; the
// inputs nodestart leaves, shared unchanged; what a job leaves running; and
// a node killed in the middle of a job.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "common/auth.h"
#include "common/evloop.h"
#include "common/net.h"
#include "tests/support/jobs.h"
#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::BuiltProgram;
using testsupport::Contains;
using testsupport::DispatcherRun;
using testsupport::Entries;
using testsupport::FilesHolding;
using testsupport::NodeHosts;
using testsupport::ProcessesHolding;
using testsupport::ReadFile;
using testsupport::RunJob;
using testsupport::RunNode;
using testsupport::Stranger;
using testsupport::TempDir;
using testsupport::WithoutTicks;
using testsupport::WriteFile;
using Lines = std::vector<std::string>;

// Waits at most seconds for check to hold.
bool Eventually(const std::function<bool()>& check, int seconds = 10) {
  for (long long deadline = ev_nowms() + seconds * 1000L; !check(); usleep(100000)) {
    if (ev_nowms() > deadline) return false;
  }
  return true;
}

// The processes of this host whose current directory is directory.
Lines ProcessesIn(const std::string& directory) {
  Lines found;
  for (const std::string& pid : Entries("/proc")) {
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    char target[4096];
    ssize_t length = readlink(("/proc/" + pid + "/cwd").c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == directory) {
      found.push_back(pid);
    }
  }
  return found;
}

// The names on node host i of the processes running there.
Lines Commands(const NodeHosts& nodes, int i) {
  Lines commands;
  for (int pid : nodes.Processes(i)) {
    std::string comm = ReadFile("/proc/" + std::to_string(pid) + "/comm");
    if (!comm.empty()) commands.push_back(comm.substr(0, comm.size() - 1));
  }
  return commands;
}

Lines Trees(const std::string& home) {
  Lines trees;
  for (const std::string& name : Entries(home)) {
    if (name.rfind(".ovtnode.", 0) == 0) trees.push_back(name);
  }
  return trees;
}

class NodeRun : public ::testing::Test {
 protected:
  // count node hosts with the real node server and job server; the run's
  // directory is work_.
  void MakeHosts(int count) {
    nodes_ = std::make_unique<NodeHosts>(
        count, Lines{BuiltProgram("ovtnodeserver"), BuiltProgram("ovtjobserver")});
    if (!nodes_->skipReason().empty()) GTEST_SKIP() << nodes_->skipReason();
    ASSERT_TRUE(nodes_->ready()) << nodes_->error();
    ASSERT_TRUE(nodes_->ResolveHere()) << nodes_->error();
    ASSERT_EQ(auth_newsecret(), 0);
    char secret[AUTH_SECRETHEX + 1];
    ASSERT_EQ(auth_secrettext(secret), 0);
    secret_ = secret;
  }

  std::vector<RunNode> Nodes() const {
    std::vector<RunNode> nodes;
    for (std::size_t i = 0; i < nodes_->hosts().size(); i++) {
      nodes.push_back({"n" + std::to_string(i + 1), nodes_->hosts()[i].name, NodeHosts::user(),
                       nodes_->password(), 0});
    }
    return nodes;
  }

  std::unique_ptr<NodeHosts> nodes_;
  std::string secret_;
  TempDir work_;
};

TEST_F(NodeRun, JobsOnTwoNodeHostsThroughTheRealDaemons) {
  ASSERT_NO_FATAL_FAILURE(MakeHosts(2));
  if (IsSkipped()) return;
  const auto& hosts = nodes_->hosts();
  // Every daemon logs, reports errors to a file and traces its messages, so
  // that all they write can be searched for the password and the secret.
  testsupport::TraceFiles traces("r" + std::to_string(getpid()));
  const std::string& tag = traces.prefix();
  auto outputs = [&](const std::string& program, const std::string& directory, const std::string& name) {
    return program + " log file " + directory + "/" + name + ".log\n" + program + " error file " + directory +
           "/" + name + ".err\n" + program + " rexcom logon " + tag + name + "\n";
  };
  WriteFile(work_ / ".ovconfig", outputs("ovtnodemanager", work_.path(), "nm") +
                                     outputs("ovtnodestarter", work_.path(), "ns") +
                                     outputs("ovtjobmanager", work_.path(), "jm"));
  chmod((work_ / ".ovconfig").c_str(), 0600);
  for (const auto& host : hosts) {
    WriteFile(host.home + "/.ovconfig",
              outputs("ovtnodeserver", host.home, "sv") + outputs("ovtjobserver", host.home, "js"));
  }
  testsupport::WriteTaskFile(work_ / "tasks.tmp",
                             {{"main",
                               {"copy input.tpl node:input.tpl",
                                "node:substitute node:input.tpl node:input.dat",
                                "node:execute sh -c 'hostname >> input.dat; cat input.dat > out.dat'",
                                "copy node:out.dat out.$nnn"}}});
  WriteFile(work_ / "input.tpl", "x=$x job=$nnn node=$node\n");
  std::vector<RunJob> jobs;
  for (int i = 1; i <= 4; i++) jobs.push_back({std::to_string(i), {{"x", std::to_string(10 * i)}}});

  std::set<std::string> exposed;
  auto lookout = [&] {
    for (const std::string& text : {nodes_->password(), secret_}) {
      for (const std::string& where : ProcessesHolding(text)) exposed.insert(where);
    }
  };
  DispatcherRun run(work_.path(), Nodes());
  lookout();
  ASSERT_TRUE(run.Await("ready n1", 90000));
  ASSERT_TRUE(run.Await("ready n2", 90000));
  ASSERT_TRUE(run.RunJobs(jobs, 120000, lookout));
  EXPECT_EQ(exposed, std::set<std::string>{});

  // Every job's result, made on the node it was given, each node given some.
  std::set<std::string> used;
  for (const RunJob& job : jobs) {
    std::string result = ReadFile(work_ / ("out." + job.id));
    std::string host = result.substr(result.find("node=") + 5);
    host = host.substr(0, host.find('\n'));
    EXPECT_EQ(result, "x=" + job.values[0].second + " job=" + job.id + " node=" + host + "\n" + host + "\n");
    used.insert(host);
  }
  EXPECT_EQ(used, (std::set<std::string>{hosts[0].name, hosts[1].name}));
  // Exactly one "exit" from every job manager, its last word, matching its
  // status; a job sent back busy ran again under a new one.
  std::map<std::string, int> done;
  for (const DispatcherRun::Manager& manager : run.managers()) {
    SCOPED_TRACE(manager.job + "@" + manager.node);
    ASSERT_FALSE(manager.messages.empty());
    EXPECT_EQ(std::count_if(manager.messages.begin(), manager.messages.end(),
                            [](const std::string& m) { return m.rfind("exit", 0) == 0; }),
              1);
    const std::string& last = manager.messages.back();
    EXPECT_TRUE(last == "exit 0" || last == "exit 2") << last;
    EXPECT_EQ(manager.status, last == "exit 0" ? 0 : 1);
    if (last == "exit 0") done[manager.job]++;
  }
  EXPECT_EQ(done, (std::map<std::string, int>{{"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}}));

  Lines left;
  for (const std::string& name : Entries(work_.path())) {
    if (name.rfind(".ovjob.", 0) == 0 || name.rfind("---", 0) == 0) left.push_back(name);
  }
  EXPECT_EQ(left, Lines{});
  // The nodes' trees hold the jobs' directories until the clean-up.
  for (const auto& host : hosts) ASSERT_EQ(Trees(host.home).size(), 1u) << host.name;
  Lines holding;
  for (const std::string& text : {nodes_->password(), secret_}) {
    for (const auto& host : hosts) {
      for (const std::string& path : FilesHolding(host.home, text)) holding.push_back(path);
    }
  }
  EXPECT_EQ(holding, Lines{});

  EXPECT_EQ(WithoutTicks(run.Stop(true)), (Lines{"down n1", "down n2", "exit 0"}));
  EXPECT_EQ(run.Status(), 0);
  for (int i = 0; i < 2; i++) {
    EXPECT_TRUE(Eventually([&] { return Trees(hosts[i].home).empty(); })) << hosts[i].name;
    EXPECT_TRUE(Eventually([&] { return Commands(*nodes_, i) == Lines{"inetd"}; }))
        << hosts[i].name << ": " << ::testing::PrintToString(Commands(*nodes_, i));
  }
  EXPECT_TRUE(Eventually([&] { return ProcessesIn(work_.path()).empty(); }));

  // Nothing the run wrote holds the password or the secret: the logs, error
  // files and traces of every daemon, the results, the nodes' files.
  for (const auto& host : hosts) {
    Lines logs = Entries(host.home);
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const std::string& name) { return name.rfind("sv.log.", 0) == 0; }),
              1)
        << host.name;
  }
  std::set<std::string> traced;
  for (const std::string& trace : traces.Paths()) traced.insert(trace.substr(9 + tag.size(), 2));
  EXPECT_EQ(traced, (std::set<std::string>{"nm", "ns", "jm", "sv", "js"}));
  for (const std::string& text : {nodes_->password(), secret_}) {
    for (const std::string& trace : traces.Paths()) {
      if (ReadFile(trace).find(text) != std::string::npos) holding.push_back(trace);
    }
    for (const std::string& path : FilesHolding(work_.path(), text)) holding.push_back(path);
    for (const auto& host : hosts) {
      for (const std::string& path : FilesHolding(host.home, text)) holding.push_back(path);
    }
  }
  EXPECT_EQ(holding, Lines{});
}

// Strangers on the node hosts, who hold 64 connections to the node server
// there from the moment its port listens and open a new one at once for
// each that it closes, keep neither the startup connections nor the run's
// own out: every node starts, and every job is done, in about the time the
// same jobs take once the strangers have gone (both times are printed).
TEST_F(NodeRun, ChurningStrangersMakeNoJobFail) {
  ASSERT_NO_FATAL_FAILURE(MakeHosts(2));
  if (IsSkipped()) return;
  testsupport::WriteTaskFile(work_ / "tasks.tmp", {{"main",
                                                   {"copy input.tpl node:input.tpl",
                                                    "node:substitute node:input.tpl node:out.dat",
                                                    "copy node:out.dat out.$nnn"}}});
  WriteFile(work_ / "input.tpl", "job=$nnn\n");
  auto jobs = [](int from) {
    std::vector<RunJob> batch;
    for (int i = from; i < from + 20; i++) batch.push_back({std::to_string(i), {}});
    return batch;
  };
  auto strangers = std::make_unique<std::pair<Stranger, Stranger>>(std::piecewise_construct,
                                                                    std::forward_as_tuple(*nodes_, 0, Stranger::Way{}),
                                                                    std::forward_as_tuple(*nodes_, 1, Stranger::Way{}));
  DispatcherRun run(work_.path(), Nodes());
  ASSERT_TRUE(run.Await("ready n1", 90000));
  ASSERT_TRUE(run.Await("ready n2", 90000));
  long long start = ev_nowms();
  long connects = strangers->first.Connects() + strangers->second.Connects();
  ASSERT_TRUE(run.RunJobs(jobs(1), 120000));
  long long disturbed = ev_nowms() - start;
  connects = strangers->first.Connects() + strangers->second.Connects() - connects;
  strangers.reset();
  start = ev_nowms();
  ASSERT_TRUE(run.RunJobs(jobs(21), 120000));
  long long undisturbed = ev_nowms() - start;
  std::printf("20 jobs on 2 node hosts: %.1f s beside strangers making %.0f connections a second, %.1f s "
              "without them\n",
              disturbed / 1000.0, connects * 1000.0 / std::max(1LL, disturbed), undisturbed / 1000.0);

  std::set<std::string> done;
  for (const DispatcherRun::Manager& manager : run.managers()) {
    if (manager.messages.back() == "exit 0") done.insert(manager.job);
    EXPECT_NE(manager.messages.back(), "exit 1")
        << manager.job << "@" << manager.node << ": " << ::testing::PrintToString(manager.messages);
  }
  EXPECT_EQ(done.size(), 40u);
  for (int i = 1; i <= 40; i++) {
    EXPECT_EQ(ReadFile(work_ / ("out." + std::to_string(i))), "job=" + std::to_string(i) + "\n");
  }
  // A generous bound: the strangers share the machine with the run.
  EXPECT_LT(disturbed, 4 * undisturbed + 20000);
  EXPECT_EQ(WithoutTicks(run.Stop(true)), (Lines{"down n1", "down n2", "exit 0"}));
  EXPECT_EQ(run.Status(), 0);
}

// The processes on node host i whose command line is words (each ended by
// a NUL).
Lines Running(const NodeHosts& nodes, int i, const std::string& words) {
  Lines found;
  for (int pid : nodes.Processes(i)) {
    if (ReadFile("/proc/" + std::to_string(pid) + "/cmdline") == words) found.push_back(std::to_string(pid));
  }
  return found;
}

// What nodestart leaves on a node reaches every job there the same: its
// files as links that nobody may write, its directories as the job's own,
// its standard output and error not at all. A job that writes into such a
// file fails, the reason in its "stderr"; a job that copies it first,
// renames or removes its links, or adds to its own directories, changes
// nothing for the jobs after it.
TEST_F(NodeRun, JobsShareWhatNodestartLeftUnchanged) {
  ASSERT_NO_FATAL_FAILURE(MakeHosts(1));
  if (IsSkipped()) return;
  testsupport::WriteTaskFile(work_ / "tasks.tmp",
                             {{"nodestart", {"copy base.txt node:base.txt", "copy tree node:tree", "node:execute echo started"}},
                              {"main",
                               {"copy $kind.sh node:act.sh", "node:execute cat base.txt > r; ls -R tree >> r 2>&1; cat tree/leaf >> r 2>&1; true",
                                "copy node:r r.$nnn", "node:execute echo job$nnn", "copy node:stdout out.$nnn",
                                "copy node:base.txt node:mine.txt", "node:execute echo mine >> mine.txt",
                                "node:execute sh act.sh $nnn"}}});
  WriteFile(work_ / "base.txt", "base\n");
  ASSERT_EQ(mkdir((work_ / "tree").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work_ / "tree/sub").c_str(), 0755), 0);
  WriteFile(work_ / "tree/leaf", "leaf\n");
  WriteFile(work_ / "tree/sub/deep", "deep\n");
  WriteFile(work_ / "writer.sh", "echo job$1 >> base.txt\n");
  WriteFile(work_ / "copier.sh",
            "cat base.txt > mine && echo job$1 >> mine && echo job$1 > tree/sub/new && rm tree/leaf && "
            "mv base.txt moved\n");
  DispatcherRun run(work_.path(), Nodes());
  ASSERT_TRUE(run.Await("ready n1", 90000));
  ASSERT_TRUE(run.RunJobs({{"nodestart", {}, "nodestart"}}, 60000));
  ASSERT_EQ(run.managers().back().messages.back(), "exit 0");
  std::vector<RunJob> jobs;
  for (int i = 1; i <= 4; i++) jobs.push_back({std::to_string(i), {{"kind", i % 2 ? "writer" : "copier"}}});
  ASSERT_TRUE(run.RunJobs(jobs, 60000));

  Lines trees = Trees(nodes_->hosts()[0].home);
  ASSERT_EQ(trees.size(), 1u);
  const std::string managerdir = nodes_->hosts()[0].home + "/" + trees[0] + "/manager.0";
  std::set<std::string> ended;
  for (const DispatcherRun::Manager& manager : run.managers()) {
    // A job that found the node still busy with the one before is sent again.
    if (manager.job == "nodestart" || manager.messages.back() == "exit 2") continue;
    SCOPED_TRACE("job " + manager.job);
    EXPECT_TRUE(ended.insert(manager.job).second);
    EXPECT_EQ(ReadFile(work_ / ("r." + manager.job)), "base\ntree:\nleaf\nsub\n\ntree/sub:\ndeep\nleaf\n");
    EXPECT_EQ(ReadFile(work_ / ("out." + manager.job)), "job" + manager.job + "\n");
    bool writer = std::stoi(manager.job) % 2 == 1;
    EXPECT_EQ(manager.messages.back(), writer ? "exit 1" : "exit 0") << ::testing::PrintToString(manager.messages);
    // Why, in the job's "stderr" on the node.
    EXPECT_EQ(Contains(ReadFile(managerdir + "/__job." + manager.job + "__/stderr"), "Permission denied"), writer);
  }
  EXPECT_EQ(ended.size(), jobs.size());
  // The file itself as nodestart left it, read-only.
  std::string base = managerdir + "/base.txt";
  EXPECT_EQ(ReadFile(base), "base\n");
  struct stat status;
  ASSERT_EQ(stat(base.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0222, 0u);
  EXPECT_EQ(WithoutTicks(run.Stop(true)), (Lines{"down n1", "exit 0"}));
}

// What a job leaves running on its node ends with the job: background
// processes when its command ends, one that ignores SIGTERM too (5 s
// later), and the command itself when its job server is killed under it.
// A process that left the job's process group (setsid) is the user's own,
// also when it leaves as the job's last command.
TEST_F(NodeRun, WhatAJobLeavesRunningEndsWithIt) {
  ASSERT_NO_FATAL_FAILURE(MakeHosts(1));
  if (IsSkipped()) return;
  testsupport::WriteTaskFile(work_ / "tasks.tmp", {{"main", {"copy job$nnn.sh node:job.sh", "node:execute sh job.sh"}}});
  WriteFile(work_ / "job1.sh",
            "sleep 201 > /dev/null 2>&1 &\n"
            "sh -c 'trap \"\" TERM; touch ignoring; exec sleep 202' > /dev/null 2>&1 &\n"
            "setsid sh -c 'touch own; exec sleep 203' > /dev/null 2>&1 < /dev/null &\n"
            "while [ ! -e ignoring ] || [ ! -e own ]; do sleep 0.1; done\n");
  WriteFile(work_ / "job2.sh", "sleep 204\n");
  WriteFile(work_ / "job3.sh", "sleep 206 > /dev/null 2>&1 &\nsetsid sleep 207 > /dev/null 2>&1 < /dev/null &\n");
  const std::string left1("sleep\0" "201\0", 10), left2("sleep\0" "202\0", 10), own("sleep\0" "203\0", 10),
      command("sleep\0" "204\0", 10), left3("sleep\0" "206\0", 10), own3("sleep\0" "207\0", 10);
  DispatcherRun run(work_.path(), Nodes());
  ASSERT_TRUE(run.Await("ready n1", 90000));
  ASSERT_TRUE(run.RunJobs({{"1", {}}}, 60000));
  EXPECT_EQ(run.managers().back().messages.back(), "exit 0");
  long long ended = ev_nowms();
  EXPECT_TRUE(Eventually([&] { return Running(*nodes_, 0, left1).empty() && Running(*nodes_, 0, left2).empty(); }, 20))
      << "left running after the job";
  std::printf("what job 1 left ended %.1f s after it\n", (ev_nowms() - ended) / 1000.0);
  EXPECT_EQ(Running(*nodes_, 0, own).size(), 1u) << "the process that left the job's group";

  bool killed = false;
  auto killjobserver = [&] {
    const Lines& events = run.events();
    if (killed || std::find(events.begin(), events.end(), "2@n1 busy") == events.end()) return;
    // The job server is at its command once the command runs.
    Eventually([&] { return !Running(*nodes_, 0, command).empty(); });
    for (int pid : nodes_->Processes(0)) {
      if (ReadFile("/proc/" + std::to_string(pid) + "/comm") == "ovtjobserver\n") kill(pid, SIGKILL);
    }
    killed = true;
  };
  ASSERT_TRUE(run.RunJobs({{"2", {}}}, 60000, killjobserver));
  EXPECT_TRUE(killed);
  EXPECT_EQ(run.managers().back().messages.back(), "exit 1");
  EXPECT_TRUE(Eventually([&] { return Running(*nodes_, 0, command).empty(); }, 20))
      << "the command of the killed job server runs on";

  ASSERT_TRUE(run.RunJobs({{"3", {}}}, 60000));
  EXPECT_EQ(run.managers().back().messages.back(), "exit 0");
  EXPECT_TRUE(Eventually([&] { return Running(*nodes_, 0, left3).empty(); }, 20)) << "left running after the job";
  EXPECT_EQ(Running(*nodes_, 0, own3).size(), 1u) << "the process that left the job's group last";
  EXPECT_EQ(WithoutTicks(run.Stop(true)), (Lines{"down n1", "exit 0"}));
}

TEST_F(NodeRun, ANodeKilledMidJobEndsItsJobAndGoesDown) {
  ASSERT_NO_FATAL_FAILURE(MakeHosts(1));
  if (IsSkipped()) return;
  testsupport::WriteTaskFile(work_ / "tasks.tmp", {{"main", {"node:execute sleep 60", "execute touch never"}}});
  DispatcherRun run(work_.path(), Nodes());
  ASSERT_TRUE(run.Await("ready n1", 90000));
  long long killed = 0;
  auto killnode = [&] {
    const Lines& events = run.events();
    if (killed || std::find(events.begin(), events.end(), "1@n1 busy") == events.end()) return;
    // The job server is at its command once "sleep 60" runs on the node.
    const std::string command("sleep\0" "60\0", 9);
    Eventually([&] {
      for (int pid : nodes_->Processes(0)) {
        if (ReadFile("/proc/" + std::to_string(pid) + "/cmdline") == command) return true;
      }
      return false;
    });
    for (int pid : nodes_->Processes(0)) {
      if (ReadFile("/proc/" + std::to_string(pid) + "/comm") != "inetd\n") kill(pid, SIGKILL);
    }
    killed = ev_nowms();
  };
  ASSERT_TRUE(run.RunJobs({{"1", {}}}, 60000, killnode));
  ASSERT_NE(killed, 0);
  ASSERT_EQ(run.managers().size(), 1u);
  EXPECT_EQ(run.managers()[0].messages.back(), "exit 1");
  EXPECT_EQ(run.managers()[0].status, 1);
  EXPECT_TRUE(run.Await("down n1", 30000));
  EXPECT_LT(ev_nowms() - killed, 30000);
  EXPECT_FALSE(testsupport::Exists(work_ / "never"));
  EXPECT_EQ(WithoutTicks(run.Stop(true)), Lines{"exit 0"});
  EXPECT_EQ(run.Status(), 0);
  EXPECT_TRUE(Eventually([&] { return ProcessesIn(work_.path()).empty(); }));
}

}  // namespace
