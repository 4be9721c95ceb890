// The node manager and its node starters on real node hosts, the test playing
// the Dispatcher: nodes started over telnet and reported active and ready,
// every kind of failed start reported down with its text within its time
// limit, "cleanup" ending every node server, and no password or secret on a
// command line, in an environment or in a trace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/auth.h"
#include "common/evloop.h"
#include "tests/support/jobs.h"
#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::DispatcherSide;
using testsupport::FilesHolding;
using testsupport::NodeHosts;
using testsupport::ProcessesHolding;
using testsupport::WithoutTicks;

TEST(NodeManager, StartsNodesReportsEveryFailedStartInTimeAndCleansUp) {
  NodeHosts nodes(6, {OVTNODESERVER, JOBSERVER_STANDIN});
  if (!nodes.skipReason().empty()) GTEST_SKIP() << nodes.skipReason();
  ASSERT_TRUE(nodes.ready()) << nodes.error();
  ASSERT_TRUE(nodes.ResolveHere()) << nodes.error();
  const std::vector<NodeHosts::Host>& hosts = nodes.hosts();
  // Host 2 never answers on its telnet port, host 3's user has no node
  // server on its search path, host 4 asks in capitals, host 5 cannot be
  // reached at all.
  nodes.Silence(2);
  testsupport::WriteFile(hosts[3].home + "/.profile", "PATH=/usr/bin:/bin\nexport PATH\n");
  ASSERT_TRUE(nodes.Capitals(4)) << nodes.error();
  ASSERT_TRUE(nodes.CutLink(5)) << nodes.error();

  testsupport::TempDir work;
  work.Chdir();
  // Message traces of both daemons, to check that they mask what is secret.
  testsupport::TraceFiles traces("nm" + std::to_string(getpid()));
  testsupport::WriteFile(work / ".ovconfig", "ovtnodemanager rexcom logon " + traces.prefix() + "m\n" +
                                                 "ovtnodestarter rexcom logon " + traces.prefix() + "s\n");
  chmod((work / ".ovconfig").c_str(), 0600);

  ASSERT_EQ(auth_newsecret(), 0);
  char secret[AUTH_SECRETHEX + 1];
  ASSERT_EQ(auth_secrettext(secret), 0);
  DispatcherSide manager(testsupport::NodeManagerStart{}, work.path());

  std::string password = nodes.password();
  auto start = [&](const char* name, int host, const std::string& with) {
    std::string line = std::string("start ") + name + " " + hosts[host].name + " ovtuser " + with + " 0";
    ASSERT_TRUE(manager.Send(line));
  };
  long long begun = ev_nowms();
  start("n1", 0, password);
  start("n2", 1, "wrong" + password);
  ASSERT_TRUE(manager.Send("start n3 only four"));
  start("n4", 2, password);
  start("n5", 3, password);
  start("n6", 4, password);
  // A start message longer than any other message (a password of 1,000
  // characters) is refused for its node alone.
  start("n7", 0, std::string(1000, 'p'));
  start("n8", 5, password);
  EXPECT_EQ(ProcessesHolding(password), std::vector<std::string>{});
  EXPECT_EQ(ProcessesHolding(secret), std::vector<std::string>{});

  // Every message and the second it came, until each node is active and
  // ready or down.
  std::map<std::string, long long> seenat;
  std::string seen;
  // The host that cannot be reached is named while its tries go on.
  const std::string unreachable = "error Node n8 on host " + hosts[5].name + " is not started yet, still trying: host \"" +
                                  hosts[5].name + "\" does not answer at its telnet port (";
  auto named = [&] {
    for (const auto& [message, second] : seenat) {
      if (message.rfind(unreachable, 0) == 0) return second;
    }
    return -1LL;
  };
  auto settled = [&] {
    for (const char* node : {"n2", "n3", "n4", "n5", "n7"}) {
      if (!seenat.count(std::string("down ") + node)) return false;
    }
    return seenat.count("ready n1") && seenat.count("ready n6") && named() >= 0;
  };
  std::string message;
  while (!settled() && !manager.ended() && ev_nowms() < begun + 120000) {
    if (!manager.Next(&message, 5000)) continue;
    seenat.emplace(message, (ev_nowms() - begun) / 1000);
    seen += message + "\n";
  }
  ASSERT_TRUE(settled()) << seen;
  EXPECT_EQ(seen.find(password), std::string::npos) << seen;
  EXPECT_EQ(seen.find(secret), std::string::npos) << seen;

  // Each node the starters could not start is down within the limit of its
  // waits, with one notice naming it and the starter's reason.
  struct Failed {
    const char* node;
    int host;
    std::string why;
    int bysecond;
  } failed[] = {
      {"n2", 1, "host \"" + hosts[1].name + "\" refused the login of user \"ovtuser\"\n", 20},
      {"n4", 2, "host \"" + hosts[2].name + "\" did not show the login prompts in time\n", 45},
      // The shell's own words, as soon as it says them.
      {"n5", 3, "no node server started on host \"" + hosts[3].name + "\": the login shell said \"", 30},
  };
  for (const Failed& f : failed) {
    SCOPED_TRACE(f.node);
    std::string told = std::string("error Unable to start node ") + f.node + " on host " + hosts[f.host].name + ": ";
    EXPECT_EQ(testsupport::Occurrences(seen, told + f.why), 1) << seen;
    EXPECT_EQ(testsupport::Occurrences(seen, std::string("error Unable to start node ") + f.node), 1) << seen;
    EXPECT_LE(seenat[std::string("down ") + f.node], f.bysecond);
  }
  EXPECT_LE(named(), 30);
  EXPECT_NE(seen.find("error Node n3 not started: its start message needs six words"), std::string::npos)
      << seen;
  EXPECT_NE(seen.find("ovtnodeserver: command not found\"\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("error Node n7 not started: a word of its start message is longer than 255 characters"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("active n6 "), std::string::npos) << seen;

  // At the run's end the start that is still trying is given up, after a
  // grace, and told as such.
  ASSERT_TRUE(manager.Send("cleanup"));
  std::vector<std::string> ending = WithoutTicks(manager.Messages(30000));
  ASSERT_EQ(ending.size(), 5u) << ::testing::PrintToString(ending);
  EXPECT_EQ(ending[2].rfind("error Unable to start node n8 on host " + hosts[5].name +
                                ": the run ended before the node was started; host \"" + hosts[5].name +
                                "\" does not answer at its telnet port (",
                            0),
            0u)
      << ending[2];
  ending.erase(ending.begin() + 2);
  EXPECT_EQ(ending, (std::vector<std::string>{"down n1", "down n6", "down n8", "exit 0"}));
  EXPECT_EQ(manager.Status(), 0);
  for (int host : {0, 4}) {
    for (int wait = 0; wait < 50 && nodes.Processes(host).size() > 1; wait++) usleep(100000);
    EXPECT_EQ(nodes.Processes(host).size(), 1u) << host;  // only the telnet service is left
    for (const std::string& name : testsupport::Entries(hosts[host].home)) {
      EXPECT_NE(name.rfind(".ovtnode.", 0), 0u) << host << ": " << name;
    }
  }

  // The traces show what travelled, with the secret and password masked.
  EXPECT_GE(traces.Paths().size(), 7u);  // the node manager and six starters
  for (const std::string& trace : traces.Paths()) {
    std::string content = testsupport::ReadFile(trace);
    EXPECT_EQ(content.find(password), std::string::npos) << trace;
    EXPECT_EQ(content.find(secret), std::string::npos) << trace;
  }
  for (const std::string& text : {password, std::string(secret)}) {
    for (const NodeHosts::Host& host : hosts) {
      EXPECT_EQ(FilesHolding(host.home, text), std::vector<std::string>{});
    }
    EXPECT_EQ(FilesHolding(work.path(), text), std::vector<std::string>{});
  }
}

// At a run that ends while nodes are still being started, the starts get a
// grace: a login that the host refuses meanwhile is told with its reason,
// and a node server started meanwhile is cleaned up. A starter still
// waiting on a host's login after it is ended, so that it starts no node
// server for a run that is over, and its node is told as not started.
TEST(NodeManager, CleanupGivesTheStartsStillUnderWayAGrace) {
  NodeHosts nodes(3, {OVTNODESERVER});
  if (!nodes.skipReason().empty()) GTEST_SKIP() << nodes.skipReason();
  ASSERT_TRUE(nodes.ready()) << nodes.error();
  ASSERT_TRUE(nodes.ResolveHere()) << nodes.error();
  const std::vector<NodeHosts::Host>& hosts = nodes.hosts();
  nodes.Silence(0);
  testsupport::TempDir work;
  ASSERT_EQ(auth_newsecret(), 0);
  DispatcherSide manager(testsupport::NodeManagerStart{}, work.path());
  ASSERT_TRUE(manager.Send("start n1 " + hosts[0].name + " ovtuser " + nodes.password() + " 0"));
  ASSERT_TRUE(manager.Send("start n2 " + hosts[1].name + " ovtuser wrong" + nodes.password() + " 0"));
  ASSERT_TRUE(manager.Send("start n3 " + hosts[2].name + " ovtuser " + nodes.password() + " 0"));
  ASSERT_TRUE(manager.Send("cleanup"));
  std::vector<std::string> told = WithoutTicks(manager.Messages(30000));
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<std::string>{
                      "down n1", "down n2", "down n3",
                      "error Unable to start node n1 on host " + hosts[0].name +
                          ": the run ended before the node was started\n",
                      "error Unable to start node n2 on host " + hosts[1].name + ": host \"" + hosts[1].name +
                          "\" refused the login of user \"ovtuser\"\n",
                      "exit 0"}));
  EXPECT_EQ(manager.Status(), 0);
  EXPECT_TRUE(testsupport::WaitNoProcessIn(work.path(), 10000)) << "a node starter is still running";
  EXPECT_TRUE(nodes.AwaitIdle(2)) << "the node server started in the grace is still running";
  EXPECT_EQ(nodes.Trees(2), std::vector<std::string>{});
}

// A Dispatcher that is killed says nothing more: the node manager cleans up
// its node servers all the same, and no node is left with the run's
// processes or files.
TEST(NodeManager, ADispatcherGoneWithoutAWordStillCleansUpTheNodes) {
  NodeHosts nodes(1, {OVTNODESERVER});
  if (!nodes.skipReason().empty()) GTEST_SKIP() << nodes.skipReason();
  ASSERT_TRUE(nodes.ready()) << nodes.error();
  ASSERT_TRUE(nodes.ResolveHere()) << nodes.error();
  testsupport::TempDir work;
  ASSERT_EQ(auth_newsecret(), 0);
  DispatcherSide manager(testsupport::NodeManagerStart{}, work.path());
  ASSERT_TRUE(manager.Send("start n1 " + nodes.hosts()[0].name + " ovtuser " + nodes.password() + " 0"));
  std::string message;
  while (message != "ready n1" && manager.Next(&message, 60000)) {
  }
  ASSERT_EQ(message, "ready n1");
  ASSERT_EQ(nodes.Trees(0).size(), 1u);
  manager.CloseChannel();
  EXPECT_EQ(manager.Status(), 0);
  EXPECT_TRUE(nodes.AwaitIdle(0)) << "the node server is still running";
  EXPECT_EQ(nodes.Trees(0), std::vector<std::string>{});
}

}  // namespace
