// A control group (cgroup v2) that gathers the CPU time of every process
// put into it and of everything those processes start, double-forked or
// not, so that a benchmark measures a whole run rather than the one process
// it waits for. Needs root and a cgroup2 file system; ready() says whether
// the group was made, why() why not. The group is removed at the end, once
// its processes have gone.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

class CpuGroup {
 public:
  // The group "tessary-bench-PID-NAME" at the top of the cgroup2 tree.
  explicit CpuGroup(const std::string& name) {
    std::ifstream mounts("/proc/self/mounts");
    std::string device, mountPoint, type, rest;
    while (mounts >> device >> mountPoint >> type && std::getline(mounts, rest)) {
      if (type == "cgroup2") break;
      mountPoint.clear();
    }
    if (mountPoint.empty()) {
      why_ = "no cgroup2 file system is mounted";
      return;
    }
    std::string path = mountPoint + "/tessary-bench-" + std::to_string(getpid()) + "-" + name;
    if (mkdir(path.c_str(), 0755) != 0) {
      why_ = "cannot make " + path + " (it needs root)";
      return;
    }
    path_ = path;
    procs_ = path + "/cgroup.procs";
  }
  ~CpuGroup() {
    if (path_.empty()) return;
    // The last processes may still be ending.
    for (int waited = 0; !Processes().empty() && waited < 10000; waited += 10) usleep(10000);
    rmdir(path_.c_str());
  }
  CpuGroup(const CpuGroup&) = delete;
  CpuGroup& operator=(const CpuGroup&) = delete;

  bool ready() const { return !path_.empty(); }
  const std::string& why() const { return why_; }

  // Moves process pid into the group (0: the calling process); true when
  // it moved. Allocates nothing, so a child may call it between fork and
  // exec.
  bool Add(pid_t pid) const {
    if (path_.empty()) return false;
    int fd = open(procs_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[24];
    int length = snprintf(text, sizeof text, "%d\n", static_cast<int>(pid));
    bool moved = write(fd, text, static_cast<std::size_t>(length)) == length;
    return close(fd) == 0 && moved;
  }

  // The processes in the group now.
  std::vector<pid_t> Processes() const {
    std::vector<pid_t> pids;
    std::ifstream procs(procs_);
    pid_t pid;
    while (procs >> pid) pids.push_back(pid);
    return pids;
  }

  // Waits until the group holds no process but residents, at most limitms
  // milliseconds: true when it came to that.
  bool WaitForOnly(const std::vector<pid_t>& residents, int limitms) const {
    for (int waited = 0;; waited += 10) {
      std::vector<pid_t> now = Processes();
      bool only = std::all_of(now.begin(), now.end(), [&](pid_t pid) {
        return std::find(residents.begin(), residents.end(), pid) != residents.end();
      });
      if (only) return true;
      if (waited >= limitms) return false;
      usleep(10000);
    }
  }

  // Seconds of CPU time that the group's processes have used so far, the
  // ended ones included.
  double CpuSeconds() const {
    std::ifstream stat(path_ + "/cpu.stat");
    std::string name;
    long long value;
    while (stat >> name >> value) {
      if (name == "usage_usec") return static_cast<double>(value) / 1e6;
    }
    return 0;
  }

 private:
  std::string path_;
  std::string procs_;
  std::string why_;
};
