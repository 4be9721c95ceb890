#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "common/evloop.h"
#include "common/msg.h"

namespace {

TEST(MsgRecvTimed, TellsEachOutcomeApartWithoutAllocating) {
  struct Case {
    std::string sent;  // raw bytes written before the peer closes
    int expected;
    const char* text;
  } cases[] = {
      {std::string("\0\0\0\3ok\0", 7), 3, "ok"},
      {std::string("\0\0\0\0", 4), 0, ""},
      {"", MSG_CLOSED, ""},
      {std::string("\0\0\0\2ok", 6), -1, ""},             // not a text
      {std::string("\0\0\0\x20short", 9), -1, ""},        // ends inside the payload
      {std::string("\0\0\1\0", 4) + std::string(256, 'x'), -1, ""},  // longer than the buffer
      {std::string("\0\0", 2), -1, ""},                   // ends inside the header
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    if (!c.sent.empty()) {
      ASSERT_EQ(write(fds[0], c.sent.data(), c.sent.size()), (ssize_t)c.sent.size());
    }
    close(fds[0]);
    char buffer[16];
    EXPECT_EQ(msg_recvtimed(fds[1], buffer, sizeof buffer, ev_nowms() + 2000), c.expected);
    EXPECT_STREQ(buffer, c.text);
    close(fds[1]);
  }
}

TEST(MsgRecvTimed, TheDeadlineHoldsForTheWholeMessage) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // A header that promises more than ever comes: the call ends at the deadline.
  ASSERT_EQ(write(fds[0], "\0\0\0\5ab", 6), 6);
  char buffer[16];
  long long start = ev_nowms();
  EXPECT_EQ(msg_recvtimed(fds[1], buffer, sizeof buffer, start + 200), -1);
  long long took = ev_nowms() - start;
  EXPECT_GE(took, 150);
  EXPECT_LT(took, 5000);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
