// The connection to a node server at its host's address, and the
// portmapper lookup of its port there (the same by the host's name:
// pmap_host.cc): one ONC RPC call (PMAPPROC_GETPORT of portmapper version 2) over TCP, its
// record encoded and the reply decoded here by the XDR rules (big-endian
// 32-bit words, opaque data padded to a whole word), so that no RPC library
// is loaded for one small fixed call. The whole lookup, connection included,
// ends within one deadline however slowly the peer answers.
#include "common/pmap.h"

#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "common/evloop.h"
#include "common/net.h"
#include "common/pmap_internal.h"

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
    if (net_readby(fd, header, 4, deadline) != 4) return {};
    std::uint32_t mark;
    if (!WordReader(header, 4).Next(&mark)) return {};
    std::size_t length = mark & ~LAST_FRAGMENT;
    if (reply.size() + length > PMAP_MAXREPLY) return {};
    std::size_t start = reply.size();
    reply.resize(start + length);
    if (net_readby(fd, reply.data() + start, length, deadline) != static_cast<long>(length)) return {};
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
  int fd = net_connectby(address, port, deadline);
  if (fd < 0) return 0;
  const auto xid = static_cast<std::uint32_t>(getpid()) ^
                   static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  unsigned char call[NET_PMAPCALLBYTES];
  net_pmapcall(xid, version, call);
  int found = 0;
  if (net_sendby(fd, call, sizeof call, deadline) >= 0) {
    std::vector<unsigned char> reply = ReadReply(fd, deadline);
    if (!reply.empty()) found = net_pmapreplyport(reply.data(), reply.size(), xid);
  }
  close(fd);
  return found;
}

int net_pmapgetportaddr(std::uint32_t address, unsigned long version) {
  return net_pmapgetportat(address, PMAP_PORT, version, PMAP_LIMITMS);
}

int net_connectnodeat(std::uint32_t address, unsigned long version, int port, int attempts) {
  if (port == 0) {
    port = net_pmapgetportaddr(address, version);
    if (port <= 0) return -1;
  }
  int fd = net_connecttries(address, port, attempts);
  return fd >= 0 ? fd : -1;
}
