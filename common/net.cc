// The network operations that look names up (a host's address, this host's
// own) and those made on them: the listening socket on this host's own
// address, and the accept. The connections to an address a program is
// handed are apart from them (net_connect.cc), so that such a program links
// no name-service code.
#include "common/net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/evloop.h"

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
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = static_cast<std::uint32_t>(address);  // in network byte order already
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
