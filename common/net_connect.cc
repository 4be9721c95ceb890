// Connections to an IPv4 address: no name is looked up here, so that a
// program that is handed the address of its peer links no name-service code.
#include "common/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/evloop.h"
#include "common/os.h"

namespace {

// The IPv4 socket address of address and port, both in host byte order.
sockaddr_in InetAddress(std::uint32_t address, int port) {
  sockaddr_in inet{};
  inet.sin_family = AF_INET;
  inet.sin_addr.s_addr = htonl(address);
  inet.sin_port = htons(static_cast<std::uint16_t>(port));
  return inet;
}

// One connection attempt on a fresh socket, at most NET_ATTEMPTMS long: the
// socket (blocking), NET_ESOCKET when none can be made, or NET_ECONNECT when
// the attempt failed or its time ran out.
int ConnectOnce(std::uint32_t address, int port) {
  int fd = net_connectby(address, port, ev_nowms() + NET_ATTEMPTMS);
  if (fd < 0) return fd;
  if (os_setblocking(fd, true) != 0) {
    close(fd);
    return NET_ECONNECT;
  }
  return fd;
}

// net_waitconnect until the deadline (ev_nowms; negative for none).
int WaitConnect(int fd, long long deadline) {
  int ready = ev_waitfd(fd, EV_WRITE, deadline);
  if (ready == 0) errno = ETIMEDOUT;
  if (ready <= 0) return -1;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return -1;
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

}  // namespace

int net_waitconnect(int fd, int ms) { return WaitConnect(fd, ms < 0 ? -1 : ev_nowms() + ms); }

int net_connectbegin(std::uint32_t address, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return NET_ESOCKET;
  net_tcpoptions(fd);
  sockaddr_in peer = InetAddress(address, port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) < 0 &&
      errno != EINPROGRESS && errno != EINTR) {
    close(fd);
    return NET_ECONNECT;
  }
  return fd;
}

int net_connectby(std::uint32_t address, int port, long long deadline) {
  int fd = net_connectbegin(address, port);
  if (fd < 0) return fd;
  if (WaitConnect(fd, deadline) < 0) {
    int error = errno;
    close(fd);
    errno = error;
    return NET_ECONNECT;
  }
  return fd;
}

int net_connect(std::uint32_t address, int port) {
  return net_connecttries(address, port, NET_CONNECTTRIES);
}

int net_connecttries(std::uint32_t address, int port, int attempts) {
  for (int attempt = 1; attempt <= attempts; attempt++) {
    int fd = ConnectOnce(address, port);
    if (fd != NET_ECONNECT) return fd;  // connected, or no socket at all
    // No pause after the last attempt: nothing follows it.
    if (attempt < attempts) os_sleepms(NET_RETRYPAUSEMS);
  }
  return NET_ECONNECT;
}
