// A beat for a peer that waits while this process works for it: while a
// beat is set, the long waits of this process (for a command's process, a
// local copy) give it at least every everyMs, so that the peer can tell a
// process at work from one that stopped answering. One beat at a time per
// process; a Beat object sets one for its scope and restores the one before.
#pragma once

using BeatProc = void (*)(void* data);

class Beat {
 public:
  // proc null: no beat for the scope.
  Beat(BeatProc proc, void* data, int everyMs);
  ~Beat();
  Beat(const Beat&) = delete;
  Beat& operator=(const Beat&) = delete;

 private:
  BeatProc proc_;
  void* data_;
  int everyMs_;
  long long last_;
};

// Gives the beat when it is due (nothing without one).
void beat_due();
// Milliseconds until the beat is due (0 when it is), -1 without a beat.
int beat_msleft();
