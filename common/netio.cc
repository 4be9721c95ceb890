// The byte moving under the message frames, socket pairs and the options of
// a TCP connection: kept apart from the network lookups of net.cc, so that a
// program that only talks on the descriptors it was given links no
// name-service code.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/evloop.h"
#include "common/net.h"

namespace {

// The one loop that moves n bytes through fd: step(done) reads or writes
// from byte done on and returns what read() returns. With a mask (EV_READ,
// EV_WRITE) each step first waits until fd is ready and the deadline
// (ev_nowms; negative for none) has not passed, so that not even a blocking
// descriptor holds the call past it; with mask 0 the steps follow at once.
// n, fewer when a step met the end, or -1 with errno set (ETIMEDOUT at the
// deadline).
template <typename Step>
long MoveAll(int fd, std::size_t n, int mask, long long deadline, Step step) {
  std::size_t moved = 0;
  while (moved < n) {
    if (mask != 0) {
      int ready = ev_waitfd(fd, mask, deadline);
      if (ready < 0) return -1;
      if (ready == 0) {
        errno = ETIMEDOUT;
        return -1;
      }
    }
    ssize_t now = step(moved);
    if (now < 0) {
      if (errno == EINTR || (mask != 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
      return -1;
    }
    if (now == 0) break;
    moved += static_cast<std::size_t>(now);
  }
  return static_cast<long>(moved);
}

// Reads n bytes into buffer by MoveAll.
long ReadAll(int fd, void* buffer, std::size_t n, int mask, long long deadline) {
  char* at = static_cast<char*>(buffer);
  return MoveAll(fd, n, mask, deadline, [&](std::size_t done) { return read(fd, at + done, n - done); });
}

}  // namespace

long net_readall(int fd, void* buffer, std::size_t n) { return ReadAll(fd, buffer, n, 0, -1); }

long net_readby(int fd, void* buffer, std::size_t n, long long deadline) {
  return ReadAll(fd, buffer, n, EV_READ, deadline);
}

long net_sendby(int fd, const void* bytes, std::size_t n, long long deadline) {
  const char* at = static_cast<const char*>(bytes);
  long sent = MoveAll(fd, n, EV_WRITE, deadline, [&](std::size_t done) {
    return send(fd, at + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
  });
  return sent == static_cast<long>(n) ? sent : -1;
}

namespace {

// writev(), but a pipe without a reader gives EPIPE and no SIGPIPE: the
// signal is blocked for the write and a SIGPIPE it raised is taken back.
ssize_t WriteWithoutSigpipe(int fd, const iovec* parts, int count) {
  sigset_t pipe, previous, pending;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe, &previous);
  sigpending(&pending);
  const bool pendingBefore = sigismember(&pending, SIGPIPE);
  ssize_t written = writev(fd, parts, count);
  int error = errno;
  if (written < 0 && error == EPIPE && !pendingBefore) {
    timespec none{0, 0};
    while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

// Moves *at past the first n bytes of the parts from *at to end, and past
// any empty part after them.
void Advance(iovec* parts, int end, int* at, std::size_t n) {
  while (*at < end && n >= parts[*at].iov_len) {
    n -= parts[*at].iov_len;
    ++*at;
  }
  if (n > 0) {
    parts[*at].iov_base = static_cast<char*>(parts[*at].iov_base) + n;
    parts[*at].iov_len -= n;
  }
}

}  // namespace

long net_writeall(int fd, const void* bytes, std::size_t n) {
  iovec part{const_cast<void*>(bytes), n};
  return net_writevall(fd, &part, 1);
}

long net_writevall(int fd, const iovec* parts, int count) {
  // A socket is written by sendmsg, which raises no SIGPIPE; only what is
  // not one (ENOTSOCK) is looked at: a pipe, the other kind that can raise
  // SIGPIPE, is written with it held back, a file or terminal plainly.
  enum { SOCKET, PIPE, PLAIN } kind = SOCKET;
  std::size_t n = 0;
  for (int i = 0; i < count; ++i) n += parts[i].iov_len;
  // The parts go out through a window of NET_WRITEPARTS that each write
  // moves on by what it took.
  constexpr int WINDOW = NET_WRITEPARTS;
  iovec window[WINDOW];
  int at = 0;
  int size = 0;
  int next = 0;  // the first part not yet in the window
  std::size_t written = 0;
  long sent = MoveAll(fd, n, 0, -1, [&](std::size_t done) -> ssize_t {
    Advance(window, size, &at, done - written);
    written = done;
    while (at == size && next < count) {
      size = count - next < WINDOW ? count - next : WINDOW;
      std::memcpy(window, parts + next, sizeof(iovec) * static_cast<std::size_t>(size));
      next += size;
      at = 0;
      Advance(window, size, &at, 0);
    }
    if (kind == SOCKET) {
      msghdr message{};
      message.msg_iov = window + at;
      message.msg_iovlen = static_cast<std::size_t>(size - at);
      ssize_t now = sendmsg(fd, &message, MSG_NOSIGNAL);
      if (now >= 0 || errno != ENOTSOCK) return now;
      struct stat status;
      kind = fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode) ? PIPE : PLAIN;
    }
    return kind == PIPE ? WriteWithoutSigpipe(fd, window + at, size - at) : writev(fd, window + at, size - at);
  });
  return sent == static_cast<long>(n) ? sent : -1;
}

int net_socketpair(int fds[2]) {
  return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0 ? 0 : -1;
}

void net_tcpoptions(int fd) {
  // Small messages go out at once. The protocols send several frames in a
  // row before they wait for an answer (a request and its file, a file's
  // blocks and its end); with Nagle's rule each such frame would wait for
  // the peer's delayed acknowledgement, tens of milliseconds a time.
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The system's default waits two hours before the first keep-alive probe,
  // and retransmits unacknowledged data for a quarter of an hour.
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  int idle = NET_KEEPIDLE;
  int interval = NET_KEEPINTVL;
  int count = NET_KEEPCNT;
  unsigned int unacknowledged = NET_USERTIMEOUTMS;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
}
