#include "common/procgroup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<pid_t> Pids(const std::vector<ProcessMark>& marks) {
  std::vector<pid_t> pids;
  for (const ProcessMark& mark : marks) pids.push_back(mark.pid);
  std::sort(pids.begin(), pids.end());
  return pids;
}

// A group leader with a second process in its group, both waiting; a third
// process of it ends at once and stays a zombie, which counts for nothing.
TEST(ProcGroup, SignalsOnlyAGroupThatStillHoldsItsProcesses) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t leader = fork();
  if (leader == 0) {
    setpgid(0, 0);
    pid_t second = fork();
    if (second == 0) {
      pause();
      _exit(0);
    }
    if (fork() == 0) _exit(0);
    usleep(100000);
    (void)!write(ready[1], &second, sizeof second);
    pause();
    _exit(0);
  }
  pid_t second = -1;
  ASSERT_EQ(read(ready[0], &second, sizeof second), static_cast<ssize_t>(sizeof second));
  close(ready[0]);
  close(ready[1]);

  std::vector<ProcessMark> members = procgroup_members(leader);
  std::vector<pid_t> expected{leader, second};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Pids(members), expected);
  EXPECT_EQ(procgroup_of(procgroup_mark(second)), leader);
  // Another process that was given the same id is not the one marked.
  ProcessMark other = procgroup_mark(second);
  other.start++;
  EXPECT_EQ(procgroup_of(other), -1);
  EXPECT_TRUE(procgroup_signal(leader, members, 0));
  EXPECT_FALSE(procgroup_signal(leader, {other}, 0));

  // The group empties: the signal no longer goes anywhere.
  kill(-leader, SIGKILL);
  waitpid(leader, nullptr, 0);
  for (int wait = 0; wait < 100 && !procgroup_members(leader).empty(); wait++) usleep(10000);
  EXPECT_TRUE(procgroup_members(leader).empty());
  EXPECT_FALSE(procgroup_signal(leader, members, SIGTERM));
  EXPECT_EQ(procgroup_mark(leader).pid, -1);
}

}  // namespace
