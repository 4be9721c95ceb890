// The node manager and its node starters on real node hosts, the test playing
// the Dispatcher: nodes started over telnet and reported active and ready,
// failed starts reported down, "cleanup" ending every node server, and no
// password or secret on a command line, in an environment or in a trace.
#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/auth.h"
#include "common/evloop.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/proc.h"
#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::NodeHosts;

std::string Next(int fd, int ms) {
  char text[1024];
  int length = msg_recvtimed(fd, text, sizeof text, ev_nowms() + ms);
  if (length == MSG_CLOSED) return "<closed>";
  return length > 0 ? text : "<none>";
}

// Every file below directory (not following links) whose content holds text.
void FilesHolding(const std::string& directory, const std::string& text,
                  std::vector<std::string>* found) {
  for (const std::string& name : testsupport::Entries(directory)) {
    std::string path = directory + "/" + name;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      FilesHolding(path, text, found);
    } else if (S_ISREG(status.st_mode) &&
               testsupport::ReadFile(path).find(text) != std::string::npos) {
      found->push_back(path);
    }
  }
}

// The processes whose command line or environment holds text.
std::vector<std::string> ProcessesHolding(const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& pid : testsupport::Entries("/proc")) {
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const char* part : {"/cmdline", "/environ"}) {
      if (testsupport::ReadFile("/proc/" + pid + part).find(text) != std::string::npos) {
        found.push_back(pid + part);
      }
    }
  }
  return found;
}

TEST(NodeManager, StartsNodesRelaysThemAndCleansUpWithoutShowingSecrets) {
  NodeHosts nodes(2, {OVTNODESERVER, JOBSERVER_STANDIN});
  if (!nodes.skipReason().empty()) GTEST_SKIP() << nodes.skipReason();
  ASSERT_TRUE(nodes.ready()) << nodes.error();
  ASSERT_TRUE(nodes.ResolveHere()) << nodes.error();
  testsupport::TempDir work;
  work.Chdir();
  // Message traces of both daemons, to check that they mask what is secret.
  testsupport::WriteFile(work / ".ovconfig",
                         "ovtnodemanager rexcom logon nmtest\novtnodestarter rexcom logon nstest\n");
  chmod((work / ".ovconfig").c_str(), 0600);
  std::string path = std::string(DAEMONS_DIR) + ":" + getenv("PATH");
  setenv("PATH", path.c_str(), 1);

  ASSERT_EQ(auth_newsecret(), 0);
  char secret[AUTH_SECRETHEX + 1];
  ASSERT_EQ(auth_secrettext(secret), 0);
  int pair[2];
  ASSERT_EQ(net_socketpair(pair), 0);
  std::string end = std::to_string(pair[1]);
  ASSERT_EQ(proc_spawndetached(pair, "ovtnodemanager", "ovtnodemanager", "-s", end.c_str(), nullptr), 0);
  int channel = pair[0];
  ASSERT_EQ(auth_sendsecret(channel), 0);

  const auto& one = nodes.hosts()[0];
  const auto& two = nodes.hosts()[1];
  std::string password = nodes.password();
  ASSERT_GT(msg_send(channel, ("start n1 " + one.name + " ovtuser " + password + " 0").c_str()), 0);
  ASSERT_GT(msg_send(channel, ("start n2 " + two.name + " ovtuser wrong" + password + " 0").c_str()), 0);
  ASSERT_GT(msg_send(channel, "start n3 only four"), 0);
  EXPECT_TRUE(ProcessesHolding(password).empty());
  EXPECT_TRUE(ProcessesHolding(secret).empty());

  // n3 at once, then n2's refused login and n1's node server, in any order.
  std::vector<std::string> messages;
  bool active = false, ready = false, n2down = false;
  long long deadline = ev_nowms() + 90000;
  while (!(active && ready && n2down) && ev_nowms() < deadline) {
    std::string message = Next(channel, 5000);
    if (message == "<closed>") break;
    if (message == "<none>") continue;
    messages.push_back(message);
    active = active || message.rfind("active n1 ", 0) == 0;
    ready = ready || message == "ready n1";
    n2down = n2down || message == "down n2";
  }
  std::string seen;
  for (const std::string& message : messages) seen += message + "\n";
  EXPECT_TRUE(active && ready && n2down) << seen;
  EXPECT_NE(seen.find("down n3"), std::string::npos) << seen;
  EXPECT_NE(seen.find("error Unable to start node n2 on host " + two.name), std::string::npos) << seen;
  EXPECT_EQ(seen.find(password), std::string::npos) << seen;

  ASSERT_GT(msg_send(channel, "cleanup"), 0);
  EXPECT_EQ(Next(channel, 10000), "down n1");
  EXPECT_EQ(Next(channel, 10000), "exit 0");
  close(channel);
  for (int wait = 0; wait < 50 && nodes.Processes(0).size() > 1; wait++) usleep(100000);
  EXPECT_EQ(nodes.Processes(0).size(), 1u);  // only the telnet service is left
  std::vector<std::string> leftovers;
  for (const std::string& name : testsupport::Entries(one.home)) {
    if (name.rfind(".ovtnode.", 0) == 0) leftovers.push_back(name);
  }
  EXPECT_TRUE(leftovers.empty());

  // The traces show what travelled, with the secret and password masked.
  std::vector<std::string> traces;
  for (const std::string& name : testsupport::Entries("/tmp")) {
    if (name.rfind("ovt.nmtest.", 0) == 0 || name.rfind("ovt.nstest.", 0) == 0) {
      traces.push_back("/tmp/" + name);
    }
  }
  EXPECT_GE(traces.size(), 2u);
  for (const std::string& trace : traces) {
    std::string content = testsupport::ReadFile(trace);
    EXPECT_EQ(content.find(password), std::string::npos) << trace;
    EXPECT_EQ(content.find(secret), std::string::npos) << trace;
    unlink(trace.c_str());
  }
  std::vector<std::string> holding;
  FilesHolding(nodes.directory() + "/node-1", password, &holding);
  FilesHolding(nodes.directory() + "/node-1", secret, &holding);
  FilesHolding(work.path(), password, &holding);
  FilesHolding(work.path(), secret, &holding);
  EXPECT_TRUE(holding.empty()) << holding.front();
}

}  // namespace
