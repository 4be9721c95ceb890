#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/evloop.h"
#include "common/msg.h"
#include "tests/support/net.h"
#include "tests/support/notices.h"

namespace {

// The reading end of a socket pair whose peer wrote these raw bytes and
// closed; -1 when the pair could not be made or written.
int Sent(const std::string& bytes) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
  bool written = bytes.empty() || write(fds[0], bytes.data(), bytes.size()) == (ssize_t)bytes.size();
  close(fds[0]);
  if (!written) {
    close(fds[1]);
    return -1;
  }
  return fds[1];
}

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
    int fd = Sent(c.sent);
    ASSERT_GE(fd, 0);
    char buffer[16];
    EXPECT_EQ(msg_recvtimed(fd, buffer, sizeof buffer, ev_nowms() + 2000), c.expected);
    EXPECT_STREQ(buffer, c.text);
    close(fd);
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

// Frames longer than any fixed buffer, up to the limit, arrive whole; the
// outcomes are those of msg_recvtimed.
TEST(MsgRecvTimedString, TakesAnyLengthUpToItsLimit) {
  const std::string big(3000, 'b');
  std::string bigframe = std::string("\0\0\x0b\xb9", 4) + big + '\0';
  struct Case {
    std::string sent;
    int expected;
    std::string text;
  } cases[] = {
      {bigframe, 3001, big},
      {"", MSG_CLOSED, ""},
      {std::string("\0\0\x10\0", 4) + std::string(4096, 'x'), -1, ""},  // longer than the limit
      {std::string("\0\0\0\5ab", 6), -1, ""},                          // ends inside the payload
  };
  for (const Case& c : cases) {
    int fd = Sent(c.sent);
    ASSERT_GE(fd, 0);
    std::string text;
    EXPECT_EQ(msg_recvtimedstring(fd, &text, 4096, ev_nowms() + 2000, 0), c.expected);
    EXPECT_EQ(text.c_str(), c.text);
    close(fd);
  }
  // A message that never completes ends at the deadline.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ASSERT_EQ(write(fds[0], "\0\0\0\5ab", 6), 6);
  std::string text;
  long long start = ev_nowms();
  EXPECT_EQ(msg_recvtimedstring(fds[1], &text, 4096, start + 200, 0), -1);
  EXPECT_LT(ev_nowms() - start, 5000);
  close(fds[0]);
  close(fds[1]);
}

// A frame cut short says why: the peer closed or reset the connection, or
// stopped answering; by the peer's name once it has one, and then once.
TEST(MsgRecvTimed, SaysWhyAFrameCameShort) {
  testsupport::Notices notices;
  auto receive = [](int fd, int ms) {
    char buffer[16];
    return msg_recvtimed(fd, buffer, sizeof buffer, ev_nowms() + ms);
  };
  struct Case {
    std::string sent;
    bool closes;
    const char* why;
  } const cases[] = {
      {std::string("\0\0", 2), true, "the peer closed the connection inside a message header"},
      {std::string("\0\0\0\5ab", 6), true, "the peer closed the connection inside a message"},
      {std::string("\0\0", 2), false, "the peer stopped answering"},
      {std::string("\0\0\0\5ab", 6), false, "the peer stopped answering"},
  };
  for (const Case& c : cases) {
    testsupport::Channel channel;
    channel.Raw(c.sent);
    if (c.closes) channel.CloseA();
    EXPECT_EQ(receive(channel.b, 200), -1);
    EXPECT_EQ(notices.Take(), "Connection " + std::to_string(channel.b) + ": " + c.why + "\n") << c.why;
  }
  for (bool closes : {false, true}) {
    testsupport::Channel channel;
    msg_namepeer(channel.b, "The job server on host \"h1\"");
    channel.Raw(std::string("\0\0", 2));
    if (closes) channel.CloseA();
    EXPECT_EQ(receive(channel.b, 200), -1);
    EXPECT_LT(receive(channel.b, 200), 0);
    EXPECT_EQ(notices.Take(), std::string("The job server on host \"h1\" ") +
                                  (closes ? "closed the connection\n" : "stopped answering\n"));
    msg_namepeer(channel.b, nullptr);
  }

  // A TCP peer that resets the connection.
  int port = 0;
  int listener = testsupport::LoopbackSocket(&port, true);
  ASSERT_GE(listener, 0);
  int fd = net_connect(testsupport::LOOPBACK, port);
  ASSERT_GE(fd, 0);
  int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  linger reset{1, 0};
  ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  close(peer);
  EXPECT_EQ(receive(fd, 2000), -1);
  EXPECT_EQ(notices.Take(), "Connection " + std::to_string(fd) + " failed inside a message header: " +
                                strerror(ECONNRESET) + "\n");
  close(fd);
  close(listener);
}

}  // namespace
