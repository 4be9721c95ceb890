// Helpers shared by the network library's own files.
#pragma once

#include <netinet/in.h>

#include <cstdint>

// The IPv4 socket address of address and port, both in host byte order.
sockaddr_in net_inetaddress(std::uint32_t address, int port);

// The portmapper lookup of net_pmapgetport, asked of the portmapper at
// address (host byte order) and port: the port of NODE_PROGNUM with this
// version over TCP, or 0 when none is registered or the whole lookup,
// connection included, does not end within limitms milliseconds, however
// the peer paces its bytes.
int net_pmapgetportat(std::uint32_t address, int port, unsigned long version, int limitms);
