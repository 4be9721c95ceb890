#include "common/evloop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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
  // that the event it polled for belongs to an earlier watch.
  unsigned long generation = 0;
};

struct Timer {
  long id;
  long long due;
  EvTimeProc proc;
  void* data;
};

}  // namespace

struct EvLoop {
  std::vector<Watch> watches;  // indexed by descriptor
  std::vector<int> watched;    // the descriptors with a non-empty mask
  std::vector<Timer> timers;
  long nextTimer = 1;
  bool stopped = false;
};

long long ev_nowms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

EvLoop* ev_create() { return new EvLoop; }

void ev_destroy(EvLoop* loop) { delete loop; }

int ev_watch(EvLoop* loop, int fd, int mask, EvFileProc proc, void* data) {
  mask &= EV_READ | EV_WRITE | EV_HANGUP;
  if (fd < 0 || mask == 0 || proc == nullptr) return -1;
  if (static_cast<std::size_t>(fd) >= loop->watches.size()) loop->watches.resize(fd + 1);
  Watch& watch = loop->watches[fd];
  if (watch.mask == 0) loop->watched.push_back(fd);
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
  if (watch.mask == 0) {
    loop->watched.erase(std::find(loop->watched.begin(), loop->watched.end(), fd));
  }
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

// Milliseconds poll may wait: the caller's limit, shortened to the next due
// timer.
int WaitFor(const EvLoop* loop, int maxWaitMs) {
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

}  // namespace

int ev_once(EvLoop* loop, int maxWaitMs) {
  std::vector<pollfd> polled;
  std::vector<unsigned long> generations;
  polled.reserve(loop->watched.size());
  for (int fd : loop->watched) {
    const Watch& watch = loop->watches[fd];
    short events = 0;
    if (watch.mask & EV_READ) events |= POLLIN;
    if (watch.mask & EV_WRITE) events |= POLLOUT;
    polled.push_back({fd, events, 0});
    generations.push_back(watch.generation);
  }
  int ready = poll(polled.data(), polled.size(), WaitFor(loop, maxWaitMs));
  if (ready < 0) {
    if (errno == EINTR) return 0;
    error_report(ERR_WARNING | ERR_SYSTEM, "Unable to wait for descriptors: poll failed (%d)\n",
                 errno);
    return -1;
  }
  int ran = 0;
  for (std::size_t i = 0; i < polled.size() && ready > 0; i++) {
    short revents = polled[i].revents;
    if (revents == 0) continue;
    int fd = polled[i].fd;
    if (revents & POLLNVAL) {
      // Closed without being unwatched: drop the watch rather than spin on it.
      error_report(ERR_WARNING | ERR_SYSTEM, "Descriptor %d was closed while it was watched\n",
                   fd);
      ev_unwatch(loop, fd, EV_READ | EV_WRITE | EV_HANGUP);
      continue;
    }
    bool failed = (revents & (POLLERR | POLLHUP)) != 0;
    if ((revents & POLLIN || failed) && loop->watches[fd].generation == generations[i] &&
        loop->watches[fd].mask & EV_READ) {
      const Watch& watch = loop->watches[fd];
      watch.read(loop, fd, EV_READ, watch.readData);
      ran++;
    }
    if ((revents & POLLOUT || failed) && loop->watches[fd].generation == generations[i] &&
        loop->watches[fd].mask & EV_WRITE) {
      const Watch& watch = loop->watches[fd];
      watch.write(loop, fd, EV_WRITE, watch.writeData);
      ran++;
    }
    if (failed && loop->watches[fd].generation == generations[i] && loop->watches[fd].mask & EV_HANGUP) {
      const Watch& watch = loop->watches[fd];
      watch.hangup(loop, fd, EV_HANGUP, watch.hangupData);
      ran++;
    }
  }
  return ran + RunTimers(loop);
}

void ev_run(EvLoop* loop) {
  loop->stopped = false;
  while (!loop->stopped && (!loop->watched.empty() || !loop->timers.empty())) {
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
