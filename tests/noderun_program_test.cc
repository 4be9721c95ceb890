// Whole runs on real node hosts, the test playing the Dispatcher
// (tests/support/jobs.h): the node manager starts the node servers over
// telnet through its node starters, every job gets a job manager on a ready
// node, whose node server admits it and starts a job server. The run's
// results, one "exit" per job manager, the clean-up of the nodes, no process
// or file left behind, and no password or secret anywhere a process or file
// shows it; and a node killed in the middle of a job.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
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
using testsupport::DispatcherRun;
using testsupport::Entries;
using testsupport::FilesHolding;
using testsupport::NodeHosts;
using testsupport::ProcessesHolding;
using testsupport::ReadFile;
using testsupport::RunJob;
using testsupport::RunNode;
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

// Another user of the node hosts, who holds 64 connections open to every
// node server there from the moment its port is listening, sends nothing on
// them, and opens a new one (one at a time) for each that the server closes.
// It runs as a process of its own until the object goes.
class Stranger {
 public:
  explicit Stranger(const NodeHosts& nodes) {
    // The listening sockets of each node host, seen through a process there.
    std::vector<int> tables;
    for (std::size_t i = 0; i < nodes.hosts().size(); i++) {
      std::vector<int> pids = nodes.Processes(static_cast<int>(i));
      tables.push_back(pids.empty() ? -1 : open(("/proc/" + std::to_string(pids[0]) + "/net/tcp").c_str(), O_RDONLY));
    }
    pid_ = fork();
    if (pid_ != 0) {
      for (int fd : tables) close(fd);
      return;
    }
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // after the change of user, which clears it
    std::map<std::pair<std::uint32_t, int>, std::vector<int>> held;
    for (;;) {
      for (int table : tables) {
        for (const auto& listening : Listening(table)) {
          // All 64 at once when the port first shows; later those the server
          // closed go, and one new connection takes a place.
          bool fresh = held.count(listening) == 0;
          std::vector<int>& fds = held[listening];
          fds.erase(std::remove_if(fds.begin(), fds.end(), [](int fd) { return Closed(fd) && close(fd) == 0; }),
                    fds.end());
          while (fds.size() < 64) {
            int fd = net_connecttries(listening.first, listening.second, 1);
            if (fd < 0) break;
            fds.push_back(fd);
            if (!fresh) break;
          }
        }
      }
      usleep(50000);
    }
  }
  ~Stranger() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Stranger(const Stranger&) = delete;
  Stranger& operator=(const Stranger&) = delete;

 private:
  // The addresses and ports listening in /proc/net/tcp's text other than
  // the telnet service's.
  static std::vector<std::pair<std::uint32_t, int>> Listening(int table) {
    std::string text;
    char chunk[4096];
    long got;
    for (off_t at = 0; (got = pread(table, chunk, sizeof chunk, at)) > 0; at += got) text.append(chunk, static_cast<std::size_t>(got));
    std::vector<std::pair<std::uint32_t, int>> found;
    for (const std::string& line : testsupport::Lines(text)) {
      unsigned address = 0, port = 0, state = 0;
      if (std::sscanf(line.c_str(), " %*d: %x:%x %*x:%*x %x", &address, &port, &state) == 3 && state == 0x0A &&
          port != 23 && address != 0) {
        found.push_back({ntohl(address), static_cast<int>(port)});
      }
    }
    return found;
  }
  // Whether the server has closed the connection.
  static bool Closed(int fd) {
    char byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }

  pid_t pid_ = -1;
};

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

// Strangers who hold connections open to the node servers, from their
// start on, keep neither the startup connections nor the run's own out:
// every node starts and every job is done.
TEST_F(NodeRun, StrangersHoldingConnectionsMakeNoJobFail) {
  ASSERT_NO_FATAL_FAILURE(MakeHosts(2));
  if (IsSkipped()) return;
  testsupport::WriteTaskFile(work_ / "tasks.tmp", {{"main",
                                                   {"copy input.tpl node:input.tpl",
                                                    "node:substitute node:input.tpl node:out.dat",
                                                    "copy node:out.dat out.$nnn"}}});
  WriteFile(work_ / "input.tpl", "job=$nnn\n");
  std::vector<RunJob> jobs;
  for (int i = 1; i <= 20; i++) jobs.push_back({std::to_string(i), {}});

  Stranger stranger(*nodes_);
  DispatcherRun run(work_.path(), Nodes());
  ASSERT_TRUE(run.Await("ready n1", 90000));
  ASSERT_TRUE(run.Await("ready n2", 90000));
  ASSERT_TRUE(run.RunJobs(jobs, 240000));
  std::set<std::string> done;
  for (const DispatcherRun::Manager& manager : run.managers()) {
    if (manager.messages.back() == "exit 0") done.insert(manager.job);
    EXPECT_NE(manager.messages.back(), "exit 1")
        << manager.job << "@" << manager.node << ": " << ::testing::PrintToString(manager.messages);
  }
  EXPECT_EQ(done.size(), jobs.size());
  for (const RunJob& job : jobs) EXPECT_EQ(ReadFile(work_ / ("out." + job.id)), "job=" + job.id + "\n");
  EXPECT_EQ(WithoutTicks(run.Stop(true)), (Lines{"down n1", "down n2", "exit 0"}));
  EXPECT_EQ(run.Status(), 0);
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
