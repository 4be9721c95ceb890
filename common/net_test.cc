#include "common/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "common/msg.h"
#include "common/pmap.h"
#include "common/pmap_internal.h"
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
  ASSERT_EQ(listen(listener, 5), 0);
  int server = net_accept(listener, 0);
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
  ASSERT_EQ(listen(listener, 5), 0);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(net_accept(listener, 1), NET_EACCEPT);
  EXPECT_GE(SecondsSince(start), 0.9);
  EXPECT_EQ(alarm(0), 0u);  // no alarm left behind

  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGALRM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, CountAlarm);
  EXPECT_EQ(alarmsSeen, 0);
  sigaction(SIGALRM, &saved, nullptr);
  close(listener);
}

// Waits (10 s at most) until the thread tid of this process blocks in one
// of the system calls; true once it does.
bool WaitsIn(pid_t tid, std::initializer_list<long> calls) {
  std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  for (int i = 0; i < 1000; ++i) {
    std::string call = testsupport::ReadFile(path);  // the number, or "running"
    if (!call.empty() && call[0] >= '0' && call[0] <= '9' &&
        std::find(calls.begin(), calls.end(), std::atol(call.c_str())) != calls.end()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Whether thread tid waits for a connection: in accept, or in the poll
// before it.
bool WaitsInAccept(pid_t tid) { return WaitsIn(tid, {SYS_accept4, SYS_poll, SYS_ppoll}); }

std::atomic<bool> usr1Seen{false};

// While it lives SIGUSR1 sets usr1Seen, interrupting whatever waits (no
// SA_RESTART).
class CatchUsr1 {
 public:
  CatchUsr1() {
    struct sigaction catching {};
    catching.sa_handler = [](int) { usr1Seen = true; };
    sigemptyset(&catching.sa_mask);
    sigaction(SIGUSR1, &catching, &saved_);
  }
  ~CatchUsr1() { sigaction(SIGUSR1, &saved_, nullptr); }

 private:
  struct sigaction saved_ {};
};

TEST(NetAccept, WaitsWithoutLimitAndSurvivesOtherSignals) {
  int port;
  int listener = testsupport::LoopbackSocket(&port, true);
  ASSERT_GE(listener, 0);
  CatchUsr1 catching;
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
  if (server >= 0) close(server);
  close(listener);
}

// The time limit holds for the whole call: signals that interrupt the wait
// do not start it again.
TEST(NetAccept, OtherSignalsDoNotStretchItsTimeLimit) {
  int port;
  int listener = testsupport::LoopbackSocket(&port, true);
  ASSERT_GE(listener, 0);
  CatchUsr1 catching;
  pthread_t acceptor = pthread_self();
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    for (int i = 0; i < 100 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (!done) pthread_kill(acceptor, SIGUSR1);
    }
  });
  Clock::time_point start = Clock::now();
  EXPECT_EQ(net_accept(listener, 1), NET_EACCEPT);
  double took = SecondsSince(start);
  done = true;
  signaller.join();
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 5.0);
  close(listener);
}

TEST(NetAccept, ANonListeningSocketHasNoConnection) {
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
  // The listener appears while the first attempt's refusal is followed by
  // the pause, however slowly this thread gets there.
  pid_t connecting = gettid();
  std::thread late([&] {
    EXPECT_TRUE(WaitsIn(connecting, {SYS_nanosleep, SYS_clock_nanosleep}));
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

// What is not a socket is written too: a pipe (whose gone reader is an
// error, never a SIGPIPE) and a file.
TEST(NetWriteall, WritesToFilesAndPipesToo) {
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  EXPECT_EQ(net_writeall(pipeFds[1], "pipe", 4), 4);
  char buffer[4];
  EXPECT_EQ(net_readall(pipeFds[0], buffer, 4), 4);
  EXPECT_EQ(memcmp(buffer, "pipe", 4), 0);
  close(pipeFds[0]);
  EXPECT_EQ(net_writeall(pipeFds[1], "gone", 4), -1);
  close(pipeFds[1]);

  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(net_writeall(fileno(file), "file", 4), 4);
  EXPECT_EQ(pread(fileno(file), buffer, 4, 0), 4);
  EXPECT_EQ(memcmp(buffer, "file", 4), 0);
  fclose(file);
}

// Parts of every size, the empty ones among them, more than one write
// takes and more than the socket holds at once: every byte arrives in order.
TEST(NetWritevall, GathersAnyNumberOfPartsThroughShortWrites) {
  std::string content;
  std::vector<std::string> pieces;
  for (int i = 0; i < 3000; ++i) pieces.push_back(std::string(static_cast<std::size_t>(i % 5 * 401), static_cast<char>('a' + i % 26)));
  std::vector<iovec> parts;
  for (std::string& piece : pieces) {
    parts.push_back({piece.data(), piece.size()});
    content += piece;
  }
  int fds[2];
  ASSERT_EQ(net_socketpair(fds), 0);
  std::string received(content.size(), '\0');
  std::thread reader([&] { EXPECT_EQ(net_readall(fds[1], received.data(), received.size()), static_cast<long>(received.size())); });
  EXPECT_EQ(net_writevall(fds[0], parts.data(), static_cast<int>(parts.size())), static_cast<long>(content.size()));
  reader.join();
  EXPECT_TRUE(received == content);
  EXPECT_EQ(net_writevall(fds[0], parts.data(), 0), 0);
  close(fds[1]);
  EXPECT_EQ(net_writevall(fds[0], parts.data() + 1, 2), -1);  // EPIPE, not SIGPIPE
  close(fds[0]);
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

// A GETPORT reply to the call with the given xid (its first four bytes) for
// port 4321, without its record mark: xid, REPLY, MSG_ACCEPTED, an empty
// verifier, SUCCESS, the port; then trailing zero bytes.
std::string PortReply(const unsigned char* xid, std::size_t trailing = 0) {
  std::string reply(reinterpret_cast<const char*>(xid), 4);
  for (std::uint32_t word : {1u, 0u, 0u, 0u, 0u, 4321u}) {
    std::uint32_t wire = htonl(word);
    reply.append(reinterpret_cast<const char*>(&wire), 4);
  }
  return reply + std::string(trailing, '\0');
}

// The record of body cut into fragments of the given sizes and one of the
// rest, each behind its mark; the last one is marked as such when ended.
std::string Record(const std::string& body, const std::vector<std::size_t>& sizes, bool ended = true) {
  std::string record;
  std::size_t at = 0;
  for (std::size_t i = 0; i <= sizes.size(); ++i) {
    std::size_t size = i < sizes.size() ? sizes[i] : body.size() - at;
    std::uint32_t mark = htonl(static_cast<std::uint32_t>(size) | (ended && i == sizes.size() ? 0x80000000u : 0));
    record.append(reinterpret_cast<const char*>(&mark), 4);
    record += body.substr(at, size);
    at += size;
  }
  return record;
}

// A portmapper of our own on a loopback port: it reads one call record and
// answers with the bytes that reply makes of the call's xid (by default a
// GETPORT reply for port 4321 in one fragment), pausing pause between bytes,
// and closes the connection.
class FakePortmapper {
 public:
  using Reply = std::function<std::string(const unsigned char* xid)>;
  explicit FakePortmapper(std::chrono::milliseconds pause,
                          Reply reply = [](const unsigned char* xid) { return Record(PortReply(xid), {}); }) {
    listener_ = testsupport::LoopbackSocket(&port_, true);
    server_ = std::thread([this, pause, reply] { Serve(pause, reply); });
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
  void Serve(std::chrono::milliseconds pause, const Reply& reply) {
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    unsigned char call[512];
    std::uint32_t length = 0;
    if (net_readall(fd, call, 4) == 4) length = (call[1] << 16 | call[2] << 8 | call[3]) & 0x7fffffff;
    if (length >= 4 && length <= sizeof call && net_readall(fd, call, length) == length) {
      for (char byte : reply(call)) {
        if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
        ++sent_;
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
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

// A reply may come in several fragments of a record: they are joined up to
// the one marked last, an empty one among them, and cuts inside a word. A
// record whose last fragment never comes, or whose fragments together pass
// the 1,024 bytes a reply may have, gives no port.
TEST(NetPmap, TheReplysFragmentsAreJoined) {
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;  // the fragments before the last
    std::size_t trailing;            // zero bytes behind the reply
    bool ended;
    int port;
  } cases[] = {
      {"one fragment", {}, 0, true, 4321},
      {"a fragment a word", {4, 4, 4, 4, 4}, 0, true, 4321},
      {"cut inside words, an empty fragment among them", {5, 0, 10}, 0, true, 4321},
      {"an empty last fragment", {28}, 0, true, 4321},
      {"the longest reply", {28, 500}, 1024 - 28, true, 4321},
      {"one byte longer", {28, 500}, 1024 - 28 + 1, true, 0},
      {"no fragment marked last", {4, 8}, 0, false, 0},
  };
  for (const Case& c : cases) {
    FakePortmapper fragmented(std::chrono::milliseconds(0), [&c](const unsigned char* xid) {
      return Record(PortReply(xid, c.trailing), c.sizes, c.ended);
    });
    EXPECT_EQ(net_pmapgetportat(LOOPBACK, fragmented.port(), 7, 5000), c.port) << c.what;
  }
}

}  // namespace
