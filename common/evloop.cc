#include "common/evloop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "common/error.h"

namespace {

struct Watch {
  int mask = 0;
  EvFileProc read = nullptr;
  EvFileProc write = nullptr;
  EvFileProc hangup = nullptr;
  void* readData = nullptr;
  void* writeData = nullptr;
  void* hangupData = nullptr;
  // Changes whenever the watch of this descriptor changes, so a pass can tell
  // that the event it waited for belongs to an earlier watch.
  std::uint32_t generation = 0;
  // When the descriptor came to be watched: a pass runs the callbacks in
  // this order, as they came.
  unsigned long order = 0;
  // A descriptor the system cannot wait on (a regular file), which is
  // always ready, as poll() would say.
  bool alwaysReady = false;
};

struct Timer {
  long id;
  long long due;
  EvTimeProc proc;
  void* data;
};

}  // namespace

// Descriptors are waited on with epoll, so a pass costs what is ready, not
// what is watched: a node server holding thousands of connections that say
// nothing is not slowed by them.
struct EvLoop {
  int epoll = -1;
  std::vector<Watch> watches;  // indexed by descriptor
  std::size_t watched = 0;     // descriptors with a non-empty mask
  std::size_t alwaysReady = 0;
  unsigned long nextOrder = 0;
  std::vector<Timer> timers;
  long nextTimer = 1;
  bool stopped = false;
};

long long ev_nowms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

EvLoop* ev_create() {
  auto* loop = new EvLoop;
  loop->epoll = epoll_create1(EPOLL_CLOEXEC);
  return loop;
}

void ev_destroy(EvLoop* loop) {
  if (loop->epoll >= 0) close(loop->epoll);
  delete loop;
}

namespace {

// Tells the system the watch of fd as it stands now (none when its mask is
// empty).
void Register(EvLoop* loop, int fd, Watch& watch, bool wasWatched) {
  if (watch.alwaysReady) {
    if ((watch.mask & (EV_READ | EV_WRITE)) == 0) {
      watch.alwaysReady = false;
      loop->alwaysReady--;
    }
    return;
  }
  if (watch.mask == 0) {
    epoll_ctl(loop->epoll, EPOLL_CTL_DEL, fd, nullptr);
    return;
  }
  epoll_event event{};
  if (watch.mask & EV_READ) event.events |= EPOLLIN;
  if (watch.mask & EV_WRITE) event.events |= EPOLLOUT;
  event.data.u64 = static_cast<std::uint64_t>(watch.generation) << 32 | static_cast<std::uint32_t>(fd);
  int op = wasWatched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  int done = epoll_ctl(loop->epoll, op, fd, &event);
  // A descriptor closed and made anew under a watch that was never ended
  // is registered afresh, and one watched anew replaces the registration.
  if (done != 0 && errno == ENOENT) done = epoll_ctl(loop->epoll, EPOLL_CTL_ADD, fd, &event);
  if (done != 0 && errno == EEXIST) done = epoll_ctl(loop->epoll, EPOLL_CTL_MOD, fd, &event);
  // A hangup watch alone on such a descriptor never fires, as with poll().
  if (done != 0 && errno == EPERM && (watch.mask & (EV_READ | EV_WRITE)) != 0) {
    watch.alwaysReady = true;
    loop->alwaysReady++;
  }
}

}  // namespace

int ev_watch(EvLoop* loop, int fd, int mask, EvFileProc proc, void* data) {
  mask &= EV_READ | EV_WRITE | EV_HANGUP;
  if (fd < 0 || mask == 0 || proc == nullptr) return -1;
  if (static_cast<std::size_t>(fd) >= loop->watches.size()) loop->watches.resize(fd + 1);
  Watch& watch = loop->watches[fd];
  bool wasWatched = watch.mask != 0;
  if (!wasWatched) {
    loop->watched++;
    watch.order = loop->nextOrder++;
  }
  if (mask & EV_READ) {
    watch.read = proc;
    watch.readData = data;
  }
  if (mask & EV_WRITE) {
    watch.write = proc;
    watch.writeData = data;
  }
  if (mask & EV_HANGUP) {
    watch.hangup = proc;
    watch.hangupData = data;
  }
  watch.mask |= mask;
  watch.generation++;
  Register(loop, fd, watch, wasWatched);
  return 0;
}

void ev_unwatch(EvLoop* loop, int fd, int mask) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= loop->watches.size()) return;
  Watch& watch = loop->watches[fd];
  if ((watch.mask & mask) == 0) return;
  watch.mask &= ~mask;
  if (mask & EV_READ) watch.read = nullptr;
  if (mask & EV_WRITE) watch.write = nullptr;
  if (mask & EV_HANGUP) watch.hangup = nullptr;
  watch.generation++;
  if (watch.mask == 0) loop->watched--;
  Register(loop, fd, watch, true);
}

bool ev_watched(const EvLoop* loop, int fd, int mask) {
  return fd >= 0 && static_cast<std::size_t>(fd) < loop->watches.size() &&
         (loop->watches[fd].mask & mask) != 0;
}

long ev_addtimer(EvLoop* loop, long ms, EvTimeProc proc, void* data) {
  long id = loop->nextTimer++;
  loop->timers.push_back({id, ev_nowms() + std::max(ms, 0L), proc, data});
  return id;
}

void ev_deltimer(EvLoop* loop, long id) {
  auto& timers = loop->timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [id](const Timer& timer) { return timer.id == id; }),
               timers.end());
}

namespace {

// Milliseconds the wait may take: the caller's limit, shortened to the next
// due timer; none while a descriptor is always ready.
int WaitFor(const EvLoop* loop, int maxWaitMs) {
  if (loop->alwaysReady > 0) return 0;
  long long wait = maxWaitMs < 0 ? -1 : maxWaitMs;
  if (!loop->timers.empty()) {
    long long due = loop->timers.front().due;
    for (const Timer& timer : loop->timers) due = std::min(due, timer.due);
    long long until = std::max(due - ev_nowms(), 0LL);
    if (wait < 0 || until < wait) wait = until;
  }
  return wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
}

// Runs the timers that are due now; a timer added by a callback waits for the
// next pass.
int RunTimers(EvLoop* loop) {
  long long now = ev_nowms();
  std::vector<long> due;
  for (const Timer& timer : loop->timers) {
    if (timer.due <= now) due.push_back(timer.id);
  }
  int ran = 0;
  for (long id : due) {
    auto it = std::find_if(loop->timers.begin(), loop->timers.end(),
                           [id](const Timer& timer) { return timer.id == id; });
    if (it == loop->timers.end()) continue;  // deleted by an earlier callback
    Timer timer = *it;
    long again = timer.proc(loop, id, timer.data);
    ran++;
    it = std::find_if(loop->timers.begin(), loop->timers.end(),
                      [id](const Timer& t) { return t.id == id; });
    if (it == loop->timers.end()) continue;  // the callback deleted it
    if (again < 0) {
      loop->timers.erase(it);
    } else {
      it->due = ev_nowms() + again;
    }
  }
  return ran;
}

// A descriptor found ready in this pass: its number, the watch it was
// found for, what it is ready for, and where it stands in the pass.
struct Ready {
  int fd;
  std::uint32_t generation;
  bool readable;
  bool writable;
  bool hungup;  // the end or an error, which a hangup watch waits for
  unsigned long order;
};

// What the system found ready, and the descriptors that always are.
std::vector<Ready> Found(const EvLoop* loop, const epoll_event* events, int count) {
  std::vector<Ready> found;
  for (int i = 0; i < count; i++) {
    int fd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
    bool failed = (events[i].events & (EPOLLERR | EPOLLHUP)) != 0;
    found.push_back({fd, static_cast<std::uint32_t>(events[i].data.u64 >> 32),
                     (events[i].events & EPOLLIN) != 0 || failed, (events[i].events & EPOLLOUT) != 0 || failed,
                     failed, loop->watches[fd].order});
  }
  for (std::size_t fd = 0; loop->alwaysReady > 0 && fd < loop->watches.size(); fd++) {
    const Watch& watch = loop->watches[fd];
    if (watch.alwaysReady) found.push_back({static_cast<int>(fd), watch.generation, true, true, false, watch.order});
  }
  std::sort(found.begin(), found.end(), [](const Ready& a, const Ready& b) { return a.order < b.order; });
  return found;
}

}  // namespace

int ev_once(EvLoop* loop, int maxWaitMs) {
  if (loop->epoll < 0) {
    error_report(ERR_WARNING | ERR_SYSTEM, "Unable to wait for descriptors: no epoll instance\n");
    return -1;
  }
  constexpr int MOST = 1024;  // events taken in one pass; the rest wait for the next
  epoll_event events[MOST];
  int count = epoll_wait(loop->epoll, events, MOST, WaitFor(loop, maxWaitMs));
  if (count < 0) {
    if (errno == EINTR) return 0;
    error_report(ERR_WARNING | ERR_SYSTEM, "Unable to wait for descriptors: poll failed (%d)\n", errno);
    return -1;
  }
  int ran = 0;
  for (const Ready& ready : Found(loop, events, count)) {
    // Only the watch the event was found for gets it: one ended, changed or
    // made anew during the pass gets nothing stale.
    auto current = [&](int bit) {
      const Watch& watch = loop->watches[ready.fd];
      return watch.generation == ready.generation && (watch.mask & bit) != 0;
    };
    if (ready.readable && current(EV_READ)) {
      const Watch& watch = loop->watches[ready.fd];
      watch.read(loop, ready.fd, EV_READ, watch.readData);
      ran++;
    }
    if (ready.writable && current(EV_WRITE)) {
      const Watch& watch = loop->watches[ready.fd];
      watch.write(loop, ready.fd, EV_WRITE, watch.writeData);
      ran++;
    }
    if (ready.hungup && current(EV_HANGUP)) {
      const Watch& watch = loop->watches[ready.fd];
      watch.hangup(loop, ready.fd, EV_HANGUP, watch.hangupData);
      ran++;
    }
  }
  return ran + RunTimers(loop);
}

void ev_run(EvLoop* loop) {
  loop->stopped = false;
  while (!loop->stopped && (loop->watched > 0 || !loop->timers.empty())) {
    if (ev_once(loop, -1) < 0) break;
  }
}

void ev_stop(EvLoop* loop) { loop->stopped = true; }

int ev_waitfd(int fd, int mask, long long deadline) {
  short events = 0;
  if (mask & EV_READ) events |= POLLIN;
  if (mask & EV_WRITE) events |= POLLOUT;
  for (;;) {
    int wait = -1;
    if (deadline >= 0) {
      long long left = deadline - ev_nowms();
      wait = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    pollfd waiting{fd, events, 0};
    int ready = poll(&waiting, 1, wait);
    if (ready > 0) return 1;
    if (ready < 0 && errno != EINTR) return -1;
    if (wait == 0) return 0;
  }
}

namespace {

// The stop requests' pipe: the signal handler writes, the event loop reads.
int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  int saved = errno;
  char byte = 1;
  // A full pipe already holds a request.
  [[maybe_unused]] ssize_t written = write(stopPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

int ev_catchstops(bool hangup) {
  if (stopPipe[0] < 0 && pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    stopPipe[0] = stopPipe[1] = -1;
    return -1;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : EV_STOPSIGNALS) {
    if (hangup || signal != SIGHUP) sigaction(signal, &action, nullptr);
  }
  return stopPipe[0];
}
