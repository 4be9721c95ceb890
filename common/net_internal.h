// Helpers shared by the network library's own files.
#pragma once

#include <netinet/in.h>

#include <cstdint>

// The IPv4 socket address of address and port, both in host byte order.
sockaddr_in net_inetaddress(std::uint32_t address, int port);

// Begins a connection to address (host byte order) and port on a new
// non-blocking socket: the socket, whose connect is done or in progress
// (writable once it has ended; net_waitconnect tells how), NET_ESOCKET when
// no socket can be made, or NET_ECONNECT when the attempt failed at once.
int net_connectbegin(std::uint32_t address, int port);

// Waits for a connect in progress on fd to finish, at most ms milliseconds
// (-1: without limit): 0 when it connected, -1 when it failed or the time
// ran out.
int net_waitconnect(int fd, int ms);

// The portmapper lookup of net_pmapgetport, asked of the portmapper at
// address (host byte order) and port: the port of NODE_PROGNUM with this
// version over TCP, or 0 when none is registered or the whole lookup,
// connection included, does not end within limitms milliseconds, however
// the peer paces its bytes.
int net_pmapgetportat(std::uint32_t address, int port, unsigned long version, int limitms);
