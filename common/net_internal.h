// Helpers shared by the network library's own files.
#pragma once

#include <netinet/in.h>

#include <cstddef>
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

// The GETPORT call record that net_pmapgetportat sends: record mark and the
// 56-byte call for NODE_PROGNUM with this version over TCP, with this xid.
constexpr std::size_t NET_PMAPCALLBYTES = 60;
void net_pmapcall(std::uint32_t xid, unsigned long version, unsigned char call[NET_PMAPCALLBYTES]);
// The port in a GETPORT reply record (without its record mark) to xid; 0
// for anything but an accepted, successful reply of a port that fits 16 bits.
int net_pmapreplyport(const unsigned char* reply, std::size_t length, std::uint32_t xid);
