// Process groups as /proc shows them: which processes a group holds, and a
// signal to a group only while it still holds one of the processes it was
// meant for. A group whose processes have all ended frees its number, and
// a new process (anybody's) may then lead a group of that number.
#pragma once

#include <sys/types.h>

#include <vector>

// A process as the system knows it: its id and its start time (clock ticks
// after boot), which tell it from a later process given the same id.
struct ProcessMark {
  pid_t pid = -1;
  unsigned long long start = 0;
};

// The process of that id as it is now (pid -1 when there is none).
ProcessMark procgroup_mark(pid_t pid);

// The process group of the marked process while that same process runs
// (not a zombie); -1 when it has ended.
pid_t procgroup_of(const ProcessMark& mark);

// The running processes (zombies left out) whose process group is group.
std::vector<ProcessMark> procgroup_members(pid_t group);

// Whether one of members still runs in the process group.
bool procgroup_holds(pid_t group, const std::vector<ProcessMark>& members);

// Sends signal to the process group when it still holds one of members:
// whether it was sent.
bool procgroup_signal(pid_t group, const std::vector<ProcessMark>& members, int signal);
