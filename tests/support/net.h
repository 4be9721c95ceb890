// For the message, network and transfer tests: a socket pair with
// receive time limits, frames written by hand, the next text message, and
// loopback TCP sockets.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/evloop.h"
#include "common/msg.h"
#include "common/net.h"

namespace testsupport {

constexpr std::uint32_t LOOPBACK = 0x7f000001;

// A connected socket pair: bytes written at a arrive at b and back. Both
// ends give up reading after 5 seconds, so a side that waits for bytes that
// never come fails instead of hanging the test.
struct Channel {
  int a = -1;
  int b = -1;
  Channel() {
    int fds[2];
    EXPECT_EQ(net_socketpair(fds), 0);
    a = fds[0];
    b = fds[1];
    timeval limit{5, 0};
    for (int fd : fds) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Channel() {
    CloseA();
    if (b >= 0) close(b);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  void CloseA() {
    if (a >= 0) close(a);
    a = -1;
  }
  // Writes bytes as they are at a.
  void Raw(const std::string& bytes) {
    ASSERT_EQ(net_writeall(a, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  }
};

// The 4-byte big-endian length header of a frame.
inline std::string FrameHeader(unsigned long length) {
  std::string header(4, '\0');
  for (int i = 0; i < 4; i++) header[i] = static_cast<char>(length >> (24 - 8 * i));
  return header;
}

inline std::string Frame(const std::string& payload) {
  return FrameHeader(payload.size()) + payload;
}

// A text message's frame: the text and its NUL.
inline std::string TextFrame(const std::string& text) {
  return Frame(text + std::string(1, '\0'));
}

// Reads the next text message (of fewer than 4096 bytes) within 5 seconds;
// "" when none came.
inline std::string NextText(int fd) {
  char buffer[4096];
  return msg_recvtimed(fd, buffer, sizeof buffer, ev_nowms() + 5000) > 0 ? buffer : "";
}

// A TCP socket bound to a kernel-chosen loopback port, listening when asked:
// until it listens, connections to it are refused. The socket, or -1.
inline int LoopbackSocket(int* port, bool listening) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listening && listen(fd, 5) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot make a loopback socket: " << strerror(errno);
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

}  // namespace testsupport
