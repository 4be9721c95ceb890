// The steps of the portmapper lookup, for its tests.
#pragma once

#include <cstddef>
#include <cstdint>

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
