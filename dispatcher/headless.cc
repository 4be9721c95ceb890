/*
 * Drives a loaded run without a window. DispRunHeadless puts the show hooks into the run and a
 * watch seam that records each descriptor's handler in a map, while the EvLoop always calls
 * onreadable, which finds that handler by descriptor. The loop runs one wait at a time until the
 * run is finished, the deadline passes or waiting fails. When DispStopSignals gives a descriptor,
 * it is watched as well, and a signal on it stops the run. Afterwards the watch seam is cleared
 * before the loop is destroyed.
 */
#include "dispatcher/headless.h"

#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "common/evloop.h"
#include "dispatcher/control.h"

namespace {

struct Handler {
  DispReadable proc;
  void* client;
};

// The watch seam of one headless run.
struct Headless {
  EvLoop* loop;
  std::unordered_map<int, Handler> handlers;
  Run* run;
  bool stopped;  // a signal stopped the run
};

void onreadable(EvLoop*, int fd, int, void* data) {
  auto* headless = static_cast<Headless*>(data);
  auto found = headless->handlers.find(fd);
  // An event for a descriptor whose handler has already been removed is ignored.
  if (found == headless->handlers.end()) return;
  // Copied out first: the handler may unwatch fd, which erases the map entry during the call.
  Handler handler = found->second;
  handler.proc(handler.client);
}

int watch(void* data, int fd, DispReadable proc, void* client) {
  auto* headless = static_cast<Headless*>(data);
  headless->handlers[fd] = Handler{proc, client};
  return ev_watch(headless->loop, fd, EV_READ, onreadable, headless);
}

void unwatch(void* data, int fd) {
  auto* headless = static_cast<Headless*>(data);
  ev_unwatch(headless->loop, fd, EV_READ);
  headless->handlers.erase(fd);
}

// A stop signal came: the run is stopped, and the loop ends with it.
void onstop(EvLoop* loop, int fd, int, void* data) {
  auto* headless = static_cast<Headless*>(data);
  char requests[64];
  // Reads until read returns no more bytes, so every queued request is used up at once.
  while (read(fd, requests, sizeof requests) > 0) {
  }
  // Unwatched so that the run is stopped only once.
  ev_unwatch(loop, fd, EV_READ);
  headless->stopped = true;
  DispStop(headless->run);
}

}  // namespace

int DispRunHeadless(Run* run, const DispShow& show, long long timeoutMs) {
  Headless headless{ev_create(), {}, run, false};
  run->show = show;
  run->watch = DispWatch{&headless, watch, unwatch};
  int result = HEADLESS_FINISHED;
  if (DispStart(run) != 0) {
    result = HEADLESS_NOSTART;
  } else {
    int stops = DispStopSignals();
    if (stops >= 0) ev_watch(headless.loop, stops, EV_READ, onstop, &headless);
    // A deadline of 0 means no limit; left is then -1, which waits without end.
    long long deadline = timeoutMs > 0 ? ev_nowms() + timeoutMs : 0;
    while (run->state != RUNSTATE_FINISHED) {
      long long left = deadline > 0 ? deadline - ev_nowms() : -1;
      if (deadline > 0 && left <= 0) break;
      // Every channel's event leads to a dispatch step; nothing else runs.
      if (ev_once(headless.loop, left > 0 ? static_cast<int>(std::min(left, 1000000LL)) : -1) < 0) break;
    }
    if (stops >= 0) ev_unwatch(headless.loop, stops, EV_READ);
    // A signal has already called DispStop, so only the timeout branch stops the run here.
    if (headless.stopped) {
      result = HEADLESS_STOPPED;
    } else if (run->state != RUNSTATE_FINISHED) {
      result = HEADLESS_TIMEOUT;
      DispStop(run);
    }
  }
  // Cleared because the seam's data points at headless, which lives only until this function
  // returns.
  run->watch = DispWatch{};
  ev_destroy(headless.loop);
  return result;
}
