// Many frames to a write, many frames to a read: the frames of a file
// transfer on the wire, and the receive that stops at its empty frame.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/mem.h"
#include "common/msg.h"
#include "common/net.h"
#include "tests/support/net.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::Channel;
using testsupport::Frame;
using testsupport::FrameHeader;
using testsupport::NextText;
using testsupport::Pattern;
using testsupport::TextFrame;

// A connected pair of loopback TCP sockets, a and b, both closed at the end;
// as a Channel, they give up reading after 5 seconds.
struct TcpPair {
  int a = -1;
  int b = -1;
  TcpPair() {
    int port = 0;
    int listener = testsupport::LoopbackSocket(&port, true);
    a = net_connect(testsupport::LOOPBACK, port);
    b = net_accept(listener, 5);
    close(listener);
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    timeval limit{5, 0};
    for (int fd : {a, b}) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~TcpPair() {
    close(a);
    close(b);
  }
  TcpPair(const TcpPair&) = delete;
  TcpPair& operator=(const TcpPair&) = delete;
};

// The payload lengths of the frames that arrive on fd up to an empty frame,
// and their bytes.
std::vector<int> FramesOf(int fd, std::string* bytes) {
  std::vector<int> lengths;
  static char buffer[20000];
  char* block;
  int length;
  while ((length = msg_recvframe(fd, buffer, sizeof buffer, &block)) > 0) {
    lengths.push_back(length);
    bytes->append(block, static_cast<std::size_t>(length));
    if (block != buffer) mem_free(MEM_TAG, block);
  }
  EXPECT_EQ(length, 0);
  return lengths;
}

// Receives a transfer with msg_recvtransfer: its result, the payload bytes
// in *bytes.
int Transfer(int fd, std::string* bytes) {
  return msg_recvtransfer(fd, [&](const iovec* parts, int count) {
    for (int i = 0; i < count; ++i) bytes->append(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
  });
}

TEST(MsgSendFrames, BlocksOfTheGivenSizeTheLastShorter) {
  const struct {
    std::size_t length;
    std::size_t block;
    std::vector<int> frames;  // empty: all of block, the last one as given
    int last;
  } cases[] = {
      {25000, 10240, {10240, 10240, 4520}, 0},
      {10240, 10240, {10240}, 0},
      {1, 10240, {1}, 0},
      {0, 10240, {}, 0},
      // More frames than one write takes.
      {3000 * 7 + 3, 7, {}, 3},
  };
  for (const auto& c : cases) {
    Channel channel;
    std::string content = Pattern(c.length);
    std::thread sender([&] {
      EXPECT_EQ(msg_sendframes(channel.a, content.data(), content.size(), c.block), static_cast<long>(c.length));
      msg_sendbuf(channel.a, nullptr, 0);
    });
    std::string received;
    std::vector<int> frames = FramesOf(channel.b, &received);
    sender.join();
    std::vector<int> expected = c.frames;
    if (c.last) {
      expected.assign(c.length / c.block, static_cast<int>(c.block));
      expected.push_back(c.last);
    }
    EXPECT_EQ(frames, expected) << c.length;
    EXPECT_EQ(received, content) << c.length;
  }
  Channel channel;
  EXPECT_EQ(msg_sendframes(channel.a, "abc", 3, 0), -1);
  EXPECT_EQ(msg_sendframes(channel.a, "abc", 3, MSG_MAXFRAME + 1), -1);
}

// Frames of many lengths, and after the empty frame a message that is the
// next receive's: whatever one read takes, on a socket pair or a TCP
// connection, the transfer ends at its empty frame.
TEST(MsgRecvTransfer, EndsAtTheEmptyFrameAndLeavesWhatFollows) {
  std::string wire;
  std::string content;
  for (std::size_t length : {1ul, 10240ul, 3ul, 70000ul, 4ul, MSG_MAXFRAME, 10239ul}) {
    std::string payload = Pattern(length + content.size()).substr(content.size());
    wire += Frame(payload);
    content += payload;
  }
  wire += FrameHeader(0) + TextFrame("after") + Frame("x") + FrameHeader(0);
  auto receive = [&](int sender, int receiver) {
    std::thread writer([&] { EXPECT_EQ(net_writeall(sender, wire.data(), wire.size()), static_cast<long>(wire.size())); });
    std::string got;
    EXPECT_EQ(Transfer(receiver, &got), 0);
    EXPECT_EQ(got, content);
    EXPECT_EQ(NextText(receiver), "after");
    got.clear();
    EXPECT_EQ(Transfer(receiver, &got), 0);
    EXPECT_EQ(got, "x");
    writer.join();
  };
  {
    SCOPED_TRACE("socket pair");
    Channel channel;
    receive(channel.a, channel.b);
  }
  {
    SCOPED_TRACE("TCP");
    TcpPair tcp;
    receive(tcp.a, tcp.b);
  }
}

// The bytes that end a transfer arrive in two parts, cut inside the empty
// frame's header: the receive takes the first part and waits for the rest,
// and the message after it stays whole.
TEST(MsgRecvTransfer, AnEmptyFrameCutInTwoStillEndsIt) {
  std::string wire = Frame("data") + FrameHeader(0) + TextFrame("next");
  const std::size_t cut = Frame("data").size() + 2;
  TcpPair tcp;
  Channel channel;
  for (auto [sender, receiver] : {std::pair{channel.a, channel.b}, std::pair{tcp.a, tcp.b}}) {
    std::thread writer([&, sender = sender, receiver = receiver] {
      net_writeall(sender, wire.data(), cut);
      // The first part has been taken before the rest comes.
      int waiting = 1;
      for (int tries = 0; tries < 5000 && waiting > 0; ++tries) {
        usleep(1000);
        if (ioctl(receiver, FIONREAD, &waiting) != 0) break;
      }
      net_writeall(sender, wire.data() + cut, wire.size() - cut);
    });
    std::string got;
    EXPECT_EQ(Transfer(receiver, &got), 0);
    writer.join();
    EXPECT_EQ(got, "data");
    EXPECT_EQ(NextText(receiver), "next");
  }
}

TEST(MsgRecvTransfer, AClosedOrBrokenConnection) {
  const struct {
    const char* what;
    std::string bytes;
    int result;
    std::string payload;
  } cases[] = {
      {"closed before a frame", "", MSG_CLOSED, ""},
      {"closed after a frame", Frame("abc"), MSG_CLOSED, "abc"},
      {"closed inside a header", Frame("abc") + std::string("\0\0", 2), -1, "abc"},
      {"closed inside a payload", Frame("abc") + FrameHeader(10) + "defg", -1, "abcdefg"},
      {"a frame over the limit", Frame("abc") + FrameHeader(MSG_MAXFRAME + 1) + "more", -1, "abc"},
  };
  for (const auto& c : cases) {
    Channel channel;
    channel.Raw(c.bytes);
    channel.CloseA();
    std::string got;
    EXPECT_EQ(Transfer(channel.b, &got), c.result) << c.what;
    EXPECT_EQ(got, c.payload) << c.what;
  }
}

}  // namespace
