#include "daemons/nodeconnect.h"

#include <unistd.h>

#include <cstdint>
#include <string>

#include "common/auth.h"
#include "common/evloop.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/pmap.h"
#include "common/os.h"

struct NodeConnect {
  EvLoop* loop = nullptr;
  std::uint32_t address = 0;
  int port = 0;
  int attempts = 1;
  int attempt = 0;
  std::string role;
  NodeConnectProc done = nullptr;
  void* data = nullptr;
  int fd = -1;
  long timer = 0;  // the attempt's limit, the pause, the proof's limit or the failure report
  AuthClient* auth = nullptr;
  MsgReader reader;
  std::string why;
};

namespace {

void attempt(NodeConnect* pending);

// Ends what is pending: the watch, the timer, the proof and, unless it is
// handed on, the socket.
void release(NodeConnect* pending, bool closeIt) {
  if (pending->fd >= 0) {
    ev_unwatch(pending->loop, pending->fd, EV_READ | EV_WRITE);
    if (closeIt) close(pending->fd);
    pending->fd = -1;
  }
  if (pending->timer) ev_deltimer(pending->loop, pending->timer);
  pending->timer = 0;
  auth_clientend(pending->auth);
  pending->auth = nullptr;
  pending->reader = MsgReader();
}

void finish(NodeConnect* pending, int fd) {
  NodeConnectProc done = pending->done;
  void* data = pending->data;
  std::string why = pending->why;
  delete pending;
  done(fd, why.c_str(), data);
}

void fail(NodeConnect* pending, const std::string& why) {
  release(pending, true);
  pending->why = why;
  finish(pending, -1);
}

long onfailure(EvLoop*, long, void* data) {
  auto* pending = static_cast<NodeConnect*>(data);
  pending->timer = 0;
  fail(pending, pending->why);
  return EV_NOMORE;
}

long onpause(EvLoop*, long, void* data) {
  auto* pending = static_cast<NodeConnect*>(data);
  pending->timer = 0;
  attempt(pending);
  return EV_NOMORE;
}

// The attempt failed: the next one after the pause, or the end, said as
// the last attempt ended (cutShort: the server closed it during the proof).
void retry(NodeConnect* pending, bool cutShort = false) {
  release(pending, true);
  if (pending->attempt >= pending->attempts) {
    std::string tries = std::to_string(pending->attempts) + " attempts";
    pending->why = cutShort ? "the node server closed the connection before the proof, " + tries
                            : "no connection after " + tries;
    finish(pending, -1);
    return;
  }
  pending->timer = ev_addtimer(pending->loop, NET_RETRYPAUSEMS, onpause, pending);
}

long onprooflimit(EvLoop*, long, void* data) {
  auto* pending = static_cast<NodeConnect*>(data);
  pending->timer = 0;
  fail(pending, "the node server did not complete the proof in time");
  return EV_NOMORE;
}

void onproof(EvLoop*, int fd, int, void* data) {
  auto* pending = static_cast<NodeConnect*>(data);
  int length = msg_readsome(&pending->reader, fd, AUTH_MAXFRAME, 0);
  if (length == MSG_PARTIAL) return;
  if (length <= 0) {
    // A busy node server may close a connection that has yet to prove
    // itself to make room for another: that is one attempt.
    retry(pending, true);
    return;
  }
  std::string reply;
  int step = auth_clientstep(pending->auth, pending->reader.payload.c_str(),
                             static_cast<std::size_t>(length), &reply);
  if (step == AUTH_MORE && msg_send(fd, reply.c_str()) <= 0) {
    retry(pending, true);
  } else if (step == AUTH_FAILED) {
    fail(pending, std::string("the node server did not prove that it serves this run: ") +
                      auth_lasterror());
  } else if (step == AUTH_DONE) {
    int proven = pending->fd;
    release(pending, false);
    finish(pending, proven);
  }
}

void onconnected(EvLoop* loop, int fd, int, void* data) {
  auto* pending = static_cast<NodeConnect*>(data);
  ev_unwatch(loop, fd, EV_WRITE);
  ev_deltimer(loop, pending->timer);
  pending->timer = 0;
  if (net_waitconnect(fd, 0) < 0) {
    retry(pending);
    return;
  }
  if (os_setblocking(fd, true) != 0) {
    retry(pending);
    return;
  }
  // The node server speaks first: its challenge.
  pending->auth = auth_clientbegin(pending->role.c_str());
  if (!pending->auth) {
    fail(pending, auth_lasterror());
    return;
  }
  ev_watch(loop, fd, EV_READ, onproof, pending);
  pending->timer = ev_addtimer(loop, AUTH_TIMEOUTMS, onprooflimit, pending);
}

long onattemptlimit(EvLoop*, long, void* data) {
  auto* pending = static_cast<NodeConnect*>(data);
  pending->timer = 0;
  retry(pending);
  return EV_NOMORE;
}

void attempt(NodeConnect* pending) {
  pending->attempt++;
  int fd = net_connectbegin(pending->address, pending->port);
  if (fd == NET_ESOCKET) {
    fail(pending, "no socket for the connection");
    return;
  }
  if (fd < 0) {
    retry(pending);
    return;
  }
  pending->fd = fd;
  ev_watch(pending->loop, fd, EV_WRITE, onconnected, pending);
  pending->timer = ev_addtimer(pending->loop, NET_ATTEMPTMS, onattemptlimit, pending);
}

// The reply of the portmapper or the host lookup came at once: the failure
// is reported from the loop, as every other outcome.
NodeConnect* failsoon(NodeConnect* pending, const std::string& why) {
  pending->why = why;
  pending->timer = ev_addtimer(pending->loop, 0, onfailure, pending);
  return pending;
}

}  // namespace

NodeConnect* node_connectbegin(EvLoop* loop, const char* host, unsigned long version, int port,
                               int attempts, const char* role, NodeConnectProc done, void* data) {
  auto* pending = new NodeConnect;
  pending->loop = loop;
  pending->attempts = attempts < 1 ? 1 : attempts;
  pending->role = role;
  pending->done = done;
  pending->data = data;
  long address = net_hostaddrh(host);
  if (address == -1) return failsoon(pending, "unknown host");
  pending->address = static_cast<std::uint32_t>(address);
  pending->port = port;
  if (port == 0) {
    pending->port = net_pmapgetport(host, version);
    if (pending->port <= 0) return failsoon(pending, "the portmapper knows no node server there");
  }
  // The first attempt also begins from the loop, so done never runs here.
  pending->timer = ev_addtimer(loop, 0, onpause, pending);
  return pending;
}

void node_connectcancel(NodeConnect* pending) {
  if (!pending) return;
  release(pending, true);
  delete pending;
}
