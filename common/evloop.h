// A small event loop shared by the daemons and the Dispatcher's headless
// driver: descriptors watched for reading or writing, and timers. A pass
// costs what is ready, not what is watched (epoll), and runs the callbacks
// of what is ready in the order the descriptors came to be watched.
//
// Single-threaded. Callbacks run from ev_once and ev_run; they may watch,
// unwatch and close any descriptor (their own included) and add or delete
// timers while a pass runs: a descriptor unwatched or watched anew during a
// pass gets no stale event from that pass. There is no limit on descriptor
// numbers or on how many are watched.
#pragma once

#include <csignal>

// Watch bits.
constexpr int EV_READ = 1;
constexpr int EV_WRITE = 2;
// Only the end of the other side or an error, without waiting for input or
// room: a terminal hung up, a pipe whose reader has gone.
constexpr int EV_HANGUP = 4;
// A timer procedure's result that ends the timer.
constexpr long EV_NOMORE = -1;

struct EvLoop;

// Called with the bits that are ready (EV_READ for input, end of file or an
// error on the descriptor; EV_WRITE for room to write or an error; EV_HANGUP
// for a hang-up or an error).
using EvFileProc = void (*)(EvLoop* loop, int fd, int mask, void* data);
// Returns the milliseconds until it fires again, or EV_NOMORE.
using EvTimeProc = long (*)(EvLoop* loop, long id, void* data);

EvLoop* ev_create();
void ev_destroy(EvLoop* loop);

// Watches fd for the bits of mask with proc; replaces an earlier watch of fd
// for those bits. 0, or -1 for a negative descriptor, an empty mask or no proc.
int ev_watch(EvLoop* loop, int fd, int mask, EvFileProc proc, void* data);
// Ends the watch of fd for the bits of mask. Call it before closing fd.
void ev_unwatch(EvLoop* loop, int fd, int mask);
// Whether fd is watched for any of the bits of mask.
bool ev_watched(const EvLoop* loop, int fd, int mask);

// A timer that fires ms milliseconds from now: its id (above 0).
long ev_addtimer(EvLoop* loop, long ms, EvTimeProc proc, void* data);
// Ends the timer; an unknown id is ignored.
void ev_deltimer(EvLoop* loop, long id);

// One pass: waits at most maxWaitMs (-1: until a descriptor is ready or a
// timer is due), then runs the callbacks of what is ready and the timers that
// are due. The number of callbacks run, or -1 when poll failed (an interrupted
// wait is 0).
int ev_once(EvLoop* loop, int maxWaitMs);
// Runs passes until ev_stop is called or nothing is left to wait for (no
// descriptor watched and no timer).
void ev_run(EvLoop* loop);
void ev_stop(EvLoop* loop);

// Monotonic milliseconds, the clock of the timers and of every deadline.
long long ev_nowms();

// The one wait on a single descriptor: until fd is ready for the bits of
// mask (as ev_watch tells them, an error or the end counting as ready) or
// the deadline (ev_nowms; negative for none) has passed, a deadline for the
// whole call whatever signals interrupt it. A descriptor that is ready when
// the deadline has passed already is still seen. 1 ready, 0 the deadline
// passed, -1 poll failed (errno set).
int ev_waitfd(int fd, int mask, long long deadline);

// The signals that ask a program to stop: SIGTERM, SIGINT, and SIGHUP (its
// terminal closed or its login ended).
inline constexpr int EV_STOPSIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// From the first call on, each stop signal (SIGHUP only with hangup: a
// program that outlives its login keeps ignoring it) only asks the program
// to stop: its handler makes the returned descriptor readable, for the
// program's event loop to watch, so that the request is seen at once
// wherever the loop waits, also when the signal came just before a wait
// began. Reading the descriptor takes the requests. The same descriptor on
// every call (a later call adds its signals); -1 when it cannot be made,
// and the signals then keep what they had.
int ev_catchstops(bool hangup = true);
