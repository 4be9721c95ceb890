// The node-server port lookup through a real portmapper on this host: the
// test registers a listening port under NODE_PROGNUM and a version of its
// own, and starts rpcbind for the time of the test when none runs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <rpc/pmap_clnt.h>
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

namespace {

constexpr std::uint32_t LOOPBACK = 0x7f000001;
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

// A registration of a TCP port under NODE_PROGNUM, removed at the end.
class Registration {
 public:
  Registration(unsigned long version, int port) : version_(version) {
    registered_ = pmap_set(NODE_PROGNUM, version, IPPROTO_TCP, static_cast<unsigned short>(port));
  }
  ~Registration() { Remove(); }
  bool registered() const { return registered_; }
  void Remove() {
    if (registered_) pmap_unset(NODE_PROGNUM, version_);
    registered_ = false;
  }

 private:
  unsigned long version_;
  bool registered_ = false;
};

int LoopbackListener(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 5) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

bool ConnectionWaiting(int listener) {
  pollfd wait{listener, POLLIN, 0};
  return poll(&wait, 1, 0) > 0;
}

TEST(Portmapper, RegisteredNodeServerPortIsFoundAndReached) {
  Portmapper portmapper;
  if (!portmapper.ready()) GTEST_SKIP() << "no portmapper on this host: " << portmapper.why();

  int port = 0;
  int listener = LoopbackListener(&port);
  ASSERT_GE(listener, 0);
  // A version of this test's own, so that nothing else on the host answers.
  unsigned long version = 1000000 + static_cast<unsigned long>(getpid());
  Registration registration(version, port);
  ASSERT_TRUE(registration.registered()) << "pmap_set refused the registration";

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
