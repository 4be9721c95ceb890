/*
 * Exercises node_connectbegin on a real event loop against loopback listeners, with a forked child
 * playing the node server's side of the proof. Each test hands Record and an Outcome as done and
 * data, then pumps ev_once until Record has run or a limit passes. Outcome then shows the fd, the
 * reason, when done ran and how often, so each test can check it ran exactly once. The cases cover
 * a proof while other timers keep firing, failures that must end inside their time windows, and a
 * cancel during the proof.
 */
#include "daemons/nodeconnect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/auth.h"
#include "common/evloop.h"
#include "common/msg.h"
#include "common/net.h"
#include "tests/support/net.h"

namespace {

using testsupport::LOOPBACK;
using testsupport::LoopbackSocket;

// What done reported; calls stays 1 unless done runs twice.
struct Outcome {
  bool done = false;
  int calls = 0;
  int fd = -1;
  std::string why;
  long long at = 0;  // ev_nowms() of the call
};

void Record(int fd, const char* why, void* data) {
  auto* outcome = static_cast<Outcome*>(data);
  outcome->done = true;
  outcome->calls++;
  outcome->fd = fd;
  outcome->why = why;
  outcome->at = ev_nowms();
}

// Returning 100 rearms the timer, so ticks grows about ten times a second while the loop is free.
long Tick(EvLoop*, long, void* data) {
  ++*static_cast<int*>(data);
  return 100;
}

// Runs the loop until the outcome is in or limit_ms passed.
void RunUntilDone(EvLoop* loop, const Outcome& outcome, int limit_ms) {
  long long deadline = ev_nowms() + limit_ms;
  while (!outcome.done && ev_nowms() < deadline) ev_once(loop, 100);
}

// A node server's side in a child: accepts one connection on listener,
// waits delayMs, proves with secret and sends the role it learnt.
pid_t ProvingServer(int listener, const std::string& secret, int delayMs) {
  // The child serves one connection and exits; its exit status tells whether the proof succeeded.
  pid_t pid = fork();
  if (pid == 0) {
    // Ends a child that would otherwise hang on a test that fails.
    alarm(30);
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // The server stays silent this long before its challenge, so the client must wait on the loop.
    usleep(delayMs * 1000);
    auth_setsecrettext(secret.c_str());
    char role[AUTH_MAXROLE + 1];
    if (fd < 0 || auth_server(fd, role, sizeof role, 5000) < 0) _exit(1);
    msg_send(fd, role);
    _exit(0);
  }
  return pid;
}

// The child's exit code, or -1 when a signal ended it (for example the alarm).
int Reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Secret() {
  char text[AUTH_SECRETHEX + 1];
  EXPECT_EQ(auth_secrettext(text), 0);
  return text;
}

TEST(NodeConnectOnLoop, ProvesWhileTheLoopGoesOnServingOthers) {
  ASSERT_EQ(auth_newsecret(), 0);
  int port = 0;
  int listener = LoopbackSocket(&port, true);
  ASSERT_GE(listener, 0);
  // One second of silence at one tick per 100 ms gives the at least five ticks checked below.
  pid_t server = ProvingServer(listener, Secret(), 1000);
  EvLoop* loop = ev_create();
  int ticks = 0;
  ev_addtimer(loop, 100, Tick, &ticks);
  Outcome outcome;
  node_connectbegin(loop, "127.0.0.1", 1, port, 1, "manager", Record, &outcome);
  EXPECT_FALSE(outcome.done);  // never from within the call
  RunUntilDone(loop, outcome, 10000);
  ASSERT_GE(outcome.fd, 0) << outcome.why;
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_GE(ticks, 5);  // the server's second of silence did not hold the loop
  // The proven connection must come back blocking.
  EXPECT_EQ(fcntl(outcome.fd, F_GETFL) & O_NONBLOCK, 0);
  char role[64];
  // The child sends back the role it learnt, which must be the one passed to node_connectbegin.
  EXPECT_GT(msg_recvtimed(outcome.fd, role, sizeof role, ev_nowms() + 5000), 0);
  EXPECT_STREQ(role, "manager");
  EXPECT_EQ(Reap(server), 0);
  close(outcome.fd);
  close(listener);
  ev_destroy(loop);
}

TEST(NodeConnectOnLoop, FailuresEndWithinTheirLimitsAndSayWhy) {
  ASSERT_EQ(auth_newsecret(), 0);
  std::string other = Secret();
  // Changes one character so the child proves with a secret other than the run's.
  other[0] = other[0] == '0' ? '1' : '0';
  // atLeastMs and atMostMs bound when done ran, measured from the start of node_connectbegin: two
  // attempts must include one pause of NET_RETRYPAUSEMS.
  struct Case {
    const char* name;
    int attempts;
    const char* why;
    int atLeastMs;
    int atMostMs;
  } cases[] = {
      {"unknown host", 1, "unknown host", 0, 1000},
      // A server of another run closes the connection at the client's
      // proof, as a busy one cuts a connection short: each is an attempt.
      {"another secret", 1, "closed the connection before the proof, 1 attempts", 0, 5000},
      {"refused", 2, "no connection after 2 attempts", NET_RETRYPAUSEMS, NET_RETRYPAUSEMS + 2000},
      // A listener whose queue is full drops the attempt: only the limit of
      // the attempt ends it.
      {"dropped", 1, "no connection after 1 attempts", NET_ATTEMPTMS - 100, NET_ATTEMPTMS + 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int port = 0;
    std::string name = c.name;
    int listener = LoopbackSocket(&port, name != "refused");
    int filler = -1;
    pid_t server = -1;
    if (name == "another secret") server = ProvingServer(listener, other, 0);
    if (name == "dropped") {
      // A backlog of 0, filled by the filler connection, so the client's connect is neither
      // accepted nor refused.
      ASSERT_EQ(listen(listener, 0), 0);
      filler = net_connecttries(LOOPBACK, port, 1);
    }
    EvLoop* loop = ev_create();
    Outcome outcome;
    long long start = ev_nowms();
    // An empty host name fails the lookup, which is still reported from the loop.
    node_connectbegin(loop, name == "unknown host" ? "" : "127.0.0.1", 1, port, c.attempts,
                      "manager", Record, &outcome);
    RunUntilDone(loop, outcome, 20000);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.fd, -1);
    EXPECT_NE(outcome.why.find(c.why), std::string::npos) << outcome.why;
    EXPECT_GE(outcome.at - start, c.atLeastMs);
    EXPECT_LE(outcome.at - start, c.atMostMs);
    if (server > 0) Reap(server);
    if (filler >= 0) close(filler);
    close(listener);
    ev_destroy(loop);
  }
}

TEST(NodeConnectOnLoop, ACancelledConnectionIsClosedAndNeverReported) {
  ASSERT_EQ(auth_newsecret(), 0);
  int port = 0;
  int listener = LoopbackSocket(&port, true);
  ASSERT_GE(listener, 0);
  EvLoop* loop = ev_create();
  Outcome outcome;
  NodeConnect* pending = node_connectbegin(loop, "127.0.0.1", 1, port, 1, "poll", Record, &outcome);
  // Once the hello is sent, the connection is in the proof.
  long long deadline = ev_nowms() + 5000;
  // Poll the listener until the client's connection is waiting to be accepted.
  pollfd waiting{listener, POLLIN, 0};
  while (ev_nowms() < deadline && poll(&waiting, 1, 0) == 0) ev_once(loop, 10);
  int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  // A challenge lets the client answer with its hello, which puts it in the proof.
  ASSERT_GT(msg_send(accepted, ("challenge " + std::string(32, '0')).c_str()), 0);
  char hello[AUTH_MAXFRAME] = "";
  while (ev_nowms() < deadline && msg_recvtimed(accepted, hello, sizeof hello, ev_nowms() + 10) <= 0) {
    ev_once(loop, 10);
  }
  EXPECT_EQ(std::string(hello).rfind("hello poll ", 0), 0u);
  node_connectcancel(pending);
  // Cancelling closes the client's socket, so the server side sees the connection end.
  EXPECT_EQ(msg_recvtimed(accepted, hello, sizeof hello, ev_nowms() + 5000), MSG_CLOSED);
  // A few more loop passes give any stray callback the chance to run.
  for (int pass = 0; pass < 5; pass++) ev_once(loop, 10);
  EXPECT_FALSE(outcome.done);
  close(accepted);
  close(listener);
  ev_destroy(loop);
}

}  // namespace
