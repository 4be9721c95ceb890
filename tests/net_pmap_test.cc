// The node-server port lookup through a real portmapper: the test starts
// rpcbind in a network namespace of its own (with a /run of its own for
// rpcbind's files), so it never meets the machine's portmapper or another
// test's, registers a listening port under NODE_PROGNUM there, and removes
// the namespace again at the end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "common/msg.h"
#include "common/net.h"
#include "common/pmap.h"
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

// This process in a network namespace and a mount namespace of its own,
// with the loopback interface up and an empty /run, until the object goes:
// then it returns to the namespaces it came from, and the new ones vanish
// with the last process in them.
class OwnNetwork {
 public:
  OwnNetwork() {
    network_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    mounts_ = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (network_ < 0 || mounts_ < 0 || unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
      why_ = std::string("no namespaces of its own: ") + strerror(errno) + " (it needs root)";
      return;
    }
    entered_ = true;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) {
      why_ = std::string("no /run of its own: ") + strerror(errno);
      return;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strcpy(loopback.ifr_name, "lo");
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &loopback) == 0;
    if (up) {
      loopback.ifr_flags |= IFF_UP;
      up = ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
    }
    if (fd >= 0) close(fd);
    if (!up) why_ = std::string("the loopback interface does not come up: ") + strerror(errno);
  }
  ~OwnNetwork() {
    if (entered_ && (setns(mounts_, CLONE_NEWNS) != 0 || setns(network_, CLONE_NEWNET) != 0)) {
      ADD_FAILURE() << "cannot return to the namespaces of the test: " << strerror(errno);
    }
    if (network_ >= 0) close(network_);
    if (mounts_ >= 0) close(mounts_);
  }
  OwnNetwork(const OwnNetwork&) = delete;
  OwnNetwork& operator=(const OwnNetwork&) = delete;

  // Empty when the namespaces are ready, or why they are not.
  const std::string& why() const { return why_; }

 private:
  int network_ = -1;
  int mounts_ = -1;
  bool entered_ = false;
  std::string why_;
};

// An rpcbind started here, stopped again by Stop or at the end.
class Portmapper {
 public:
  Portmapper() {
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
  OwnNetwork network;
  if (!network.why().empty()) GTEST_SKIP() << network.why();
  Portmapper portmapper;
  if (!portmapper.ready()) GTEST_SKIP() << "no portmapper: " << portmapper.why();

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

  portmapper.Stop();
  EXPECT_EQ(net_pmapgetport("127.0.0.1", version), 0);  // nothing answers at all
  EXPECT_EQ(node_connect("127.0.0.1", version, 0), -1);
  close(listener);
}

}  // namespace
