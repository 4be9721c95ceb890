#include "common/procgroup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/taskdir.h"

namespace {

// What /proc/PID/stat says of a process: its state, group and start time.
struct Stat {
  char state = 0;
  pid_t group = -1;
  unsigned long long start = 0;
};

// The stat line of process pid, read whole; false when there is none.
bool readstat(pid_t pid, Stat* stat) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length <= 0) return false;
  text[length] = '\0';
  // The command name, in parentheses, may hold any character: the fields
  // follow its last ')'.
  const char* fields = std::strrchr(text, ')');
  // State, parent, group, sixteen fields more, then the start time.
  return fields && std::sscanf(fields + 1, " %c %*s %d %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                               &stat->state, &stat->group, &stat->start) == 3;
}

}  // namespace

ProcessMark procgroup_mark(pid_t pid) {
  Stat stat;
  if (pid <= 0 || !readstat(pid, &stat)) return {};
  return {pid, stat.start};
}

pid_t procgroup_of(const ProcessMark& mark) {
  Stat stat;
  if (mark.pid <= 0 || !readstat(mark.pid, &stat) || stat.start != mark.start || stat.state == 'Z') return -1;
  return stat.group;
}

std::vector<ProcessMark> procgroup_members(pid_t group) {
  std::vector<ProcessMark> members;
  std::vector<std::string> names;
  if (group <= 0 || fs_entrynames("/proc", nullptr, &names) != 0) return members;
  for (const std::string& name : names) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(name));
    Stat stat;
    if (readstat(pid, &stat) && stat.group == group && stat.state != 'Z') members.push_back({pid, stat.start});
  }
  return members;
}

bool procgroup_holds(pid_t group, const std::vector<ProcessMark>& members) {
  return group > 0 && std::any_of(members.begin(), members.end(),
                                  [group](const ProcessMark& member) { return procgroup_of(member) == group; });
}

bool procgroup_signal(pid_t group, const std::vector<ProcessMark>& members, int signal) {
  return procgroup_holds(group, members) && kill(-group, signal) == 0;
}
