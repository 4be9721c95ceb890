// The node server on a real node host, started over a telnet login, with a
// stand-in job server: the startup key, manager and task requests, one job at
// a time, the tick and the idle end by the clock, the end by "exit" or
// "cleanup", and clients that misbehave or flood it.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/auth.h"
#include "common/evloop.h"
#include "common/fs.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/pmap.h"
#include "daemons/nodestart.h"
#include "daemons/telnet.h"
#include "tests/support/background.h"
#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::NodeHosts;

// The next message within ms: its text, "<closed>" or "<none>".
std::string Next(int fd, int ms = 10000) {
  char text[1024];
  int length = msg_recvtimed(fd, text, sizeof text, ev_nowms() + ms);
  if (length == MSG_CLOSED) return "<closed>";
  return length > 0 ? text : "<none>";
}

// The ids of the node server processes on node host i.
std::vector<int> NodeServers(const NodeHosts& nodes, int i) {
  std::vector<int> servers;
  for (int pid : nodes.Processes(i)) {
    if (testsupport::ReadFile("/proc/" + std::to_string(pid) + "/comm") == "ovtnodeserver\n") {
      servers.push_back(pid);
    }
  }
  return servers;
}

class NodeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nodes_ = std::make_unique<NodeHosts>(1, std::vector<std::string>{OVTNODESERVER, JOBSERVER_STANDIN});
    if (!nodes_->skipReason().empty()) GTEST_SKIP() << nodes_->skipReason();
    ASSERT_TRUE(nodes_->ready()) << nodes_->error();
    ASSERT_TRUE(nodes_->ResolveHere()) << nodes_->error();
    ASSERT_EQ(auth_newsecret(), 0);
    port_ = Start();
    ASSERT_GT(port_, 0);
  }

  int Start() {
    return node_start(host().c_str(), NodeHosts::user(), nodes_->password().c_str(), 0);
  }
  const std::string& host() const { return nodes_->hosts()[0].name; }
  const std::string& home() const { return nodes_->hosts()[0].home; }

  // A connection to the node server that proved itself in role.
  int Connect(const char* role, int port = 0) {
    int fd = node_connect(host().c_str(), 0, port ? port : port_);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
      EXPECT_EQ(auth_client(fd, role, 5000), 0) << auth_lasterror();
    }
    return fd;
  }

  // A manager connection that got its identifier.
  int Manager() {
    int fd = Connect("manager");
    EXPECT_GT(msg_send(fd, "manager"), 0);
    EXPECT_EQ(Next(fd).rfind("identifier ", 0), 0u);
    return fd;
  }

  // The main directories of the node servers on the host.
  std::vector<std::string> MainDirectories() {
    std::vector<std::string> found;
    for (const std::string& name : testsupport::Entries(home())) {
      if (name.rfind(".ovtnode.", 0) == 0) found.push_back(home() + "/" + name);
    }
    return found;
  }

  void TearDown() override {
    for (int login : logins_) EndLogin(login);
  }

  // Starts another node server over a telnet login, as the node starter
  // does, and leaves its startup to the test: its port and startup key. The
  // login stays until the test ends, or, given login, until the test ends it
  // (EndLogin): a server whose login ends before its startup ends too.
  void StartByHand(int* port, std::string* key, int* login = nullptr) {
    int session = tnlogin(host().c_str(), NodeHosts::user(), nodes_->password().c_str());
    ASSERT_GE(session, 0);
    (login ? *login : logins_.emplace_back()) = session;
    ASSERT_EQ(tnsendline(session, NODE_STARTLINE), 0);
    std::string output;
    char chunk[256];
    long long deadline = ev_nowms() + 20000;
    while (!node_scanstartup(output, port, key) && ev_nowms() < deadline) {
      pollfd wait{session, POLLIN, 0};
      if (::poll(&wait, 1, 1000) != 1) continue;
      long got = read(session, chunk, sizeof chunk);
      if (got <= 0) break;
      output.append(chunk, static_cast<std::size_t>(got));
    }
    ASSERT_GT(*port, 0);
    ASSERT_EQ(key->size(), static_cast<std::size_t>(NODE_KEYHEX));
  }

  // Starts another node server by hand and gives it its startup: its
  // process id and its port.
  void Another(int* pid, int* port) {
    std::vector<int> others = NodeServers(*nodes_, 0);
    std::string key;
    ASSERT_NO_FATAL_FAILURE(StartByHand(port, &key));
    ASSERT_EQ(node_startup(Address(), *port, key), 0);
    std::vector<int> servers = NodeServers(*nodes_, 0);
    for (int other : others) servers.erase(std::remove(servers.begin(), servers.end(), other), servers.end());
    ASSERT_EQ(servers.size(), 1u);
    *pid = servers[0];
  }

  // The node host's address (host byte order).
  std::uint32_t Address() const { return static_cast<std::uint32_t>(net_hostaddrh(host().c_str())); }

  // Whether the node server pid has ended within seconds.
  bool Gone(int pid, int seconds) const {
    for (long long end = ev_nowms() + seconds * 1000LL; ev_nowms() < end; usleep(100000)) {
      std::vector<int> now = NodeServers(*nodes_, 0);
      if (std::find(now.begin(), now.end(), pid) == now.end()) return true;
    }
    return false;
  }

  static void EndLogin(int login) {
    tnlogout(login);
    close(login);
  }

  std::unique_ptr<NodeHosts> nodes_;
  int port_ = 0;
  std::vector<int> logins_;
};

TEST_F(NodeServerTest, ManagersGetIdentifiersDirectoriesAndTheQuietTick) {
  int first = Connect("manager");
  ASSERT_GT(msg_send(first, "manager"), 0);
  EXPECT_EQ(Next(first), "identifier 0");
  EXPECT_EQ(Next(first), "ready");
  int second = Connect("manager");
  ASSERT_GT(msg_send(second, "manager"), 0);
  EXPECT_EQ(Next(second), "identifier 1");
  EXPECT_EQ(Next(second), "ready");
  ASSERT_EQ(MainDirectories().size(), 1u);
  std::string main = MainDirectories()[0];
  EXPECT_TRUE(testsupport::Exists(main + "/manager.0"));
  EXPECT_TRUE(testsupport::Exists(main + "/manager.1"));
  // Three quiet seconds without a job: "ready" on every manager connection.
  EXPECT_EQ(Next(first, 6000), "ready");
  EXPECT_EQ(Next(second, 1000), "ready");
  // A poll answers with the host's description, the connection stays.
  int poll = Connect("poll");
  ASSERT_GT(msg_send(poll, "poll"), 0);
  EXPECT_NE(Next(poll).find(host()), std::string::npos);
  ASSERT_GT(msg_send(poll, "poll"), 0);
  EXPECT_NE(Next(poll).find("Linux"), std::string::npos);
  for (int fd : {first, second, poll}) close(fd);
}

TEST_F(NodeServerTest, AdmitsOneJobAtATimeInItsDirectory) {
  int manager = Connect("manager");
  ASSERT_GT(msg_send(manager, "manager"), 0);
  ASSERT_EQ(Next(manager), "identifier 0");
  ASSERT_EQ(Next(manager), "ready");
  std::string managerdir = MainDirectories().at(0) + "/manager.0";
  struct stat owner;
  ASSERT_EQ(stat(home().c_str(), &owner), 0);
  testsupport::WriteFile(managerdir + "/input", "data\n");
  ASSERT_EQ(chown((managerdir + "/input").c_str(), owner.st_uid, owner.st_gid), 0);

  int job = Connect("task");
  ASSERT_GT(msg_send(job, "task 0 user 5"), 0);
  EXPECT_EQ(Next(job), "full");
  EXPECT_EQ(Next(manager), "busy");
  // While it runs, every other request is refused and closed.
  for (const char* request : {"task 0 user 6", "task 0 server"}) {
    int refused = Connect("task");
    ASSERT_GT(msg_send(refused, request), 0);
    EXPECT_EQ(Next(refused), "busy") << request;
    EXPECT_EQ(Next(refused), "<closed>") << request;
    close(refused);
  }
  ASSERT_GT(msg_send(job, "pwd"), 0);
  EXPECT_EQ(Next(job), managerdir + "/__job.5__");
  EXPECT_EQ(testsupport::ReadFile(managerdir + "/__job.5__/input"), "data\n");
  ASSERT_GT(msg_send(job, "detach 0"), 0);
  close(job);
  EXPECT_EQ(Next(manager), "ready");

  // Identifiers that would leave the tree or do not fit are refused.
  for (const std::string& request : std::vector<std::string>{"task 0/.. user 1", "task 0 user ..", "task .. server",
                                    "task 0 user " + std::string(56, 'x'), "task", "task 0 user"}) {
    int refused = Connect("task");
    ASSERT_GT(msg_send(refused, request.c_str()), 0);
    EXPECT_EQ(Next(refused), "busy") << request;
    close(refused);
  }
  // A node script runs in the manager directory; an unknown manager
  // directory closes the connection without a reply.
  int script = Connect("task");
  ASSERT_GT(msg_send(script, "task 0 server"), 0);
  EXPECT_EQ(Next(script), "full");
  ASSERT_GT(msg_send(script, "pwd"), 0);
  EXPECT_EQ(Next(script), managerdir);
  ASSERT_GT(msg_send(script, "detach 0"), 0);
  close(script);
  EXPECT_EQ(Next(manager), "busy");
  EXPECT_EQ(Next(manager), "ready");
  int unknown = Connect("task");
  ASSERT_GT(msg_send(unknown, "task 7 user 1"), 0);
  EXPECT_EQ(Next(unknown), "<closed>");
  close(unknown);
  close(manager);
}

// Each job's directory holds links to the files that the manager directory
// holds when the job is admitted, however they changed since the job before,
// the directory itself made anew among them; the job directories themselves
// are never linked.
TEST_F(NodeServerTest, EachJobLinksTheManagerFilesOfItsTime) {
  int manager = Manager();
  ASSERT_EQ(Next(manager), "ready");
  const std::string managerdir = MainDirectories().at(0) + "/manager.0";
  struct stat owner;
  ASSERT_EQ(stat(home().c_str(), &owner), 0);
  auto place = [&](const std::string& name) {
    testsupport::WriteFile(managerdir + "/" + name, name + "\n");
    ASSERT_EQ(chown((managerdir + "/" + name).c_str(), owner.st_uid, owner.st_gid), 0);
  };
  // The entries of the job's directory while it runs.
  auto run = [&](const char* id) {
    int job = Connect("task");
    EXPECT_GT(msg_send(job, (std::string("task 0 user ") + id).c_str()), 0);
    EXPECT_EQ(Next(job), "full");
    EXPECT_EQ(Next(manager), "busy");
    std::vector<std::string> entries = testsupport::Entries(managerdir + "/__job." + id + "__");
    std::sort(entries.begin(), entries.end());
    EXPECT_GT(msg_send(job, "detach 0"), 0);
    close(job);
    EXPECT_EQ(Next(manager), "ready");
    return entries;
  };
  place("kept");
  place("removed");
  EXPECT_EQ(run("1"), (std::vector<std::string>{"kept", "removed"}));
  ASSERT_EQ(unlink((managerdir + "/removed").c_str()), 0);
  ASSERT_EQ(rename((managerdir + "/kept").c_str(), (managerdir + "/renamed").c_str()), 0);
  place("added");
  EXPECT_EQ(run("2"), (std::vector<std::string>{"added", "renamed"}));
  EXPECT_EQ(testsupport::ReadFile(managerdir + "/__job.2__/renamed"), "kept\n");
  // The manager directory removed and made anew while something still holds
  // the old one (as a command left running in a job directory would).
  int held = open(managerdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(fs_removetree(managerdir.c_str()), 0);
  ASSERT_EQ(mkdir(managerdir.c_str(), 0700), 0);
  ASSERT_EQ(chown(managerdir.c_str(), owner.st_uid, owner.st_gid), 0);
  place("anew");
  EXPECT_EQ(run("3"), std::vector<std::string>{"anew"});
  close(held);

  // An input that cannot be linked (a directory nobody may read): the job
  // is refused with what and why, and no job server starts.
  const std::string locked = managerdir + "/locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0), 0);
  ASSERT_EQ(chown(locked.c_str(), owner.st_uid, owner.st_gid), 0);
  int job = Connect("task");
  ASSERT_GT(msg_send(job, "task 0 user 4"), 0);
  EXPECT_EQ(Next(job), "error the job's inputs cannot be linked into its directory: \"locked\": " +
                           std::string(strerror(EACCES)));
  EXPECT_EQ(Next(job), "<closed>");
  close(job);
  EXPECT_EQ(Next(manager, 4000), "ready") << "a quiet tick, no busy";
  close(manager);
}

TEST_F(NodeServerTest, KeepsServingWhateverOneClientDoes) {
  int manager = Manager();  // without one, the server would end
  long address = net_hostaddrh(host().c_str());
  auto raw = [&] { return net_connecttries(static_cast<std::uint32_t>(address), port_, 1); };
  // Half a frame, a connection that never proves, a stranger's hello
  // without a proof, a reset before the accept, and "exit" without a proof:
  // each connection gets the challenge; those that answer otherwise than
  // with the proof are closed at once, without a word more.
  int half = raw();
  ASSERT_EQ(net_writeall(half, "\0\0\0\x64hello", 9), 9);
  int silent = raw();
  int reset = raw();
  linger abort{1, 0};
  setsockopt(reset, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(reset);
  for (const char* first : {"hello manager 00000000000000000000000000000000", "hello task 00", "exit"}) {
    int fd = raw();
    ASSERT_GT(msg_send(fd, first), 0);
    EXPECT_EQ(Next(fd).rfind("challenge ", 0), 0u) << first;
    EXPECT_EQ(Next(fd, 2000), "<closed>") << first;
    close(fd);
  }

  // Seventy silent connections are held beside them, and a client of the
  // run is served meanwhile.
  std::vector<int> many;
  for (int i = 0; i < 70; i++) many.push_back(raw());
  int poll = Connect("poll");
  ASSERT_GT(msg_send(poll, "poll"), 0);
  EXPECT_NE(Next(poll).find("Linux"), std::string::npos);
  for (int fd : many) {
    pollfd wait{fd, POLLRDHUP, 0};
    EXPECT_EQ(::poll(&wait, 1, 0), 0) << "a silent connection was closed before its time";
  }
  for (int fd : many) close(fd);

  // Clients that proved themselves take at most 64 slots: the next one is
  // closed before the server's proof, as one cut short, until one leaves.
  std::vector<int> clients{poll};
  while (clients.size() < 63) clients.push_back(Connect("poll"));  // and the manager
  int refused = raw();
  EXPECT_EQ(auth_client(refused, "poll", 5000), AUTH_CLOSED);
  close(refused);
  close(clients.back());
  clients.pop_back();
  std::string answer;
  for (int attempt = 0; attempt < 20 && answer.find("Linux") == std::string::npos; attempt++) {
    usleep(100000);
    int fd = raw();
    if (fd >= 0 && auth_client(fd, "poll", 5000) == 0 && msg_send(fd, "poll") > 0) answer = Next(fd);
    if (fd >= 0) close(fd);
  }
  EXPECT_NE(answer.find("Linux"), std::string::npos);
  for (int fd : clients) close(fd);

  // The silent one and the half frame are given up after the proof's time.
  EXPECT_EQ(Next(silent, 10000).rfind("challenge ", 0), 0u);
  EXPECT_EQ(Next(silent, 10000), "<closed>");
  close(silent);
  EXPECT_EQ(Next(half, 10000).rfind("challenge ", 0), 0u);
  EXPECT_EQ(Next(half, 10000), "<closed>");
  close(half);
  close(manager);
}

TEST_F(NodeServerTest, StartupNeedsTheKeyAndExitOrCleanupEndTheServer) {
  // A second server started by hand: a connection without its key is
  // closed, the one with it gets the description.
  int held = Manager();  // without one, the first server would end
  int port = 0;
  std::string key;
  ASSERT_NO_FATAL_FAILURE(StartByHand(&port, &key));
  long address = net_hostaddrh(host().c_str());
  int wrong = net_connecttries(static_cast<std::uint32_t>(address), port, 1);
  ASSERT_GT(msg_send(wrong, ("startup " + std::string(NODE_KEYHEX, '0')).c_str()), 0);
  EXPECT_EQ(Next(wrong), "<closed>");
  close(wrong);
  ASSERT_EQ(node_startup(static_cast<std::uint32_t>(address), port, key), 0);
  int second = Connect("manager", port);
  ASSERT_GT(msg_send(second, "manager"), 0);
  ASSERT_EQ(NodeServers(*nodes_, 0).size(), 2u);
  ASSERT_EQ(MainDirectories().size(), 2u);

  // "exit" from a connection that is no manager connection changes nothing.
  int poll = Connect("poll");
  ASSERT_GT(msg_send(poll, "exit"), 0);
  ASSERT_GT(msg_send(poll, "poll"), 0);
  EXPECT_NE(Next(poll), "<none>");
  close(poll);

  // "exit" keeps the tree, "cleanup" removes it; both end the server.
  struct Case {
    int port;
    const char* request;
    std::size_t treesleft;
  } cases[] = {{port_, "exit", 2}, {port, "cleanup", 1}};
  for (const Case& c : cases) {
    int manager = Connect("manager", c.port);
    ASSERT_GT(msg_send(manager, "manager"), 0);
    EXPECT_NE(Next(manager), "<none>");
    EXPECT_EQ(Next(manager), "ready");
    ASSERT_GT(msg_send(manager, c.request), 0);
    EXPECT_EQ(Next(manager), "<closed>") << c.request;
    close(manager);
    for (int wait = 0; wait < 50 && MainDirectories().size() != c.treesleft; wait++) usleep(100000);
    EXPECT_EQ(MainDirectories().size(), c.treesleft) << c.request;
  }
  for (int wait = 0; wait < 50 && !NodeServers(*nodes_, 0).empty(); wait++) usleep(100000);
  EXPECT_TRUE(NodeServers(*nodes_, 0).empty());
  close(held);
  close(second);
}

// The "ready" tick comes every 3 s, and a server without a manager
// connection ends once neither a client that proved itself nor a job server
// has been there for its idle limit (6 s here, from ".ovconfig"), removing
// its tree, however often strangers connect: here every 2 s.
TEST_F(NodeServerTest, TickAndIdleEndFollowTheClockWhateverStrangersDo) {
  testsupport::WriteFile(home() + "/.ovconfig",
                         "ovtnodeserver idle limit 6\novtnodeserver log file " + home() + "/sv.log\n");
  int ticking = 0;
  int port = 0;
  ASSERT_NO_FATAL_FAILURE(Another(&ticking, &port));
  // Waits about ms, a stranger's connection opened and closed every 2 s
  // meanwhile; the messages that came on fd (-1: none watched).
  auto poked = [&](int fd, int ms) {
    std::vector<std::string> messages;
    for (long long end = ev_nowms() + ms; ev_nowms() < end;) {
      close(net_connecttries(Address(), port, 1));
      long long next = std::min(end, ev_nowms() + 2000);
      while (ev_nowms() < next) {
        if (fd < 0) {
          usleep(static_cast<useconds_t>(next - ev_nowms()) * 1000);
          continue;
        }
        std::string message = Next(fd, static_cast<int>(next - ev_nowms()));
        if (message != "<none>") messages.push_back(message);
      }
    }
    return messages;
  };
  int manager = Connect("manager", port);
  ASSERT_GT(msg_send(manager, "manager"), 0);
  ASSERT_EQ(Next(manager), "identifier 0");
  ASSERT_EQ(Next(manager), "ready");
  std::vector<std::string> ticks = poked(manager, 7000);
  EXPECT_GE(ticks.size(), 2u) << "ticks in 7 s";
  EXPECT_EQ(std::count(ticks.begin(), ticks.end(), "ready"), static_cast<long>(ticks.size()));
  ASSERT_GT(msg_send(manager, "cleanup"), 0);
  close(manager);

  // Another that a poll client visits, then only strangers: the idle limit
  // ends it, before it would end for want of a manager connection.
  int idle = 0;
  ASSERT_NO_FATAL_FAILURE(Another(&idle, &port));
  const std::string tree = home() + "/.ovtnode." + std::to_string(idle);
  ASSERT_TRUE(testsupport::Exists(tree));
  int poll = Connect("poll", port);
  ASSERT_GT(msg_send(poll, "poll"), 0);
  EXPECT_NE(Next(poll), "<none>");
  close(poll);
  for (long long end = ev_nowms() + 20000; testsupport::Exists(tree) && ev_nowms() < end;) poked(-1, 1000);
  EXPECT_FALSE(testsupport::Exists(tree)) << "the idle server kept its tree";
  EXPECT_TRUE(Gone(idle, 5)) << "the idle server still runs";
  std::string log = testsupport::ReadFile(home() + "/sv.log." + std::to_string(idle));
  EXPECT_TRUE(testsupport::Contains(log, "exited - idle for more than 6s")) << log;
}

// A node server ends, with what it runs and its tree, once its run is
// over for it: the login that started it ended before its startup came (the
// start was given up), no manager connection came after the startup (the
// node manager gave it up or has gone), or its manager connection ended
// without "exit" or "cleanup" (the node manager has gone), also while a job
// runs.
TEST_F(NodeServerTest, EndsWhenItsRunIsOver) {
  testsupport::WriteFile(home() + "/.ovconfig", "ovtnodeserver log file " + home() + "/sv.log\n");
  struct Case {
    const char* how;
    const char* logged;  // the log's last line but the end's own
  } cases[] = {{"login ended before the startup", ""},
               {"no manager connection came", "exited - no manager connection within 10s"},
               {"the manager connection ended", "ended without \"exit\" or \"cleanup\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    int server = 0;
    int port = 0;
    if (std::string(c.how).rfind("login", 0) == 0) {
      std::vector<int> others = NodeServers(*nodes_, 0);
      int login = -1;
      std::string key;
      ASSERT_NO_FATAL_FAILURE(StartByHand(&port, &key, &login));
      std::vector<int> servers = NodeServers(*nodes_, 0);
      for (int other : others) servers.erase(std::remove(servers.begin(), servers.end(), other), servers.end());
      ASSERT_EQ(servers.size(), 1u);
      server = servers[0];
      EndLogin(login);
    } else {
      ASSERT_NO_FATAL_FAILURE(Another(&server, &port));
    }
    int manager = -1;
    int job = -1;
    if (std::string(c.how).rfind("the manager", 0) == 0) {
      manager = Connect("manager", port);
      ASSERT_GT(msg_send(manager, "manager"), 0);
      ASSERT_EQ(Next(manager), "identifier 0");
      job = Connect("task", port);
      ASSERT_GT(msg_send(job, "task 0 user 1"), 0);
      ASSERT_EQ(Next(job), "full");
      ASSERT_TRUE(nodes_->AwaitRuns(0, "ovtjobserver"));
      close(manager);
    }
    EXPECT_TRUE(Gone(server, 15));
    EXPECT_FALSE(testsupport::Exists(home() + "/.ovtnode." + std::to_string(server)));
    if (job >= 0) {
      EXPECT_EQ(Next(job), "<closed>");
      close(job);
      for (int wait = 0; wait < 50 && nodes_->Runs(0, "ovtjobserver"); wait++) usleep(100000);
      EXPECT_FALSE(nodes_->Runs(0, "ovtjobserver"));
    }
    std::string log = testsupport::ReadFile(home() + "/sv.log." + std::to_string(server));
    EXPECT_TRUE(testsupport::Contains(log, c.logged)) << log;
  }
}

// Connections that strangers open and hold, sending nothing, never keep
// out the startup connection or the run's own clients, and hear nothing
// but the challenge: each is closed, without a word, once it has not
// proved itself within five seconds (or at the startup, when it came
// before).
TEST_F(NodeServerTest, StrangersHoldingConnectionsKeepNobodyOut) {
  int port = 0;
  std::string key;
  ASSERT_NO_FATAL_FAILURE(StartByHand(&port, &key));
  long address = net_hostaddrh(host().c_str());
  std::vector<int> strangers;
  auto hold = [&](int count) {
    for (int i = 0; i < count; i++) strangers.push_back(net_connecttries(static_cast<std::uint32_t>(address), port, 1));
  };
  hold(64);
  ASSERT_EQ(node_startup(static_cast<std::uint32_t>(address), port, key), 0);

  hold(64);
  int manager = Connect("manager", port);
  ASSERT_GT(msg_send(manager, "manager"), 0);
  EXPECT_EQ(Next(manager), "identifier 0");
  EXPECT_EQ(Next(manager), "ready");
  hold(64);
  int job = Connect("task", port);
  ASSERT_GT(msg_send(job, "task 0 user 1"), 0);
  EXPECT_EQ(Next(job), "full");
  ASSERT_GT(msg_send(job, "detach 0"), 0);
  close(job);

  long long deadline = ev_nowms() + 8000;
  for (std::size_t i = 0; i < strangers.size(); i++) {
    ASSERT_GE(strangers[i], 0);
    int left = static_cast<int>(std::max(0LL, deadline - ev_nowms()));
    std::string first = Next(strangers[i], left);
    if (i >= 64) {
      EXPECT_EQ(first.rfind("challenge ", 0), 0u) << first;
      first = Next(strangers[i], static_cast<int>(std::max(0LL, deadline - ev_nowms())));
    }
    EXPECT_EQ(first, "<closed>") << i;
    close(strangers[i]);
  }
  ASSERT_GT(msg_send(manager, "cleanup"), 0);
  close(manager);
}

// Clients of the run that are slow to answer their challenge (a busy host)
// get through beside strangers connecting as fast as the server lets them:
// from thousands of addresses on the node host, each with a plausible hello
// and no proof; from thousands of addresses, holding more connections than
// the server keeps for those yet to prove themselves, sending nothing; and
// from the client's own address, with a hello. (A client still silent when
// the oldest must make way can be put out, as a stranger is: it tries
// again, as a job manager does.)
TEST_F(NodeServerTest, SlowClientsProveThemselvesBesideStrangersFromManyAddresses) {
  long address = net_hostaddrh(host().c_str());
  using Way = testsupport::Stranger::Way;
  struct Case {
    const char* name;
    Way way;
  } cases[] = {
      {"hellos from 4096 addresses", Way{.held = 64, .addresses = 4096, .hello = true}},
      {"12000 silent connections from 4096 addresses", Way{.held = 12000, .addresses = 4096}},
      {"hellos from the client's address", Way{.held = 64, .onHost = false, .hello = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::Stranger stranger(*nodes_, 0, c.way);
    long long deadline = ev_nowms() + 10000;
    while (stranger.Connects() < 2000 && ev_nowms() < deadline) usleep(10000);
    long before = stranger.Connects();
    ASSERT_GE(before, 2000) << "the stranger did not get going";
    int served = 0;
    int tries = 0;
    for (int client = 0; client < 5; client++) {
      for (int attempt = 0; attempt < 3; attempt++) {
        tries++;
        int fd = net_connecttries(static_cast<std::uint32_t>(address), port_, 1);
        ASSERT_GE(fd, 0);
        AuthClient* proving = auth_clientbegin("poll");
        ASSERT_NE(proving, nullptr);
        char challenge[AUTH_MAXFRAME];
        int length = msg_recvtimed(fd, challenge, sizeof challenge, ev_nowms() + 5000);
        usleep(100000);
        std::string hello;
        bool answered = length > 0 &&
                        auth_clientstep(proving, challenge, static_cast<std::size_t>(length), &hello) == AUTH_MORE &&
                        msg_send(fd, hello.c_str()) > 0;
        char proof[AUTH_MAXFRAME];
        length = answered ? msg_recvtimed(fd, proof, sizeof proof, ev_nowms() + 5000) : -1;
        std::string unused;
        bool proved = length > 0 && auth_clientstep(proving, proof, static_cast<std::size_t>(length), &unused) == AUTH_DONE;
        auth_clientend(proving);
        EXPECT_TRUE(!proved || (msg_send(fd, "poll") > 0 && Next(fd).find("Linux") != std::string::npos))
            << "a client that proved itself was not served";
        close(fd);
        if (proved) {
          served++;
          break;
        }
      }
    }
    EXPECT_EQ(served, 5);
    std::printf("%d tries; %ld connections of the stranger meanwhile\n", tries, stranger.Connects() - before);
  }
}

// The soft limit of open files of a process.
long OpenFilesLimit(int pid) {
  for (const std::string& line : testsupport::Lines(testsupport::ReadFile("/proc/" + std::to_string(pid) + "/limits"))) {
    if (line.rfind("Max open files", 0) == 0) return std::atol(line.c_str() + 14);
  }
  return -1;
}

// While a job server runs, the tick says "busy" on every manager
// connection, so that a manager hears from a server that still answers. A
// job server that stopped answering is ended once its job manager has gone,
// and the node is ready again. The job server gets the limit of open files
// the server was started with, not the one the server raised for the
// connections of strangers.
TEST_F(NodeServerTest, WhileAJobRunsTheTickSaysBusyAndAStoppedJobServerIsEnded) {
  std::string profile = testsupport::ReadFile(home() + "/.profile");
  testsupport::WriteFile(home() + "/.profile", profile + "ulimit -S -n 1024\n");
  int server = 0;
  int port = 0;
  ASSERT_NO_FATAL_FAILURE(Another(&server, &port));

  int manager = Connect("manager", port);
  ASSERT_GT(msg_send(manager, "manager"), 0);
  ASSERT_EQ(Next(manager), "identifier 0");
  ASSERT_EQ(Next(manager), "ready");
  int job = Connect("task", port);
  ASSERT_GT(msg_send(job, "task 0 user 5"), 0);
  ASSERT_EQ(Next(job), "full");
  EXPECT_EQ(Next(manager), "busy");
  EXPECT_EQ(Next(manager, 6000), "busy");
  EXPECT_EQ(Next(manager, 6000), "busy");

  ASSERT_TRUE(nodes_->AwaitRuns(0, "ovtjobserver"));
  int jobserver = -1;
  for (int pid : nodes_->Processes(0)) {
    if (testsupport::ReadFile("/proc/" + std::to_string(pid) + "/comm") == "ovtjobserver\n") jobserver = pid;
  }
  ASSERT_GT(jobserver, 0);
  EXPECT_GT(OpenFilesLimit(server), 1024);
  EXPECT_EQ(OpenFilesLimit(jobserver), 1024);

  ASSERT_EQ(kill(jobserver, SIGSTOP), 0);
  close(job);
  std::string said;
  for (long long end = ev_nowms() + 25000; said != "ready" && ev_nowms() < end;) said = Next(manager, 1000);
  EXPECT_EQ(said, "ready") << "the stopped job server still holds the node";
  EXPECT_FALSE(nodes_->Runs(0, "ovtjobserver"));
  ASSERT_GT(msg_send(manager, "cleanup"), 0);
  close(manager);
}

// The node server's open sockets: its listening socket and its clients'
// connections.
int Sockets(int pid) {
  int sockets = 0;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : testsupport::Entries(fds)) {
    char target[64] = {};
    if (readlink((fds + "/" + fd).c_str(), target, sizeof target - 1) > 0 &&
        std::string(target).rfind("socket:", 0) == 0) {
      sockets++;
    }
  }
  return sockets;
}

// A manager connection whose host fell silent (its link cut: no reset ever
// comes) is noticed within a minute, although the server's "ready" ticks
// keep it busy and a poll connection from there is quiet: the run is over
// for the server then, and it ends with its tree.
TEST_F(NodeServerTest, EndsWhenItsManagersHostFellSilent) {
  int manager = Manager();
  int poll = Connect("poll");
  ASSERT_GT(msg_send(poll, "poll"), 0);
  ASSERT_NE(Next(poll), "<none>");
  std::vector<int> servers = NodeServers(*nodes_, 0);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(Sockets(servers[0]), 3);
  ASSERT_TRUE(nodes_->CutLink(0));
  EXPECT_TRUE(Gone(servers[0], 75)) << "the connections of the silent host are still open";
  EXPECT_TRUE(MainDirectories().empty());
  close(manager);
  close(poll);
}

// SIGTERM ends the server as "cleanup" does: the job server it runs is
// ended with it, and its tree goes.
TEST_F(NodeServerTest, SignalEndsItsJobServerAndRemovesItsTree) {
  int manager = Manager();
  int job = Connect("task");
  ASSERT_GT(msg_send(job, "task 0 user 5"), 0);
  ASSERT_EQ(Next(job), "full");
  ASSERT_TRUE(nodes_->AwaitRuns(0, "ovtjobserver"));
  ASSERT_EQ(MainDirectories().size(), 1u);
  for (int server : NodeServers(*nodes_, 0)) kill(server, SIGTERM);
  EXPECT_TRUE(nodes_->AwaitIdle(0)) << "a node server or job server is left";
  EXPECT_TRUE(MainDirectories().empty());
  close(job);
  close(manager);
}

// SIGTERM ends a node server at once wherever it waits: before its startup
// connection came (a wait of 60 s) and while it serves (its tick comes every
// 3 s). The server runs here, on this host, as a real process.
TEST(NodeServerStop, ASignalEndsItAtOnceWhereverItWaits) {
  testsupport::TempDir dir;
  dir.Chdir();
  ASSERT_EQ(auth_newsecret(), 0);
  for (bool serving : {false, true}) {
    SCOPED_TRACE(serving ? "serving" : "before its startup");
    testsupport::Background server(OVTNODESERVER, {"ovtnodeserver"});
    int port = 0;
    std::string key;
    long long deadline = ev_nowms() + 10000;
    while (!node_scanstartup(server.Result().out, &port, &key) && ev_nowms() < deadline) usleep(10000);
    ASSERT_GT(port, 0) << server.Result().err;
    if (serving) {
      // It listens on this host's own address.
      ASSERT_EQ(node_startup(ntohl(static_cast<std::uint32_t>(net_myaddr())), port, key), 0);
      while (testsupport::Entries(dir.path()).empty() && ev_nowms() < deadline) usleep(10000);
      ASSERT_FALSE(testsupport::Entries(dir.path()).empty()) << "no main directory";
    }
    usleep(200000);  // it waits in its loop now
    auto signalled = std::chrono::steady_clock::now();
    server.Signal(SIGTERM);
    ASSERT_TRUE(server.Wait(10));
    EXPECT_LT(testsupport::SecondsSince(signalled), 1.0);
    EXPECT_EQ(server.Result().status, 0);
    EXPECT_TRUE(testsupport::Entries(dir.path()).empty()) << "its tree is left";
  }
}

}  // namespace
