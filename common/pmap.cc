// The portmapper lookup of a node server's port (ONC RPC through libtirpc).
#include <fcntl.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/net.h"
#include "common/net_internal.h"

namespace {

// A portmapper that does not take the connection or does not answer within
// these limits counts as giving no answer.
constexpr int PMAP_CONNECTMS = 10000;
constexpr time_t PMAP_CALLSECONDS = 10;

// A TCP connection to the portmapper port of the address, made within
// PMAP_CONNECTMS; the blocking socket, or -1.
int ConnectPortmapper(const sockaddr_in& portmapper) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&portmapper), sizeof portmapper) < 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      close(fd);
      return -1;
    }
    if (net_waitconnect(fd, PMAP_CONNECTMS) != 0) {
      close(fd);
      return -1;
    }
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int net_pmapgetport(const char* host, unsigned long version) {
  long address = net_hostaddrh(host);
  if (address == -1) return -1;
  sockaddr_in portmapper = net_inetaddress(static_cast<std::uint32_t>(address), PMAPPORT);

  int fd = ConnectPortmapper(portmapper);
  if (fd < 0) return 0;
  CLIENT* client = clnttcp_create(&portmapper, PMAPPROG, PMAPVERS, &fd, 0, 0);
  if (!client) {
    close(fd);
    return 0;
  }
  pmap query{NODE_PROGNUM, version, IPPROTO_TCP, 0};
  unsigned short port = 0;
  timeval limit{PMAP_CALLSECONDS, 0};
  clnt_stat status =
      clnt_call(client, PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap),
                reinterpret_cast<char*>(&query), reinterpret_cast<xdrproc_t>(xdr_u_short),
                reinterpret_cast<char*>(&port), limit);
  clnt_destroy(client);  // leaves the socket it was handed open
  close(fd);
  return status == RPC_SUCCESS ? port : 0;
}
