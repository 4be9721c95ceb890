// The node hosts themselves: names that resolve to their own addresses, a
// telnet service that answers, a login directory of a user who is not root,
// logins that outlive the machine's password files being replaced, and
// nothing left once they are gone.
#include "tests/support/nodehosts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/net.h"
#include "daemons/telnet.h"
#include "tests/support/testsupport.h"

namespace {

TEST(NodeHosts, AreSeparateHostsAndLeaveNothingBehind) {
  std::string directory;
  {
    testsupport::NodeHosts nodes(2);
    if (!nodes.skipReason().empty()) GTEST_SKIP() << nodes.skipReason();
    ASSERT_TRUE(nodes.ready()) << nodes.error();
    ASSERT_TRUE(nodes.ResolveHere()) << nodes.error();
    directory = nodes.directory();
    ASSERT_EQ(nodes.hosts().size(), 2u);
    EXPECT_NE(nodes.hosts()[0].address, nodes.hosts()[1].address);

    for (const auto& host : nodes.hosts()) {
      SCOPED_TRACE(host.name);
      EXPECT_EQ(net_hostaddr(host.name.c_str()), net_hostaddr(host.address.c_str()));
      struct stat home;
      ASSERT_EQ(stat(host.home.c_str(), &home), 0);
      EXPECT_NE(home.st_uid, 0u);
      // The telnet service opens with its option requests (IAC first).
      int fd = net_connecttries(static_cast<std::uint32_t>(net_hostaddrh(host.name.c_str())), 23, 1);
      ASSERT_GE(fd, 0);
      pollfd wait{fd, POLLIN, 0};
      ASSERT_EQ(poll(&wait, 1, 10000), 1);
      unsigned char first = 0;
      EXPECT_EQ(read(fd, &first, 1), 1);
      EXPECT_EQ(first, 255);
      close(fd);
    }
    EXPECT_FALSE(nodes.Processes(0).empty());
  }
  EXPECT_FALSE(testsupport::Exists(directory));
  testsupport::ChildResult listed = testsupport::RunProgram("/usr/sbin/ip", {"ip", "netns", "list"});
  EXPECT_EQ(listed.out.find("ovt-" + std::to_string(getpid()) + "-"), std::string::npos);
}

// This process in a mount namespace of its own whose /etc is a copy of the
// machine's, until the object goes: a test replaces files there as a package
// install does, while the machine's own stay untouched. Node hosts made
// meanwhile see this /etc as theirs.
class OwnEtc {
 public:
  OwnEtc() {
    mounts_ = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (mounts_ < 0 || unshare(CLONE_NEWNS) != 0) {
      why_ = std::string("no mount namespace of its own: ") + strerror(errno);
      return;
    }
    entered_ = true;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = std::string("cannot make the mounts private: ") + strerror(errno);
      return;
    }
    testsupport::ChildResult copied = testsupport::RunProgram("/bin/cp", {"cp", "-a", "/etc", copy_.path()});
    if (copied.status != 0) {
      why_ = "cannot copy /etc: " + copied.err;
    } else if (mount((copy_ / "etc").c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0) {
      why_ = std::string("cannot mount the copy of /etc: ") + strerror(errno);
    }
  }
  ~OwnEtc() {
    if (entered_ && setns(mounts_, CLONE_NEWNS) != 0) {
      ADD_FAILURE() << "cannot return to the mount namespace of the test: " << strerror(errno);
    }
    if (mounts_ >= 0) close(mounts_);
  }
  OwnEtc(const OwnEtc&) = delete;
  OwnEtc& operator=(const OwnEtc&) = delete;

  // Empty when /etc is the copy, or why it is not.
  const std::string& why() const { return why_; }

 private:
  testsupport::TempDir copy_;
  int mounts_ = -1;
  bool entered_ = false;
  std::string why_;
};

// A package install that adds a user writes /etc/passwd, /etc/shadow and
// /etc/group anew and renames each over the old one: the node hosts made
// before still let their user log in.
TEST(NodeHosts, LoginsOutliveTheMachinesPasswordFilesReplaced) {
  std::string unavailable = testsupport::NodeHosts::Unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  OwnEtc etc;
  ASSERT_EQ(etc.why(), "");
  testsupport::NodeHosts nodes(1);
  ASSERT_TRUE(nodes.ready()) << nodes.error();
  for (std::string file : {"/etc/passwd", "/etc/shadow", "/etc/group"}) {
    std::string fresh = file + "+";
    ASSERT_EQ(testsupport::RunProgram("/bin/cp", {"cp", "-p", file, fresh}).status, 0) << file;
    ASSERT_EQ(rename(fresh.c_str(), file.c_str()), 0) << file << ": " << strerror(errno);
  }
  int fd = tnlogin(nodes.hosts()[0].address.c_str(), testsupport::NodeHosts::user(), nodes.password().c_str());
  EXPECT_GE(fd, 0) << "the node host's user cannot log in";
  if (fd >= 0) {
    tnlogout(fd);
    close(fd);
  }
}

}  // namespace
