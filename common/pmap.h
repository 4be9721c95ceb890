// The connection to a node server: to its announced port, or to the port
// that the portmapper of its host gives for the node program.
#pragma once

#include <cstdint>

// The ONC RPC program under which a node server's TCP port is asked from the
// portmapper of its host; the program version is the node's version number.
constexpr unsigned long NODE_PROGNUM = 300629;

// Asks the host's portmapper for the TCP port of NODE_PROGNUM with this
// version: the port, 0 when none is registered or the portmapper does not
// answer, -1 when the host is unknown.
int net_pmapgetport(const char* host, unsigned long version);
// A connection to a node server: to port, or when port is 0 to the port the
// host's portmapper gives for NODE_PROGNUM and version. The socket, or -1.
int node_connect(const char* host, unsigned long version, int port);
// node_connect with a given number of connection attempts (at least one).
int net_connectnode(const char* host, unsigned long version, int port, int attempts);
// net_pmapgetport and net_connectnode of a host given by its IPv4 address
// (host byte order): no name is looked up, so a program that is handed its
// peer's address and uses only these links no name-service code.
int net_pmapgetportaddr(std::uint32_t address, unsigned long version);
int net_connectnodeat(std::uint32_t address, unsigned long version, int port, int attempts);
