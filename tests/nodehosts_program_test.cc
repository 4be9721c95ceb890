// The node hosts themselves: names that resolve to their own addresses, a
// telnet service that answers, a login directory of a user who is not root,
// and nothing left once they are gone.
#include "tests/support/nodehosts.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/net.h"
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

}  // namespace
