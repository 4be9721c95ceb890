// The start messages with passwords typed at a real terminal: StartServers
// runs in a child on a new pseudo terminal, the test answers its prompts
// and reads what reaches the node manager, noting which start messages had
// arrived when each prompt appeared.
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "common/evloop.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/trace.h"
#include "dispatcher/startservers.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

struct Session {
  std::vector<std::string> events;  // "prompt TEXT" and "message TEXT" in order
  std::string transcript;           // everything the terminal showed
  std::string trace;                // the child's message trace
};

// Drains the messages that have reached the node manager's end.
void Messages(int fd, Session* session) {
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
    char buffer[512];
    if (msg_recvtimed(fd, buffer, sizeof buffer, ev_nowms() + 1000) <= 0) return;
    session->events.push_back(std::string("message ") + buffer);
  }
}

Session StartOnTerminal(const std::string& nodes, const std::vector<std::string>& typed) {
  TempDir dir;
  WriteFile(dir / "t.run", "jobs\n0\nendjobs\n");
  WriteFile(dir / "tessary.nodes", nodes);
  int pair[2];
  EXPECT_EQ(net_socketpair(pair), 0);
  int master = -1;
  fflush(nullptr);
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    close(pair[1]);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    error_seton(OUT_STDERR);
    rexcom_set(1, "startservers");
    ::Run* run = NewRun();
    if (DispRead(run, "t.run", false) != 0) _exit(125);
    run->managerChannel = pair[0];
    StartServers(run);
    fflush(nullptr);
    _exit(0);
  }
  close(pair[0]);
  Session session;
  std::size_t prompts = 0;
  long long deadline = ev_nowms() + 15000;
  for (bool open = true; open && ev_nowms() < deadline;) {
    pollfd wait[2] = {{master, POLLIN, 0}, {pair[1], POLLIN, 0}};
    if (poll(wait, 2, 100) <= 0) continue;
    if (wait[1].revents & POLLIN) Messages(pair[1], &session);
    if (wait[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[256];
      long got = read(master, buffer, sizeof buffer);
      if (got <= 0) {
        open = false;
        continue;
      }
      session.transcript.append(buffer, static_cast<std::size_t>(got));
      // A new prompt: note it after what had arrived before it, and type.
      std::size_t at = session.transcript.rfind("Type password");
      std::size_t count = 0;
      for (std::size_t p = session.transcript.find("Type password"); p != std::string::npos;
           p = session.transcript.find("Type password", p + 1)) {
        ++count;
      }
      if (count > prompts && session.transcript.find(':', at) != std::string::npos) {
        prompts = count;
        Messages(pair[1], &session);
        std::size_t end = session.transcript.find(':', at);
        session.events.push_back("prompt " + session.transcript.substr(at, end + 1 - at));
        std::string line = (prompts <= typed.size() ? typed[prompts - 1] : "") + "\n";
        EXPECT_EQ(write(master, line.data(), line.size()), static_cast<long>(line.size()));
      }
    }
  }
  Messages(pair[1], &session);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << session.transcript;
  close(master);
  close(pair[1]);
  std::string tracePath = "/tmp/ovt.startservers." + std::to_string(child);
  session.trace = ReadFile(tracePath);
  unlink(tracePath.c_str());
  return session;
}

TEST(StartServers, PromptsInNodeOrderRightBeforeEachStart) {
  Session s = StartOnTerminal("h1 u\nh2 u filepw\nh3 u $h1\nh4 u\nh5 u $h9\n", {"p1", "p4"});
  EXPECT_EQ(s.events, (std::vector<std::string>{
                          "prompt Type password for user u on host h1:",
                          "message start 0 h1 u p1 0",
                          "message start 1 h2 u filepw 0",
                          "message start 2 h3 u p1 0",
                          "prompt Type password for user u on host h4:",
                          "message start 3 h4 u p4 0",
                          "message start 4 h5 u $h9 0",
                      }));
  // No password is echoed or traced; the trace masks the password word.
  for (const char* secret : {"p1", "p4", "filepw"}) {
    EXPECT_EQ(s.transcript.find(secret), std::string::npos) << secret;
    EXPECT_EQ(s.trace.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(s.trace.find("start 1 h2 u *** 0"), std::string::npos) << s.trace;
}

TEST(StartServers, ReferenceToALaterNodePromptsForThatNode) {
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  std::string user = me->pw_name;
  // The second node names no user: the Dispatcher's own stands in.
  Session s = StartOnTerminal("h1 u $h2\nh2\n", {"p2"});
  EXPECT_EQ(s.events, (std::vector<std::string>{
                          "prompt Type password for user " + user + " on host h2:",
                          "message start 0 h1 u p2 0",
                          "message start 1 h2 " + user + " p2 0",
                      }));
}

TEST(StartServers, PasswordsThatCannotTravelLeaveTheNodeUnstarted) {
  // Words longer than a node starter takes, in the file or typed, are
  // refused here, node by node, and the nodes after them still start.
  const std::string longest(127, 'p');
  const std::string longer(1000, 'p');
  const std::string longhost(128, 'h');
  Session s = StartOnTerminal("h1 u\nh2 u\nh3 u\nh4 u " + longer + "\n" + longhost + " u pw\nh6 u\nh7 u " +
                                  longest + "\n",
                              {"", "a b", "ok", longer});
  EXPECT_EQ(s.events, (std::vector<std::string>{
                          "prompt Type password for user u on host h1:",
                          "prompt Type password for user u on host h2:",
                          "prompt Type password for user u on host h3:",
                          "message start 2 h3 u ok 0",
                          "prompt Type password for user u on host h6:",
                          "message start 6 h7 u " + longest + " 0",
                      }));
  for (const char* node : {"Node \"0\" on host \"h1\"", "Node \"1\" on host \"h2\""}) {
    EXPECT_NE(s.transcript.find(std::string(node) + " is not started: its password is empty or holds white space."),
              std::string::npos)
        << s.transcript;
  }
  for (const std::string& refused : {std::string("Node \"3\" on host \"h4\" is not started: its password"),
                                     "Node \"4\" on host \"" + longhost.substr(0, 127) +
                                         "\" is not started: its host name",
                                     std::string("Node \"5\" on host \"h6\" is not started: its password")}) {
    EXPECT_NE(s.transcript.find(refused + " is longer than 127 characters."), std::string::npos) << s.transcript;
  }
  EXPECT_EQ(s.transcript.find(longer), std::string::npos);
}

}  // namespace
