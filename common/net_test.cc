#include "common/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/msg.h"
#include "common/net_internal.h"
#include "tests/support/net.h"
#include "tests/support/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;

using testsupport::CloseOnExec;
using testsupport::LOOPBACK;
using testsupport::SecondsSince;


TEST(NetHostaddr, ByteOrders) {
  EXPECT_EQ(net_hostaddrh("10.1.1.200"), 0x0a0101c8L);
  EXPECT_EQ(net_hostaddr("10.1.1.200"), static_cast<long>(htonl(0x0a0101c8)));
  EXPECT_EQ(net_hostaddrh("127.0.0.1"), static_cast<long>(LOOPBACK));
  EXPECT_EQ(net_hostaddrh("255.255.255.255"), 0xffffffffL);  // not mistaken for -1
  EXPECT_EQ(net_hostaddrh("localhost") >> 24, 127);
  EXPECT_EQ(net_hostaddrh(""), -1);
  EXPECT_EQ(net_hostaddr(nullptr), -1);
  EXPECT_NE(net_myaddr(), -1);
}

TEST(NetOpenport, BoundToOwnAddressAndServesAConnection) {
  int port = 0;
  int listener = net_openport(&port);
  ASSERT_GE(listener, 0);
  EXPECT_TRUE(CloseOnExec(listener));
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  EXPECT_EQ(static_cast<long>(bound.sin_addr.s_addr), net_myaddr());
  EXPECT_NE(bound.sin_addr.s_addr, htonl(INADDR_ANY));
  EXPECT_EQ(ntohs(bound.sin_port), port);
  EXPECT_GT(port, 0);
  std::uint32_t own = ntohl(bound.sin_addr.s_addr);
  if (own >> 24 != 127) {
    close(listener);
    GTEST_SKIP() << "this host's own address is not a loopback address; no connection made";
  }
  std::thread client([&] {
    int fd = net_connect(own, port);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(CloseOnExec(fd));
    EXPECT_EQ(msg_send(fd, "hello"), 6);
    close(fd);
  });
  int server = net_listenaccept(listener, 0);
  ASSERT_GE(server, 0);
  EXPECT_TRUE(CloseOnExec(server));
  char buffer[16];
  char* message;
  EXPECT_EQ(msg_recv(server, buffer, sizeof buffer, &message), 6);
  EXPECT_STREQ(message, "hello");
  client.join();
  close(server);
  close(listener);
}

// The limits that make a silent peer noticed within a minute, on a socket:
// "keepalive idle interval count user-timeout nodelay".
std::string SilentPeerLimits(int fd) {
  auto option = [fd](int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    return getsockopt(fd, level, name, &value, &length) == 0 ? std::to_string(value) : "?";
  };
  return option(SOL_SOCKET, SO_KEEPALIVE) + " " + option(IPPROTO_TCP, TCP_KEEPIDLE) + " " +
         option(IPPROTO_TCP, TCP_KEEPINTVL) + " " + option(IPPROTO_TCP, TCP_KEEPCNT) + " " +
         option(IPPROTO_TCP, TCP_USER_TIMEOUT) + " " + option(IPPROTO_TCP, TCP_NODELAY);
}

TEST(NetTcpOptions, EveryConnectionMadeOrAcceptedNoticesASilentPeer) {
  const std::string limits = "1 10 5 4 45000 1";
  int port;
  int listener = testsupport::LoopbackSocket(&port, true);
  ASSERT_GE(listener, 0);
  int client = net_connecttries(LOOPBACK, port, 1);
  ASSERT_GE(client, 0);
  int server = net_accept(listener, 5);
  ASSERT_GE(server, 0);
  EXPECT_EQ(SilentPeerLimits(client), limits);
  EXPECT_EQ(SilentPeerLimits(server), limits);
  // A listening socket of net_openport hands them to what it accepts.
  int own = net_openport(&port);
  ASSERT_GE(own, 0);
  EXPECT_EQ(SilentPeerLimits(own), limits);
  for (int fd : {client, server, listener, own}) close(fd);
}

int alarmsSeen = 0;
void CountAlarm(int) { alarmsSeen++; }

TEST(NetAccept, TimesOutAndRestoresTheAlarmHandler) {
  struct sigaction mine {};
  mine.sa_handler = CountAlarm;
  sigemptyset(&mine.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGALRM, &mine, &saved), 0);

  int port;
  int listener = testsupport::LoopbackSocket(&port, false);
  ASSERT_GE(listener, 0);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(net_listenaccept(listener, 1), NET_EACCEPT);
  EXPECT_GE(SecondsSince(start), 0.9);
  EXPECT_EQ(alarm(0), 0u);  // no alarm left behind

  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGALRM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, CountAlarm);
  EXPECT_EQ(alarmsSeen, 0);
  sigaction(SIGALRM, &saved, nullptr);
  close(listener);
}

// Waits at most 10 s until thread tid of this process waits in accept.
bool WaitsInAccept(pid_t tid) {
  std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  for (int i = 0; i < 1000; ++i) {
    std::string call = testsupport::ReadFile(path);  // the number, or "running"
    if (!call.empty() && call[0] >= '0' && call[0] <= '9' && std::atol(call.c_str()) == SYS_accept4) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::atomic<bool> usr1Seen{false};

TEST(NetAccept, WaitsWithoutLimitAndSurvivesOtherSignals) {
  int port;
  int listener = testsupport::LoopbackSocket(&port, true);
  ASSERT_GE(listener, 0);
  struct sigaction ignore {};
  ignore.sa_handler = [](int) { usr1Seen = true; };
  sigemptyset(&ignore.sa_mask);
  struct sigaction saved {};
  sigaction(SIGUSR1, &ignore, &saved);
  pthread_t acceptor = pthread_self();
  pid_t acceptorId = gettid();
  std::thread client([&] {
    // The signal interrupts accept, which goes on waiting: the connection
    // comes once it waits again.
    EXPECT_TRUE(WaitsInAccept(acceptorId));
    pthread_kill(acceptor, SIGUSR1);
    for (int i = 0; i < 1000 && !usr1Seen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(usr1Seen);
    EXPECT_TRUE(WaitsInAccept(acceptorId));
    int fd = net_connecttries(LOOPBACK, port, 1);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
  });
  int server = net_accept(listener, 0);
  EXPECT_GE(server, 0);
  client.join();
  sigaction(SIGUSR1, &saved, nullptr);
  if (server >= 0) close(server);
  close(listener);
}

TEST(NetListenaccept, FailingStepsHaveTheirCodes) {
  EXPECT_EQ(net_listenaccept(-1, 0), NET_ELISTEN);
  int fds[2];
  ASSERT_EQ(net_socketpair(fds), 0);
  EXPECT_EQ(net_accept(fds[0], 0), NET_EACCEPT);  // not a listening socket
  close(fds[0]);
  close(fds[1]);
}

TEST(NetConnect, RefusedPortFailsAfterItsAttempts) {
  int port;
  int bound = testsupport::LoopbackSocket(&port, false);
  ASSERT_GE(bound, 0);
  EXPECT_EQ(net_connecttries(LOOPBACK, port, 1), NET_ECONNECT);
  close(bound);
}

// A listener whose queue is full drops the attempt without an answer: only
// the attempt's own limit ends it, not the minutes of the system's retries.
TEST(NetConnect, AnAttemptWithoutAnswerEndsAtItsLimit) {
  int port;
  int listener = testsupport::LoopbackSocket(&port, false);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(listen(listener, 0), 0);
  int filler = net_connecttries(LOOPBACK, port, 1);
  ASSERT_GE(filler, 0);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(net_connecttries(LOOPBACK, port, 1), NET_ECONNECT);
  EXPECT_GE(SecondsSince(start), NET_ATTEMPTMS / 1000.0 - 0.1);
  EXPECT_LT(SecondsSince(start), NET_ATTEMPTMS / 1000.0 + 2);
  close(filler);
  close(listener);
}

TEST(NetConnect, RetriesUntilTheListenerAppears) {
  int port;
  int listener = testsupport::LoopbackSocket(&port, false);
  ASSERT_GE(listener, 0);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(listen(listener, 5), 0);
  });
  Clock::time_point start = Clock::now();
  int fd = net_connect(LOOPBACK, port);
  late.join();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_GE(SecondsSince(start), 1.9);  // one refused attempt, one pause
  int server = net_accept(listener, 5);
  EXPECT_GE(server, 0);
  close(server);
  close(fd);
  close(listener);
}

TEST(NetReadWrite, ShortReadAtCloseAndWriteToGonePeer) {
  int fds[2];
  ASSERT_EQ(net_socketpair(fds), 0);
  EXPECT_TRUE(CloseOnExec(fds[0]));
  EXPECT_TRUE(CloseOnExec(fds[1]));
  EXPECT_EQ(net_writeall(fds[0], "abc", 3), 3);
  close(fds[0]);
  char buffer[8];
  EXPECT_EQ(net_readall(fds[1], buffer, sizeof buffer), 3);
  EXPECT_EQ(net_readall(fds[1], buffer, sizeof buffer), 0);
  EXPECT_EQ(net_writeall(fds[1], "abc", 3), -1);  // EPIPE, not SIGPIPE
  close(fds[1]);
  EXPECT_EQ(net_readall(-1, buffer, 1), -1);
}

TEST(NetWriteall, WritesToFilesAndPipesToo) {
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  EXPECT_EQ(net_writeall(pipeFds[1], "pipe", 4), 4);
  char buffer[4];
  EXPECT_EQ(net_readall(pipeFds[0], buffer, 4), 4);
  EXPECT_EQ(memcmp(buffer, "pipe", 4), 0);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(NodeConnect, UnknownHostAndGivenPort) {
  EXPECT_EQ(node_connect("", 1, 0), -1);
  EXPECT_EQ(net_pmapgetport("", 1), -1);
  int port;
  int listener = testsupport::LoopbackSocket(&port, true);
  ASSERT_GE(listener, 0);
  int fd = node_connect("127.0.0.1", 1, port);  // a given port needs no portmapper
  EXPECT_GE(fd, 0);
  close(fd);
  close(listener);
}

// A portmapper of our own on a loopback port: it reads one call record and
// answers with a GETPORT reply for port 4321, pausing pause between bytes.
class FakePortmapper {
 public:
  explicit FakePortmapper(std::chrono::milliseconds pause) {
    listener_ = testsupport::LoopbackSocket(&port_, true);
    server_ = std::thread([this, pause] { Serve(pause); });
  }
  ~FakePortmapper() {
    shutdown(listener_, SHUT_RDWR);
    server_.join();
    close(listener_);
  }
  int port() const { return port_; }
  // The bytes the reply had when the client went away.
  std::size_t sent() const { return sent_; }

 private:
  void Serve(std::chrono::milliseconds pause) {
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    unsigned char call[512];
    std::uint32_t length = 0;
    if (net_readall(fd, call, 4) == 4) length = (call[1] << 16 | call[2] << 8 | call[3]) & 0x7fffffff;
    if (length >= 4 && length <= sizeof call && net_readall(fd, call, length) == length) {
      // Record mark, xid, REPLY, MSG_ACCEPTED, empty verifier, SUCCESS, port.
      const std::uint32_t words[] = {0x80000000u | 28, 0, 1, 0, 0, 0, 0, 4321};
      unsigned char reply[sizeof words];
      for (std::size_t i = 0; i < 8; ++i) {
        std::uint32_t word = htonl(words[i]);
        std::memcpy(reply + 4 * i, &word, 4);
      }
      std::memcpy(reply + 4, call, 4);  // the call's xid
      for (unsigned char byte : reply) {
        if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
        ++sent_;
        std::this_thread::sleep_for(pause);
      }
    }
    close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<std::size_t> sent_{0};
  std::thread server_;
};

// The lookup's time limit holds for the whole call: a portmapper that paces
// its reply a byte at a time cannot stretch it.
TEST(NetPmap, TheTimeLimitCoversTheWholeLookup) {
  FakePortmapper prompt(std::chrono::milliseconds(0));
  EXPECT_EQ(net_pmapgetportat(LOOPBACK, prompt.port(), 7, 5000), 4321);

  FakePortmapper trickling(std::chrono::milliseconds(150));
  EXPECT_EQ(net_pmapgetportat(LOOPBACK, trickling.port(), 7, 1000), 0);
  EXPECT_LT(trickling.sent(), 32u);
}

}  // namespace
