// The portmapper lookup of a node server's port: one ONC RPC call
// (PMAPPROC_GETPORT of portmapper version 2) over TCP, its record encoded
// and the reply decoded here by the XDR rules (big-endian 32-bit words,
// opaque data padded to a whole word), so that no RPC library is loaded for
// one small fixed call. The whole lookup, connection included, ends within
// one deadline however slowly the peer answers.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "common/evloop.h"
#include "common/net.h"
#include "common/net_internal.h"

namespace {

// A portmapper that does not answer the whole lookup within this time
// counts as giving no answer.
constexpr int PMAP_LIMITMS = 10000;
// The longest reply taken: a GETPORT reply is a few dozen bytes, with a
// verifier of at most 400.
constexpr std::size_t PMAP_MAXREPLY = 1024;
constexpr std::uint32_t LAST_FRAGMENT = 0x80000000u;

// The portmapper's port, program, version and GETPORT procedure, and the
// words of the RPC message header.
constexpr int PMAP_PORT = 111;
constexpr std::uint32_t PMAP_PROGRAM = 100000;
constexpr std::uint32_t PMAP_VERSION = 2;
constexpr std::uint32_t PMAP_GETPORT = 3;
constexpr std::uint32_t RPC_VERSION = 2;
constexpr std::uint32_t RPC_CALL = 0;
constexpr std::uint32_t RPC_REPLY = 1;
constexpr std::uint32_t RPC_ACCEPTED = 0;
constexpr std::uint32_t RPC_SUCCESS = 0;
constexpr std::uint32_t AUTH_NONE = 0;
// The longest verifier body a reply may carry.
constexpr std::uint32_t RPC_MAXAUTHBYTES = 400;

// Sends (sending) or receives exactly n bytes through the non-blocking
// socket before the deadline (ev_nowms).
bool MoveAll(int fd, char* bytes, std::size_t n, bool sending, long long deadline) {
  while (n > 0) {
    ssize_t moved = sending ? send(fd, bytes, n, MSG_NOSIGNAL) : recv(fd, bytes, n, 0);
    if (moved > 0) {
      bytes += moved;
      n -= static_cast<std::size_t>(moved);
    } else if (moved < 0 && errno == EINTR) {
      continue;
    } else if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (ev_waitfd(fd, sending ? EV_WRITE : EV_READ, deadline) <= 0) return false;
    } else {
      return false;  // closed, or an error
    }
  }
  return true;
}

// A non-blocking TCP connection to address, made before the deadline; the
// socket, or -1.
int Connect(const sockaddr_in& address, long long deadline) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 &&
      ((errno != EINPROGRESS && errno != EINTR) || net_waitconnect(fd, static_cast<int>(std::max(0LL, deadline - ev_nowms()))) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Appends the 32-bit XDR word value (big-endian) at out.
unsigned char* PutWord(unsigned char* out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<unsigned char>(value >> shift);
  return out;
}

// Reads XDR words from a received record, never past its end.
class WordReader {
 public:
  WordReader(const unsigned char* bytes, std::size_t length) : at_(bytes), end_(bytes + length) {}
  // The next word; false when the record ends first.
  bool Next(std::uint32_t* value) {
    if (end_ - at_ < 4) return false;
    *value = static_cast<std::uint32_t>(at_[0]) << 24 | static_cast<std::uint32_t>(at_[1]) << 16 |
             static_cast<std::uint32_t>(at_[2]) << 8 | at_[3];
    at_ += 4;
    return true;
  }
  // Steps over opaque bytes padded to a whole word; false past the end.
  bool Skip(std::uint32_t length) {
    std::size_t padded = (static_cast<std::size_t>(length) + 3) & ~static_cast<std::size_t>(3);
    if (static_cast<std::size_t>(end_ - at_) < padded) return false;
    at_ += padded;
    return true;
  }
  // The next word, which must equal expected.
  bool Expect(std::uint32_t expected) {
    std::uint32_t value;
    return Next(&value) && value == expected;
  }

 private:
  const unsigned char* at_;
  const unsigned char* end_;
};

// The reply record, its fragments joined; empty when it does not arrive
// whole before the deadline or is longer than PMAP_MAXREPLY.
std::vector<unsigned char> ReadReply(int fd, long long deadline) {
  std::vector<unsigned char> reply;
  for (;;) {
    unsigned char header[4];
    if (!MoveAll(fd, reinterpret_cast<char*>(header), 4, false, deadline)) return {};
    std::uint32_t mark;
    if (!WordReader(header, 4).Next(&mark)) return {};
    std::size_t length = mark & ~LAST_FRAGMENT;
    if (reply.size() + length > PMAP_MAXREPLY) return {};
    std::size_t start = reply.size();
    reply.resize(start + length);
    if (!MoveAll(fd, reinterpret_cast<char*>(reply.data() + start), length, false, deadline)) return {};
    if (mark & LAST_FRAGMENT) return reply;
  }
}

}  // namespace

void net_pmapcall(std::uint32_t xid, unsigned long version, unsigned char call[NET_PMAPCALLBYTES]) {
  const std::uint32_t body = NET_PMAPCALLBYTES - 4;
  unsigned char* at = PutWord(call, LAST_FRAGMENT | body);
  // The call header: no credentials, no verifier.
  for (std::uint32_t word : {xid, RPC_CALL, RPC_VERSION, PMAP_PROGRAM, PMAP_VERSION, PMAP_GETPORT, AUTH_NONE,
                             0u, AUTH_NONE, 0u}) {
    at = PutWord(at, word);
  }
  // The mapping asked for: program, version (as 32 bits, as XDR carries it),
  // protocol, and the port, 0 in a question.
  for (std::uint32_t word : {static_cast<std::uint32_t>(NODE_PROGNUM), static_cast<std::uint32_t>(version),
                             static_cast<std::uint32_t>(IPPROTO_TCP), 0u}) {
    at = PutWord(at, word);
  }
}

int net_pmapreplyport(const unsigned char* reply, std::size_t length, std::uint32_t xid) {
  WordReader words(reply, length);
  std::uint32_t verifierLength;
  std::uint32_t port;
  bool accepted = words.Expect(xid) && words.Expect(RPC_REPLY) && words.Expect(RPC_ACCEPTED) &&
                  words.Skip(4) /* the verifier's flavour */ && words.Next(&verifierLength) &&
                  verifierLength <= RPC_MAXAUTHBYTES && words.Skip(verifierLength) &&
                  words.Expect(RPC_SUCCESS) && words.Next(&port);
  return accepted && port <= 65535 ? static_cast<int>(port) : 0;
}

int net_pmapgetportat(std::uint32_t address, int port, unsigned long version, int limitms) {
  const long long deadline = ev_nowms() + limitms;
  int fd = Connect(net_inetaddress(address, port), deadline);
  if (fd < 0) return 0;
  const auto xid = static_cast<std::uint32_t>(getpid()) ^
                   static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  unsigned char call[NET_PMAPCALLBYTES];
  net_pmapcall(xid, version, call);
  int found = 0;
  if (MoveAll(fd, reinterpret_cast<char*>(call), sizeof call, true, deadline)) {
    std::vector<unsigned char> reply = ReadReply(fd, deadline);
    if (!reply.empty()) found = net_pmapreplyport(reply.data(), reply.size(), xid);
  }
  close(fd);
  return found;
}

int net_pmapgetport(const char* host, unsigned long version) {
  long address = net_hostaddrh(host);
  if (address == -1) return -1;
  return net_pmapgetportat(static_cast<std::uint32_t>(address), PMAP_PORT, version, PMAP_LIMITMS);
}
