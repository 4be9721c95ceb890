/*
 * Tests the framing layer on a connected pair from testsupport::Channel (ends a and b): the exact
 * bytes on the wire, where received payloads land (the caller's buffer or a block from mem_alloc),
 * how bad input is refused, how losses and faults are reported, and what the trace shows. Tests
 * that switch on error output or the trace run their body in a child through RunChild and inspect
 * its output. TraceOf rewrites trace lines so they do not depend on which descriptor numbers the
 * child got.
 */
#include "common/msg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "common/error.h"
#include "common/mem.h"
#include "common/net.h"
#include "common/trace.h"
#include "tests/support/diag.h"
#include "tests/support/net.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::RunChild;

using testsupport::Channel;
using testsupport::FrameHeader;

// Reads exactly n bytes with no framing, so tests can compare what a send actually put on the
// connection.
std::string ReadRaw(int fd, std::size_t n) {
  std::string bytes(n, '\0');
  EXPECT_EQ(net_readall(fd, bytes.data(), n), static_cast<long>(n));
  return bytes;
}

TEST(MsgSend, OkIsSevenExactBytes) {
  Channel channel;
  EXPECT_EQ(msg_sendok(channel.a), 3);
  // Four header bytes giving 3, then "OK" and its NUL; msg_sendok returns the payload length, 3.
  EXPECT_EQ(ReadRaw(channel.b, 7), std::string("\0\0\0\3OK\0", 7));
}

TEST(MsgSend, TextTravelsAsOneFrameWithItsNul) {
  // 123 characters fill the short-frame buffer exactly; longer texts are
  // still one frame.
  for (std::size_t length : {0ul, 123ul, 124ul, 5000ul}) {
    Channel channel;
    std::string text(length, 'w');
    std::thread sender(
        [&] { EXPECT_EQ(msg_send(channel.a, text.c_str()), static_cast<int>(length + 1)); });
    EXPECT_EQ(ReadRaw(channel.b, 4), FrameHeader(length + 1)) << length;
    EXPECT_EQ(ReadRaw(channel.b, length + 1), text + std::string(1, '\0')) << length;
    sender.join();
  }
}

TEST(MsgRecv, LongMessageComesInItsOwnBlock) {
  Channel channel;
  std::string text(299, 'x');
  ASSERT_EQ(msg_send(channel.a, "short"), 6);
  std::thread sender([&] { msg_send(channel.a, text.c_str()); });
  char buffer[128];
  char* message;
  // "short" with its NUL is 6 bytes, which fit the 128-byte buffer.
  EXPECT_EQ(msg_recv(channel.b, buffer, sizeof buffer, &message), 6);
  EXPECT_EQ(message, buffer);
  EXPECT_STREQ(message, "short");
  // 299 characters plus the NUL make 300 bytes, more than the buffer holds, so the message comes
  // in a block that must be released with mem_free.
  EXPECT_EQ(msg_recv(channel.b, buffer, sizeof buffer, &message), 300);
  ASSERT_NE(message, buffer);
  EXPECT_EQ(std::string(message), text);
  mem_free(MEM_TAG, message);
  sender.join();
}

TEST(MsgRecv, EmptyFrameAndClosedConnectionAreZero) {
  Channel channel;
  channel.Raw(FrameHeader(0));
  channel.CloseA();
  char buffer[16];
  char* message;
  EXPECT_EQ(msg_recvframe(channel.b, buffer, sizeof buffer, &message), 0);
  // The second receive finds the connection closed with no frame begun, so msg_recvframe tells
  // this apart from the empty frame.
  EXPECT_EQ(msg_recvframe(channel.b, buffer, sizeof buffer, &message), MSG_CLOSED);
  // msg_recv turns the close into 0 and leaves *out pointing at an empty text.
  EXPECT_EQ(msg_recv(channel.b, buffer, sizeof buffer, &message), 0);
  EXPECT_STREQ(message, "");
}

TEST(MsgRecv, BadBytesOnTheWireAreErrors) {
  struct Case {
    const char* what;
    std::string bytes;
    bool close;  // the sender closes after the bytes
    // recvbuf and recv are the expected results of msg_recvbuf and msg_recv.
    int recvbuf;
    int recv;
  };
  const Case cases[] = {
      {"length over the limit", FrameHeader(MSG_MAXFRAME + 1), false, -1, -1},
      {"length with the top bit set", FrameHeader(0x80000003ul) + "OK", false, -1, -1},
      {"header cut short", std::string("\0\0", 2), true, -1, -1},
      {"payload cut short", FrameHeader(10) + "abcd", true, -1, -1},
      {"long payload cut short", FrameHeader(500) + std::string(300, 'y'), true, -1, -1},
      {"text without its NUL", FrameHeader(3) + "abc", false, 3, -1},
      {"long text without its NUL", FrameHeader(200) + std::string(200, 'z'), false, 200, -1},
  };
  for (const Case& c : cases) {
    for (bool text : {false, true}) {
      Channel channel;
      channel.Raw(c.bytes);
      if (c.close) channel.CloseA();
      // The buffer starts with "stale" so the test can see a text receive clearing it on failure.
      char buffer[128] = "stale";
      char* message = nullptr;
      int result = text ? msg_recv(channel.b, buffer, sizeof buffer, &message)
                        : msg_recvbuf(channel.b, buffer, sizeof buffer, &message);
      EXPECT_EQ(result, text ? c.recv : c.recvbuf) << c.what << (text ? " (text)" : "");
      if (result < 0) {
        EXPECT_EQ(message, buffer) << c.what;  // no block left to release
        if (text) {
          EXPECT_STREQ(buffer, "") << c.what;
        }
      } else if (message != buffer) {
        // The 200-byte payload is larger than the 128-byte buffer. msg_recvbuf succeeds on it and
        // hands over a block, which is released here.
        mem_free(MEM_TAG, message);
      }
    }
  }
}

TEST(MsgRecv, FrameOfExactlyTheLimitIsAccepted) {
  Channel channel;
  std::string payload(MSG_MAXFRAME, 'L');
  // The 1 MiB send runs on its own thread while this thread receives.
  std::thread sender(
      [&] { EXPECT_EQ(msg_sendbuf(channel.a, payload.data(), payload.size()), MSG_MAXFRAME); });
  char buffer[16];
  char* block;
  EXPECT_EQ(msg_recvbuf(channel.b, buffer, sizeof buffer, &block),
            static_cast<int>(MSG_MAXFRAME));
  sender.join();
  ASSERT_NE(block, buffer);
  EXPECT_EQ(std::string(block, MSG_MAXFRAME), payload);
  mem_free(MEM_TAG, block);
}

TEST(MsgSend, OversizeFrameIsRefusedBeforeAnyByte) {
  Channel channel;
  std::string payload(MSG_MAXFRAME + 1, 'L');
  EXPECT_EQ(msg_sendbuf(channel.a, payload.data(), payload.size()), -1);
  ASSERT_EQ(msg_sendok(channel.a), 3);
  // msg_recvok gets 0 only if the OK is the first frame it reads, which proves the refused send
  // left no bytes behind.
  EXPECT_EQ(msg_recvok(channel.b), 0);  // the OK is the first thing on the wire
}

TEST(MsgSend, DeadPeerIsAnErrorNotASignal) {
  Channel channel;
  close(channel.b);
  channel.b = -1;
  // The second send can run only if the process survives writing to a closed peer.
  EXPECT_EQ(msg_send(channel.a, "anyone there"), -1);
  EXPECT_EQ(msg_sendok(channel.a), -1);
}

TEST(MsgRecvOk, OnlyOkCounts) {
  const struct {
    std::string reply;
    int result;
  } cases[] = {
      {std::string("OK\0", 3), 0},
      {std::string("not OK\0", 7), -1},
      {std::string(39, 'K') + std::string(1, '\0'), -1},  // larger than its buffer
      {std::string("OK"), -1},                            // no NUL
      {std::string("OK\0x", 4), -1},
      {"", -1},  // an empty frame
  };
  for (const auto& c : cases) {
    Channel channel;
    channel.Raw(FrameHeader(c.reply.size()) + c.reply);
    EXPECT_EQ(msg_recvok(channel.b), c.result) << c.reply.size();
  }
  Channel closed;
  closed.CloseA();
  EXPECT_EQ(msg_recvok(closed.b), -1);
}

TEST(MsgRecv, WireFaultIsReportedWithItsConnection) {
  auto child = RunChild([] {
    error_seton(OUT_STDERR);
    Channel channel;
    channel.Raw(FrameHeader(MSG_MAXFRAME + 1));
    char buffer[16];
    char* message;
    // The child prints the descriptor because the expected warning names it by number.
    printf("%d %d\n", channel.b, msg_recv(channel.b, buffer, sizeof buffer, &message));
  });
  ASSERT_EQ(child.status, 0);
  int fd = -1, result = 0;
  ASSERT_EQ(sscanf(child.out.c_str(), "%d %d", &fd, &result), 2);
  EXPECT_EQ(result, -1);
  // 1048577 is MSG_MAXFRAME + 1 and 1048576 is MSG_MAXFRAME, which the warning prints as plain
  // numbers.
  EXPECT_EQ(child.err, "*** Warning - operating system ***\nMessage of 1048577 bytes on connection " +
                           std::to_string(fd) + " exceeds the limit of 1048576 bytes\n");
}

// Runs body in a child process with the message trace on, on a channel made
// there. Returns the trace lines after the heading, with the descriptors of
// the channel's ends written as {s} and {r}.
std::string TraceOf(const std::function<void(Channel&)>& body) {
  auto child = RunChild([&] {
    std::string name = "msgtest" + std::to_string(getpid());
    // Switches the trace on under a name unique to this child, whose trace file TracePath then
    // locates.
    rexcom_set(1, name.c_str());
    Channel channel;
    printf("%d %d %s", channel.a, channel.b, testsupport::TracePath(name, getpid()).c_str());
    body(channel);
  });
  EXPECT_EQ(child.status, 0);
  int send = -1, recv = -1;
  char path[256] = "";
  EXPECT_EQ(sscanf(child.out.c_str(), "%d %d %255s", &send, &recv, path), 3);
  std::string trace = testsupport::ReadFile(path);
  unlink(path);
  // The trace begins with a "****** " heading line, which is checked and then dropped.
  EXPECT_EQ(trace.rfind("****** ", 0), 0u);
  std::size_t heading = trace.find('\n');
  trace = heading == std::string::npos ? "" : trace.substr(heading + 1);
  // Replaces each ":<descriptor>." with a fixed mark, so the expected lines hold regardless of
  // which numbers the channel got.
  for (auto [fd, mark] : {std::pair{send, ":{s}."}, std::pair{recv, ":{r}."}}) {
    std::string number = ":" + std::to_string(fd) + ".";
    for (std::size_t at = 0; (at = trace.find(number, at)) != std::string::npos;) {
      trace.replace(at, number.size(), mark);
    }
  }
  return trace;
}

TEST(MsgTrace, SentAndReceivedTextsWithResults) {
  std::string trace = TraceOf([](Channel& channel) {
    msg_send(channel.a, "ready node1");
    char buffer[8];
    char* message;
    msg_recv(channel.b, buffer, sizeof buffer, &message);
    if (message != buffer) mem_free(MEM_TAG, message);
    msg_sendbuf(channel.a, "raw", 3);  // raw frames are not traced
    msg_recvbuf(channel.b, buffer, sizeof buffer, &message);
    channel.Raw(FrameHeader(0));
    msg_recv(channel.b, buffer, sizeof buffer, &message);
    channel.Raw(FrameHeader(2) + "no");
    msg_recv(channel.b, buffer, sizeof buffer, &message);
    channel.CloseA();
    msg_recv(channel.b, buffer, sizeof buffer, &message);
  });
  // 12 is "ready node1" plus its NUL; the 8-byte buffer forces a block. The raw frame sends and
  // receives leave no line. The empty frame traces as 0, "no" without its NUL traces as -1, and
  // the close traces as 0.
  EXPECT_EQ(trace,
            ":{s}.snd: 12 ready node1\n"
            ":{r}.rcv: 12 ready node1\n"
            ":{r}.rcv:  0\n"
            ":{r}.rcv: -1\n"
            ":{r}.rcv:  0\n");
}

TEST(MsgTrace, PasswordsAreMasked) {
  std::string trace = TraceOf([](Channel& channel) {
    char buffer[64];
    char* message;
    msg_send(channel.a, "start node1 host1 user1 secret1 2 7");
    msg_recv(channel.b, buffer, sizeof buffer, &message);
    msg_sendmasked(channel.a, "host2 user2 secret2 3", 3);
    msg_recvmasked(channel.b, buffer, sizeof buffer, &message, 3);
    msg_send(channel.a, "started node1 host1 user1 word5");
    msg_send(channel.a, "start a b");
    channel.CloseA();
    msg_send(channel.b, "start x y z secret3");  // the peer has gone
  });
  // 36 is the 35 characters of the start message plus the NUL. "started" is not "start", so its
  // fifth word shows. "start a b" has no fifth word to mask. The send to the gone peer shows only
  // -1.
  EXPECT_EQ(trace,
            ":{s}.snd: 36 start node1 host1 user1 *** 2 7\n"
            ":{r}.rcv: 36 start node1 host1 user1 *** 2 7\n"
            ":{s}.snd: 22 host2 user2 *** 3\n"
            ":{r}.rcv: 22 host2 user2 *** 3\n"
            ":{s}.snd: 32 started node1 host1 user1 word5\n"
            ":{s}.snd: 10 start a b\n"
            ":{r}.snd: -1\n");
  EXPECT_EQ(trace.find("secret"), std::string::npos);
}

TEST(MsgTrace, MaskingLeavesTheMessageWhole) {
  auto child = RunChild([] {
    std::string name = "msgtest" + std::to_string(getpid());
    rexcom_set(1, name.c_str());
    Channel channel;
    char buffer[64];
    char* message;
    msg_sendmasked(channel.a, "host2 user2 secret2 3", 3);
    msg_recvmasked(channel.b, buffer, sizeof buffer, &message, 3);
    printf("%s", message);
    unlink(testsupport::TracePath(name, getpid()).c_str());
  });
  // Masking changes only the trace line; the received text still holds the password word.
  EXPECT_EQ(child.out, "host2 user2 secret2 3");
}

}  // namespace
