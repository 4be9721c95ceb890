// The connection to a node server and the portmapper lookup by the name of
// its host: the name looked up, the rest by the address (pmap.cc).
#include "common/pmap.h"

#include <cstdint>

#include "common/net.h"

int net_pmapgetport(const char* host, unsigned long version) {
  long address = net_hostaddrh(host);
  if (address == -1) return -1;
  return net_pmapgetportaddr(static_cast<std::uint32_t>(address), version);
}

int node_connect(const char* host, unsigned long version, int port) {
  return net_connectnode(host, version, port, NET_CONNECTTRIES);
}

int net_connectnode(const char* host, unsigned long version, int port, int attempts) {
  long address = net_hostaddrh(host);
  if (address == -1) return -1;
  return net_connectnodeat(static_cast<std::uint32_t>(address), version, port, attempts);
}
