#include "common/net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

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

long net_hostaddr(const char* host) {
  if (!host || !*host) return -1;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return -1;
  std::uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return static_cast<long>(address);
}

long net_hostaddrh(const char* host) {
  long address = net_hostaddr(host);
  if (address == -1) return -1;
  return static_cast<long>(ntohl(static_cast<std::uint32_t>(address)));
}

long net_myaddr() {
  char name[80];
  if (gethostname(name, sizeof name) != 0) return -1;
  name[sizeof name - 1] = '\0';
  return net_hostaddr(name);
}

int net_openport(int* port) {
  long address = net_myaddr();
  if (address == -1) return NET_ESOCKET;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return NET_ESOCKET;
  net_tcpoptions(fd);  // the connections it accepts inherit the settings
  sockaddr_in local = InetAddress(ntohl(static_cast<std::uint32_t>(address)), 0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
    close(fd);
    return NET_EBIND;
  }
  socklen_t length = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) < 0) {
    close(fd);
    return NET_ENAME;
  }
  *port = ntohs(local.sin_port);
  return fd;
}

int net_accept(int sock, int seconds) {
  const long long deadline = seconds > 0 ? ev_nowms() + seconds * 1000LL : -1;
  // Only a listening socket ever has a connection to take.
  int listening = 0;
  socklen_t length = sizeof listening;
  if (getsockopt(sock, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) return NET_EACCEPT;
  for (;;) {
    // The listening socket may be non-blocking: a connection that went
    // before it was taken is waited for anew.
    if (ev_waitfd(sock, EV_READ, deadline) <= 0) return NET_EACCEPT;
    int fd = accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      net_tcpoptions(fd);
      return fd;
    }
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) return NET_EACCEPT;
  }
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
