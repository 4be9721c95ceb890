#include "common/evloop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

struct Pair {
  int fds[2];
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~Pair() {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
};

struct Seen {
  std::vector<int> fds;
  std::vector<int> masks;
};

void Record(EvLoop*, int fd, int mask, void* data) {
  auto* seen = static_cast<Seen*>(data);
  seen->fds.push_back(fd);
  seen->masks.push_back(mask);
  char byte;
  if (mask & EV_READ) (void)read(fd, &byte, 1);
}

TEST(EvLoop, RunsTheCallbacksOfReadyDescriptorsOnly) {
  EvLoop* loop = ev_create();
  Pair a, b;
  Seen seen;
  ASSERT_EQ(ev_watch(loop, a.fds[0], EV_READ, Record, &seen), 0);
  ASSERT_EQ(ev_watch(loop, b.fds[0], EV_READ, Record, &seen), 0);
  ASSERT_EQ(write(b.fds[1], "x", 1), 1);
  EXPECT_EQ(ev_once(loop, 1000), 1);
  EXPECT_EQ(seen.fds, std::vector<int>{b.fds[0]});
  EXPECT_EQ(seen.masks, std::vector<int>{EV_READ});
  // Nothing ready: the pass waits its limit and runs nothing.
  EXPECT_EQ(ev_once(loop, 10), 0);
  // A socket always has room to write.
  ASSERT_EQ(ev_watch(loop, a.fds[1], EV_WRITE, Record, &seen), 0);
  EXPECT_EQ(ev_once(loop, 1000), 1);
  EXPECT_EQ(seen.masks.back(), EV_WRITE);
  ev_destroy(loop);
}

// A hang-up watch sees neither input nor room to write, only the other
// side's end.
TEST(EvLoop, AHangupWatchSeesOnlyTheEnd) {
  EvLoop* loop = ev_create();
  Pair a;
  Seen seen;
  ASSERT_EQ(ev_watch(loop, a.fds[0], EV_HANGUP, Record, &seen), 0);
  ASSERT_EQ(write(a.fds[1], "x", 1), 1);
  EXPECT_EQ(ev_once(loop, 10), 0);
  close(a.fds[1]);
  a.fds[1] = -1;
  EXPECT_EQ(ev_once(loop, 1000), 1);
  EXPECT_EQ(seen.masks, std::vector<int>{EV_HANGUP});
  ev_destroy(loop);
}

TEST(EvLoop, RefusesBadWatches) {
  EvLoop* loop = ev_create();
  Seen seen;
  EXPECT_EQ(ev_watch(loop, -1, EV_READ, Record, &seen), -1);
  EXPECT_EQ(ev_watch(loop, 0, 0, Record, &seen), -1);
  EXPECT_EQ(ev_watch(loop, 0, EV_READ, nullptr, &seen), -1);
  EXPECT_FALSE(ev_watched(loop, 0, EV_READ));
  ev_destroy(loop);
}

// A callback that unwatches and closes another ready descriptor: that
// descriptor's event of the same pass is not delivered, even when its
// number is reused by a new watch at once.
struct Closer {
  int victim;
  Pair* replacement;
  Seen* seen;
  int calls = 0;
};

void CloseOther(EvLoop* loop, int fd, int, void* data) {
  auto* closer = static_cast<Closer*>(data);
  closer->calls++;
  char byte;
  (void)read(fd, &byte, 1);
  ev_unwatch(loop, closer->victim, EV_READ);
  close(closer->victim);
  // socketpair takes the lowest free numbers: the victim's number comes back.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, closer->replacement->fds), 0);
  ev_watch(loop, closer->replacement->fds[0], EV_READ, Record, closer->seen);
  ev_unwatch(loop, fd, EV_READ);
}

TEST(EvLoop, AnUnwatchedDescriptorGetsNoStaleEvent) {
  EvLoop* loop = ev_create();
  Pair first, second, replacement;
  close(replacement.fds[0]);
  close(replacement.fds[1]);
  Seen seen;
  // The first watched descriptor's callback runs first in the pass.
  Closer closer{second.fds[0], &replacement, &seen};
  ASSERT_EQ(ev_watch(loop, first.fds[0], EV_READ, CloseOther, &closer), 0);
  ASSERT_EQ(ev_watch(loop, second.fds[0], EV_READ, Record, &seen), 0);
  ASSERT_EQ(write(first.fds[1], "x", 1), 1);
  ASSERT_EQ(write(second.fds[1], "x", 1), 1);
  ev_once(loop, 1000);
  second.fds[0] = -1;  // closed by the callback
  EXPECT_EQ(closer.calls, 1);
  EXPECT_TRUE(seen.fds.empty());
  ev_unwatch(loop, replacement.fds[0], EV_READ);
  ev_destroy(loop);
}

TEST(EvLoop, WatchesDescriptorsAboveTheSelectLimit) {
  EvLoop* loop = ev_create();
  Pair pair;
  int high = dup2(pair.fds[0], 3000);
  ASSERT_EQ(high, 3000);
  Seen seen;
  ASSERT_EQ(ev_watch(loop, high, EV_READ, Record, &seen), 0);
  ASSERT_EQ(write(pair.fds[1], "x", 1), 1);
  EXPECT_EQ(ev_once(loop, 1000), 1);
  EXPECT_EQ(seen.fds, std::vector<int>{3000});
  ev_unwatch(loop, high, EV_READ);
  close(high);
  ev_destroy(loop);
}

TEST(EvLoop, HangupIsDeliveredAsReadable) {
  EvLoop* loop = ev_create();
  Pair pair;
  Seen seen;
  ASSERT_EQ(ev_watch(loop, pair.fds[0], EV_READ, Record, &seen), 0);
  close(pair.fds[1]);
  pair.fds[1] = -1;
  EXPECT_EQ(ev_once(loop, 1000), 1);
  EXPECT_EQ(seen.masks, std::vector<int>{EV_READ});
  ev_destroy(loop);
}

struct Ticks {
  int count = 0;
  int limit = 3;
  long other = 0;
};

long Tick(EvLoop* loop, long, void* data) {
  auto* ticks = static_cast<Ticks*>(data);
  ticks->count++;
  if (ticks->other) ev_deltimer(loop, ticks->other);
  return ticks->count < ticks->limit ? 5 : EV_NOMORE;
}

TEST(EvLoop, TimersRepeatUntilTheyEndAndRunEndsWhenNothingIsLeft) {
  EvLoop* loop = ev_create();
  Ticks ticks;
  long id = ev_addtimer(loop, 5, Tick, &ticks);
  EXPECT_GT(id, 0);
  long long start = ev_nowms();
  ev_run(loop);
  EXPECT_EQ(ticks.count, 3);
  EXPECT_GE(ev_nowms() - start, 10);
  ev_destroy(loop);
}

TEST(EvLoop, ATimerDeletedByAnotherDoesNotRun) {
  EvLoop* loop = ev_create();
  Ticks first{0, 1, 0}, second{0, 1, 0};
  first.other = ev_addtimer(loop, 50, Tick, &second);
  ev_addtimer(loop, 0, Tick, &first);
  ev_deltimer(loop, 999);  // unknown ids are ignored
  EXPECT_EQ(ev_once(loop, 0), 1);
  ev_run(loop);  // nothing is left: returns at once
  EXPECT_EQ(first.count, 1);
  EXPECT_EQ(second.count, 0);
  ev_destroy(loop);
}

void StopIt(EvLoop* loop, int fd, int, void*) {
  char byte;
  (void)read(fd, &byte, 1);
  ev_stop(loop);
}

TEST(EvLoop, StopEndsRun) {
  EvLoop* loop = ev_create();
  Pair pair;
  ASSERT_EQ(ev_watch(loop, pair.fds[0], EV_READ, StopIt, nullptr), 0);
  ASSERT_EQ(write(pair.fds[1], "x", 1), 1);
  ev_run(loop);  // returns because the callback stopped it
  EXPECT_TRUE(ev_watched(loop, pair.fds[0], EV_READ));
  ev_destroy(loop);
}

}  // namespace
