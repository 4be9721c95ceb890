// The portmapper lookup of a node server's port: one ONC RPC call
// (PMAPPROC_GETPORT) over TCP, encoded and decoded with the XDR routines of
// libtirpc. The exchange is done here rather than by the library's client,
// whose time limit applies to each read: the whole lookup, connection
// included, must end within one deadline however slowly the peer answers.
#include <netinet/in.h>
#include <poll.h>
// rpc/rpc.h first: rpc/pmap_prot.h builds on its types.
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/net.h"
#include "common/net_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

// A portmapper that does not answer the whole lookup within this time
// counts as giving no answer.
constexpr int PMAP_LIMITMS = 10000;
// The longest reply taken: a GETPORT reply is a few dozen bytes, with a
// verifier of at most 400.
constexpr std::size_t PMAP_MAXREPLY = 1024;
constexpr std::uint32_t LAST_FRAGMENT = 0x80000000u;

// Milliseconds left until the deadline, at least 0.
int Remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until fd is ready for events or the deadline passes: true when ready.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd wait{fd, events, 0};
    int ready = poll(&wait, 1, Remaining(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Sends (sending) or receives exactly n bytes through the non-blocking
// socket before the deadline.
bool MoveAll(int fd, char* bytes, std::size_t n, bool sending, Clock::time_point deadline) {
  while (n > 0) {
    ssize_t moved = sending ? send(fd, bytes, n, MSG_NOSIGNAL) : recv(fd, bytes, n, 0);
    if (moved > 0) {
      bytes += moved;
      n -= static_cast<std::size_t>(moved);
    } else if (moved < 0 && errno == EINTR) {
      continue;
    } else if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, sending ? POLLOUT : POLLIN, deadline)) return false;
    } else {
      return false;  // closed, or an error
    }
  }
  return true;
}

// A non-blocking TCP connection to address, made before the deadline; the
// socket, or -1.
int Connect(const sockaddr_in& address, Clock::time_point deadline) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 &&
      ((errno != EINPROGRESS && errno != EINTR) || net_waitconnect(fd, Remaining(deadline)) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The GETPORT call for program NODE_PROGNUM and version, TCP, as one record
// (a single fragment).
std::vector<char> GetportCall(std::uint32_t xid, unsigned long version) {
  std::vector<char> record(4 + 256);
  rpc_msg call{};
  call.rm_xid = xid;
  call.rm_direction = CALL;
  call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
  call.rm_call.cb_prog = PMAPPROG;
  call.rm_call.cb_vers = PMAPVERS;
  call.rm_call.cb_proc = PMAPPROC_GETPORT;
  call.rm_call.cb_cred = _null_auth;
  call.rm_call.cb_verf = _null_auth;
  pmap query{NODE_PROGNUM, version, IPPROTO_TCP, 0};
  XDR xdr;
  xdrmem_create(&xdr, record.data() + 4, static_cast<unsigned>(record.size() - 4), XDR_ENCODE);
  bool encoded = xdr_callmsg(&xdr, &call) && xdr_pmap(&xdr, &query);
  std::uint32_t length = encoded ? xdr_getpos(&xdr) : 0;
  xdr_destroy(&xdr);
  if (!encoded) return {};
  std::uint32_t mark = htonl(LAST_FRAGMENT | length);
  std::memcpy(record.data(), &mark, 4);
  record.resize(4 + length);
  return record;
}

// The reply record, its fragments joined; empty when it does not arrive
// whole before the deadline or is longer than PMAP_MAXREPLY.
std::vector<char> ReadReply(int fd, Clock::time_point deadline) {
  std::vector<char> reply;
  for (;;) {
    std::uint32_t mark;
    if (!MoveAll(fd, reinterpret_cast<char*>(&mark), 4, false, deadline)) return {};
    mark = ntohl(mark);
    std::size_t length = mark & ~LAST_FRAGMENT;
    if (reply.size() + length > PMAP_MAXREPLY) return {};
    std::size_t start = reply.size();
    reply.resize(start + length);
    if (!MoveAll(fd, reply.data() + start, length, false, deadline)) return {};
    if (mark & LAST_FRAGMENT) return reply;
  }
}

// The port in a GETPORT reply to xid, or 0.
int ReplyPort(std::vector<char>& reply, std::uint32_t xid) {
  unsigned int port = 0;
  rpc_msg message{};
  message.acpted_rply.ar_verf = _null_auth;
  message.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&port);
  message.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(xdr_u_int);
  XDR xdr;
  xdrmem_create(&xdr, reply.data(), static_cast<unsigned>(reply.size()), XDR_DECODE);
  bool decoded = xdr_replymsg(&xdr, &message);
  xdr_destroy(&xdr);
  // The verifier body, if any, was allocated by the decoder.
  if (decoded && message.acpted_rply.ar_verf.oa_base) {
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_opaque_auth),
             reinterpret_cast<char*>(&message.acpted_rply.ar_verf));
  }
  bool accepted = decoded && message.rm_xid == xid && message.rm_direction == REPLY &&
                  message.rm_reply.rp_stat == MSG_ACCEPTED &&
                  message.acpted_rply.ar_stat == SUCCESS;
  return accepted && port <= 65535 ? static_cast<int>(port) : 0;
}

}  // namespace

int net_pmapgetportat(std::uint32_t address, int port, unsigned long version, int limitms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitms);
  int fd = Connect(net_inetaddress(address, port), deadline);
  if (fd < 0) return 0;
  const auto xid = static_cast<std::uint32_t>(getpid()) ^
                   static_cast<std::uint32_t>(Clock::now().time_since_epoch().count());
  std::vector<char> call = GetportCall(xid, version);
  int found = 0;
  if (!call.empty() && MoveAll(fd, call.data(), call.size(), true, deadline)) {
    std::vector<char> reply = ReadReply(fd, deadline);
    if (!reply.empty()) found = ReplyPort(reply, xid);
  }
  close(fd);
  return found;
}

int net_pmapgetport(const char* host, unsigned long version) {
  long address = net_hostaddrh(host);
  if (address == -1) return -1;
  return net_pmapgetportat(static_cast<std::uint32_t>(address), PMAPPORT, version, PMAP_LIMITMS);
}
