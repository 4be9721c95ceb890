// Incremental receipt: frames fed in pieces, frames back to back, and the
// ways a frame can go wrong.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "common/msg.h"
#include "tests/support/net.h"

namespace {

using testsupport::Channel;
using testsupport::Frame;
using testsupport::TextFrame;

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

TEST(MsgReader, CompletesAFrameFedByteByByteAndLeavesTheNextOneUnread) {
  Channel channel;
  NonBlocking(channel.b);
  MsgReader reader;
  std::string first = TextFrame("task 0 user 17");
  for (std::size_t i = 0; i + 1 < first.size(); i++) {
    channel.Raw(first.substr(i, 1));
    EXPECT_EQ(msg_readsome(&reader, channel.b, 1024, 0), MSG_PARTIAL) << "after byte " << i;
    EXPECT_NE(reader.started, 0);
  }
  EXPECT_EQ(msg_readsome(&reader, channel.b, 1024, 0), MSG_PARTIAL);  // nothing more yet
  channel.Raw(first.substr(first.size() - 1) + TextFrame("poll"));
  ASSERT_EQ(msg_readsome(&reader, channel.b, 1024, 0), 15);
  EXPECT_STREQ(reader.payload.c_str(), "task 0 user 17");
  EXPECT_EQ(reader.started, 0);
  // The next frame is still in the socket, whole.
  char rest[64];
  EXPECT_EQ(read(channel.b, rest, sizeof rest), static_cast<long>(TextFrame("poll").size()));
}

TEST(MsgReader, RefusesWhatIsNoTextMessageAndTellsAnEndBetweenFrames) {
  struct Case {
    std::string bytes;
    bool close;
    int result;
  } cases[] = {
      {"", true, MSG_CLOSED},
      {TextFrame("x").substr(0, 5), true, -1},  // ended inside the frame
      {Frame(""), false, -1},                   // empty frame
      {Frame(std::string(2000, 'a')), false, -1},  // over the limit
      {Frame("abc"), false, -1},                // no terminating zero
  };
  for (const Case& c : cases) {
    Channel channel;
    NonBlocking(channel.b);
    if (!c.bytes.empty()) channel.Raw(c.bytes);
    if (c.close) channel.CloseA();
    MsgReader reader;
    int result = MSG_PARTIAL;
    for (int i = 0; i < 10 && result == MSG_PARTIAL; i++) result = msg_readsome(&reader, channel.b, 1024, 0);
    EXPECT_EQ(result, c.result) << "case of " << c.bytes.size() << " bytes";
  }
}

}  // namespace
