/*
 * Keeps the process's one current beat in a single global. A Beat saves the one before it,
 * including when it last came, and its destructor restores that. beat_due gives the beat once
 * everyMs have passed since the last. beat_msleft clamps the time left to 0 up to everyMs.
 */
#include "common/beat.h"

#include <algorithm>

#include "common/evloop.h"

namespace {

struct Current {
  BeatProc proc = nullptr;
  void* data = nullptr;
  int everyMs = 0;
  long long last = 0;  // ev_nowms() of the last beat, or of the start
};

Current current;

}  // namespace

Beat::Beat(BeatProc proc, void* data, int everyMs)
    : proc_(current.proc), data_(current.data), everyMs_(current.everyMs), last_(current.last) {
  current = {proc, data, everyMs, ev_nowms()};
}

Beat::~Beat() { current = {proc_, data_, everyMs_, last_}; }

void beat_due() {
  if (!current.proc) return;
  long long now = ev_nowms();
  if (now - current.last < current.everyMs) return;
  current.last = now;
  current.proc(current.data);
}

int beat_msleft() {
  if (!current.proc) return -1;
  long long left = current.last + current.everyMs - ev_nowms();
  return static_cast<int>(std::clamp(left, 0LL, static_cast<long long>(current.everyMs)));
}
