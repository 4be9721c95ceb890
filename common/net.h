// Network primitives under the message channels: host-address lookup, TCP
// listen, accept with a time-out and connect with retries, reads and writes
// of whole buffers, and Unix-domain socket pairs.
//
// The operations that make a socket return it (zero or positive) or a
// distinct negative code for the step that failed (NET_* below). Every
// descriptor they make is close-on-exec.
#pragma once

#include <cstddef>
#include <cstdint>

struct iovec;

// Failing steps of the socket-making operations.
constexpr int NET_ESOCKET = -1;   // socket creation, or unknown host
constexpr int NET_EBIND = -2;     // bind
constexpr int NET_ELISTEN = -3;   // listen
constexpr int NET_EACCEPT = -4;   // accept, or the accept time-out expired
constexpr int NET_ENAME = -5;     // reading the bound address (getsockname)
constexpr int NET_ECONNECT = -6;  // every connection attempt failed

// Connection attempts of net_connect and the pause after each failed one.
constexpr int NET_CONNECTTRIES = 16;
constexpr int NET_RETRYPAUSEMS = 2000;
// The longest one connection attempt may take: a host that drops packets
// fails the attempt instead of holding it for minutes.
constexpr int NET_ATTEMPTMS = 5000;

// How every TCP connection notices a peer that fell silent (a host down or
// a link cut, where no reset arrives): after NET_KEEPIDLE seconds without a
// byte from the peer, keep-alive probes NET_KEEPINTVL seconds apart, and the
// connection ends after NET_KEEPCNT unanswered ones; data the peer has not
// acknowledged for NET_USERTIMEOUTMS ends it too, since no probe is sent
// while data is in flight. Either way a silent peer is noticed within 60 s.
constexpr int NET_KEEPIDLE = 10;
constexpr int NET_KEEPINTVL = 5;
constexpr int NET_KEEPCNT = 4;
constexpr int NET_USERTIMEOUTMS = 45000;

// Gives a TCP socket the settings every connection of the system has: the
// silent-peer limits above, and small messages sent at once (no Nagle
// delay). Every socket that net_connectbegin, net_openport and net_accept
// make has them; a socket accepted elsewhere is given them here. Fails
// harmlessly on a socket that is not TCP.
void net_tcpoptions(int fd);

// The host's first IPv4 address: in network byte order (net_hostaddr) or in
// host byte order (net_hostaddrh); -1 when the host is unknown.
long net_hostaddr(const char* host);
long net_hostaddrh(const char* host);
// net_hostaddr of this host's own name; -1 on failure.
long net_myaddr();

// A TCP socket bound to this host's own address (not the wildcard address)
// on a port the system chooses, stored in *port in host order. The socket,
// or NET_ESOCKET, NET_EBIND, NET_ENAME.
int net_openport(int* port);
// Accepts one connection on the listening socket sock, waiting at most
// seconds for the whole call (0: no limit). The new socket (blocking), or
// NET_EACCEPT when accept fails or the time is up. No signal is involved.
int net_accept(int sock, int seconds);
// A TCP connection to address (IPv4, host byte order) and port, after at most
// NET_CONNECTTRIES attempts NET_RETRYPAUSEMS apart, each at most
// NET_ATTEMPTMS long. The socket (blocking), NET_ESOCKET or NET_ECONNECT
// (errno says why the last attempt failed).
int net_connect(std::uint32_t address, int port);
// net_connect with a given number of attempts (at least one).
int net_connecttries(std::uint32_t address, int port, int attempts);
// Begins a connection to address (host byte order) and port on a new
// non-blocking socket: the socket, whose connect is done or in progress
// (writable once it has ended; net_waitconnect tells how), NET_ESOCKET when
// no socket can be made, or NET_ECONNECT when the attempt failed at once.
int net_connectbegin(std::uint32_t address, int port);
// Waits for a connect in progress on fd to finish, at most ms milliseconds
// (-1: without limit): 0 when it connected, -1 when it failed or the time
// ran out (errno says why: ETIMEDOUT for the time).
int net_waitconnect(int fd, int ms);
// One connection attempt that ends before the deadline (ev_nowms): the
// socket, connected and non-blocking, NET_ESOCKET when no socket can be
// made, or NET_ECONNECT when the attempt failed or the deadline passed
// (errno says why: ETIMEDOUT for the time).
int net_connectby(std::uint32_t address, int port, long long deadline);

// Reads until n bytes have arrived: n, fewer when the peer closed the
// connection first, or -1 on an error.
long net_readall(int fd, void* buffer, std::size_t n);
// net_readall that ends at the deadline (ev_nowms; negative for none) however
// the peer paces its bytes: n, fewer when the peer closed the connection
// first, or -1 with errno set on an error or at the deadline (ETIMEDOUT).
long net_readby(int fd, void* buffer, std::size_t n, long long deadline);
// Sends all n bytes on the socket fd before the deadline: n, or -1 with errno
// set on an error or at the deadline (ETIMEDOUT). A peer that has gone is an
// error, never a SIGPIPE.
long net_sendby(int fd, const void* bytes, std::size_t n, long long deadline);
// Writes all n bytes (to a socket, a pipe or a file): n, or -1 on an error or
// a write that moves no byte. A socket whose peer has gone, or a pipe
// without a reader, is an error, never a SIGPIPE.
long net_writeall(int fd, const void* bytes, std::size_t n);
// net_writeall of the bytes of count parts in order, gathered into as few
// writes as the system takes (any count, NET_WRITEPARTS parts at most to a
// write): their total, or -1.
constexpr int NET_WRITEPARTS = 128;
long net_writevall(int fd, const iovec* parts, int count);
// A connected pair of Unix-domain stream sockets in fds[0], fds[1]; 0 or -1.
int net_socketpair(int fds[2]);
