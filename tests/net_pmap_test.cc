// The node-server port lookup through a real portmapper on this host: the
// test registers a listening port under NODE_PROGNUM and a version of its
// own, and starts rpcbind for the time of the test when none runs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "common/msg.h"
#include "common/net.h"
#include "tests/support/net.h"

namespace {

using testsupport::LOOPBACK;
constexpr int PORTMAPPER = 111;

bool PortmapperAnswers() {
  int fd = net_connecttries(LOOPBACK, PORTMAPPER, 1);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A running portmapper: the one already there, or an rpcbind started here
// and stopped again by Stop or at the end.
class Portmapper {
 public:
  Portmapper() {
    if (PortmapperAnswers()) {
      ready_ = true;
      return;
    }
    const char* program = nullptr;
    for (const char* path : {"/usr/sbin/rpcbind", "/sbin/rpcbind"}) {
      if (access(path, X_OK) == 0) program = path;
    }
    if (!program) {
      why_ = "no rpcbind program in /usr/sbin or /sbin";
      return;
    }
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execl(program, "rpcbind", "-f", "-w", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int wait = 0; wait < 100 && !ready_; wait++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ready_ = PortmapperAnswers();
    }
    if (!ready_) {
      why_ = std::string(program) + " -f -w did not start (it needs root)";
      Stop();
    }
  }
  ~Portmapper() { Stop(); }

  bool ready() const { return ready_; }
  bool startedHere() const { return pid_ > 0; }
  const std::string& why() const { return why_; }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    ready_ = false;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string why_;
};

// A registration of a loopback TCP port under NODE_PROGNUM, removed at the
// end. Made with rpcb_set on an address of our own, which the portmapper
// answers for TCP lookups of any protocol version.
class Registration {
 public:
  Registration(unsigned long version, int port) : version_(version) {
    tcp_ = getnetconfigent("tcp");
    if (!tcp_) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    netbuf where{sizeof address, sizeof address, &address};
    registered_ = rpcb_set(NODE_PROGNUM, version, tcp_, &where);
  }
  ~Registration() {
    Remove();
    if (tcp_) freenetconfigent(tcp_);
  }
  bool registered() const { return registered_; }
  void Remove() {
    if (registered_) rpcb_unset(NODE_PROGNUM, version_, tcp_);
    registered_ = false;
  }

 private:
  unsigned long version_;
  netconfig* tcp_ = nullptr;
  bool registered_ = false;
};

bool ConnectionWaiting(int listener) {
  pollfd wait{listener, POLLIN, 0};
  return poll(&wait, 1, 0) > 0;
}

TEST(Portmapper, RegisteredNodeServerPortIsFoundAndReached) {
  Portmapper portmapper;
  if (!portmapper.ready()) GTEST_SKIP() << "no portmapper on this host: " << portmapper.why();

  int port = 0;
  int listener = testsupport::LoopbackSocket(&port, true);
  ASSERT_GE(listener, 0);
  // A version of this test's own, so that nothing else on the host answers.
  unsigned long version = 1000000 + static_cast<unsigned long>(getpid());
  Registration registration(version, port);
  ASSERT_TRUE(registration.registered()) << "rpcbind refused the registration";

  EXPECT_EQ(net_pmapgetport("127.0.0.1", version), port);
  EXPECT_EQ(net_pmapgetport("localhost", version), port);

  int fd = node_connect("127.0.0.1", version, 0);
  ASSERT_GE(fd, 0);
  int server = net_accept(listener, 5);
  ASSERT_GE(server, 0);
  EXPECT_EQ(msg_send(fd, "poll"), 5);
  char buffer[16];
  char* message;
  EXPECT_EQ(msg_recv(server, buffer, sizeof buffer, &message), 5);
  EXPECT_STREQ(message, "poll");
  close(server);
  close(fd);

  // Once unregistered, no port is known and no connection is tried.
  registration.Remove();
  EXPECT_EQ(net_pmapgetport("127.0.0.1", version), 0);
  EXPECT_EQ(node_connect("127.0.0.1", version, 0), -1);
  EXPECT_FALSE(ConnectionWaiting(listener));

  if (portmapper.startedHere()) {
    portmapper.Stop();
    EXPECT_EQ(net_pmapgetport("127.0.0.1", version), 0);  // nothing answers at all
    EXPECT_EQ(node_connect("127.0.0.1", version, 0), -1);
  }
  close(listener);
}

}  // namespace
