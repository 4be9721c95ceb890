// The portmapper call and reply as the lookup encodes and decodes them,
// checked against the XDR routines of libtirpc: the call must be the bytes
// that library sends, and every reply it encodes must read the same.
#include <gtest/gtest.h>
// rpc/rpc.h first: rpc/pmap_prot.h builds on its types.
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "common/net.h"
#include "common/pmap.h"
#include "common/pmap_internal.h"

namespace {

// The call record as libtirpc encodes it: record mark, call header, mapping.
std::vector<unsigned char> ReferenceCall(std::uint32_t xid, unsigned long version) {
  std::vector<unsigned char> record(4 + 256);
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
  xdrmem_create(&xdr, reinterpret_cast<char*>(record.data() + 4), 256, XDR_ENCODE);
  EXPECT_TRUE(xdr_callmsg(&xdr, &call) && xdr_pmap(&xdr, &query));
  std::uint32_t length = xdr_getpos(&xdr);
  xdr_destroy(&xdr);
  std::uint32_t mark = 0x80000000u | length;
  for (int i = 0; i < 4; ++i) record[i] = static_cast<unsigned char>(mark >> (24 - 8 * i));
  record.resize(4 + length);
  return record;
}

TEST(NetPmap, TheCallIsTheRecordOfTheRpcLibrary) {
  for (auto [xid, version] : {std::pair<std::uint32_t, unsigned long>{0, 0},
                              {0x12345678u, 3},
                              {0xffffffffu, 0xfffffffful},
                              {42, 1000000}}) {
    std::vector<unsigned char> expected = ReferenceCall(xid, version);
    ASSERT_EQ(expected.size(), NET_PMAPCALLBYTES);
    unsigned char call[NET_PMAPCALLBYTES];
    net_pmapcall(xid, version, call);
    EXPECT_EQ(std::vector<unsigned char>(call, call + sizeof call), expected) << xid << " " << version;
  }
}

struct ReplyCase {
  const char* what;
  std::uint32_t xid;  // of the reply; the lookup asked with 7
  reply_stat status;
  accept_stat accepted;
  unsigned int verifierBytes;  // a verifier body of this length
  unsigned int port;
  std::size_t cut;  // bytes cut from the end
  int expected;
};

// A reply encoded by libtirpc, without its record mark.
std::vector<unsigned char> ReferenceReply(const ReplyCase& c) {
  std::vector<unsigned char> record(1024);
  char verifier[400] = "verifier body";
  unsigned int port = c.port;
  rpc_msg reply{};
  reply.rm_xid = c.xid;
  reply.rm_direction = REPLY;
  reply.rm_reply.rp_stat = c.status;
  if (c.status == MSG_ACCEPTED) {
    reply.acpted_rply.ar_verf = {AUTH_SHORT, verifier, c.verifierBytes};
    reply.acpted_rply.ar_stat = c.accepted;
    reply.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&port);
    reply.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(xdr_u_int);
    if (c.accepted == PROG_MISMATCH) reply.acpted_rply.ar_vers = {1, 2};
  } else {
    reply.rjcted_rply.rj_stat = AUTH_ERROR;
    reply.rjcted_rply.rj_why = AUTH_BADCRED;
  }
  XDR xdr;
  xdrmem_create(&xdr, reinterpret_cast<char*>(record.data()), static_cast<unsigned>(record.size()), XDR_ENCODE);
  EXPECT_TRUE(xdr_replymsg(&xdr, &reply)) << c.what;
  record.resize(xdr_getpos(&xdr) - c.cut);
  xdr_destroy(&xdr);
  return record;
}

TEST(NetPmap, OnlyAnAcceptedSuccessfulReplyToTheCallGivesAPort) {
  const ReplyCase cases[] = {
      {"plain", 7, MSG_ACCEPTED, SUCCESS, 0, 4321, 0, 4321},
      {"verifier padded to a word", 7, MSG_ACCEPTED, SUCCESS, 13, 4321, 0, 4321},
      {"longest verifier", 7, MSG_ACCEPTED, SUCCESS, 400, 65535, 0, 65535},
      {"not registered", 7, MSG_ACCEPTED, SUCCESS, 0, 0, 0, 0},
      {"port beyond 16 bits", 7, MSG_ACCEPTED, SUCCESS, 0, 70000, 0, 0},
      {"another call's reply", 8, MSG_ACCEPTED, SUCCESS, 0, 4321, 0, 0},
      {"denied", 7, MSG_DENIED, SUCCESS, 0, 0, 0, 0},
      {"program unavailable", 7, MSG_ACCEPTED, PROG_UNAVAIL, 0, 0, 0, 0},
      {"version mismatch", 7, MSG_ACCEPTED, PROG_MISMATCH, 0, 0, 0, 0},
      {"port cut short", 7, MSG_ACCEPTED, SUCCESS, 0, 4321, 1, 0},
      {"verifier cut short", 7, MSG_ACCEPTED, SUCCESS, 13, 4321, 10, 0},
  };
  for (const ReplyCase& c : cases) {
    std::vector<unsigned char> reply = ReferenceReply(c);
    EXPECT_EQ(net_pmapreplyport(reply.data(), reply.size(), 7), c.expected) << c.what;
  }
  // A verifier longer than any the protocol allows (404 bytes) is not read
  // as one, though a port follows it.
  std::vector<unsigned char> overlong(5 * 4 + 404 + 2 * 4, 0);
  const unsigned char head[] = {0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x94};
  std::copy(std::begin(head), std::end(head), overlong.begin());
  overlong[overlong.size() - 2] = 0x10;
  overlong[overlong.size() - 1] = 0xe1;  // port 4321
  EXPECT_EQ(net_pmapreplyport(overlong.data(), overlong.size(), 7), 0);
}

}  // namespace
