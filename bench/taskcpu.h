// The CPU time of each process as it ends, from the kernel's per-task
// accounting (taskstats over generic netlink; needs root): while a TaskCpu
// lives, every process of the machine that ends is recorded with its id,
// its parent's, its command name, its program file, its CPU time (the
// scheduler's exact run time, not ticks) and its page faults. A benchmark
// picks the processes of one run from them (OfRun) and sums them by command
// name. ready() says whether the kernel's accounting could be reached,
// why() why not.
#pragma once

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/taskstats.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class TaskCpu {
 public:
  struct Ended {
    pid_t pid;
    pid_t ppid;
    std::string comm;
    std::pair<unsigned long long, unsigned long long> program;  // device and inode
    double cpuMs;
    unsigned long long faults;  // page faults, minor and major
    long long startUs;  // steady clock, from its run time
    long long endUs;    // steady clock, when its record came
  };

  TaskCpu() {
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
      why_ = "no netlink socket";
      return;
    }
    // Many processes end at once on a busy machine: room for their records.
    int room = 32 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    family_ = Family();
    cpus_ = "0-" + std::to_string(sysconf(_SC_NPROCESSORS_CONF) - 1);
    if (family_ <= 0 || !Send(TASKSTATS_CMD_ATTR_REGISTER_CPUMASK, cpus_)) {
      why_ = "the kernel's task accounting cannot be reached (it needs root)";
      return;
    }
    ready_ = true;
    reader_ = std::thread([this] { Read(); });
  }
  ~TaskCpu() {
    if (ready_) {
      Send(TASKSTATS_CMD_ATTR_DEREGISTER_CPUMASK, cpus_);
      stop_ = true;
      reader_.join();
    }
    if (fd_ >= 0) close(fd_);
  }
  TaskCpu(const TaskCpu&) = delete;
  TaskCpu& operator=(const TaskCpu&) = delete;

  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }
  // Records that did not fit the socket (then the figures are short).
  long lost() const { return lost_; }

  // The records so far, and a fresh start.
  std::vector<Ended> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(ended_, {});
  }

  // The steady clock in microseconds, as the records' times are.
  static long long NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // The program file at path as records name it; {0, 0} when it is missing.
  static std::pair<unsigned long long, unsigned long long> ProgramOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return {0, 0};
    return {status.st_dev, status.st_ino};
  }

  // The processes of one run among ended: those started from one of
  // programs, the run's first process (the one with the id first that ran
  // from firstUs.first to firstUs.second), those whose parent is one of
  // residents (processes that stay), and those descended from any of them.
  // A parent is the process of the parent's id that ran when the child
  // ended (ids are taken again soon on a busy machine).
  static std::vector<Ended> OfRun(const std::vector<Ended>& ended,
                                  const std::set<std::pair<unsigned long long, unsigned long long>>& programs,
                                  pid_t first, std::pair<long long, long long> firstUs,
                                  const std::set<pid_t>& residents) {
    std::multimap<pid_t, std::size_t> byPid;
    for (std::size_t i = 0; i < ended.size(); ++i) byPid.emplace(ended[i].pid, i);
    std::vector<int> ours(ended.size(), -1);  // -1 not known yet
    std::vector<Ended> run;
    for (std::size_t i = 0; i < ended.size(); ++i) {
      if (Ours(ended, byPid, programs, first, firstUs, residents, i, &ours)) run.push_back(ended[i]);
    }
    return run;
  }

 private:
  static bool Ours(const std::vector<Ended>& ended, const std::multimap<pid_t, std::size_t>& byPid,
                   const std::set<std::pair<unsigned long long, unsigned long long>>& programs, pid_t first,
                   std::pair<long long, long long> firstUs, const std::set<pid_t>& residents, std::size_t i,
                   std::vector<int>* ours) {
    // A little slack: records come a moment after the end.
    constexpr long long SLACKUS = 20000;
    // Up the chain of parents until one decides; then the chain takes its answer.
    std::vector<std::size_t> chain;
    int answer = 0;
    for (std::size_t at = i;;) {
      if ((*ours)[at] >= 0) {
        answer = (*ours)[at];
        break;
      }
      const Ended& e = ended[at];
      chain.push_back(at);
      bool isFirst = e.pid == first && e.startUs >= firstUs.first - SLACKUS && e.endUs <= firstUs.second + SLACKUS;
      if (programs.count(e.program) || isFirst || residents.count(e.ppid)) {
        answer = 1;
        break;
      }
      std::size_t parent = ended.size();
      auto [from, to] = byPid.equal_range(e.ppid);
      for (auto it = from; it != to; ++it) {
        const Ended& p = ended[it->second];
        if (p.startUs - SLACKUS <= e.startUs && e.endUs <= p.endUs + SLACKUS) parent = it->second;
      }
      if (parent == ended.size() || std::find(chain.begin(), chain.end(), parent) != chain.end()) break;
      at = parent;
    }
    for (std::size_t at : chain) (*ours)[at] = answer;
    return answer == 1;
  }

  bool SendTo(int type, int command, int attribute, const void* data, std::size_t length) const {
    struct {
      nlmsghdr header;
      genlmsghdr generic;
      char attributes[256];
    } message{};
    if (NLA_HDRLEN + length > sizeof message.attributes) return false;
    message.header.nlmsg_len = NLMSG_LENGTH(GENL_HDRLEN);
    message.header.nlmsg_type = static_cast<unsigned short>(type);
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.generic.cmd = static_cast<unsigned char>(command);
    message.generic.version = 1;
    auto* attr = reinterpret_cast<nlattr*>(reinterpret_cast<char*>(&message) + message.header.nlmsg_len);
    attr->nla_type = static_cast<unsigned short>(attribute);
    attr->nla_len = static_cast<unsigned short>(NLA_HDRLEN + length);
    std::memcpy(reinterpret_cast<char*>(attr) + NLA_HDRLEN, data, length);
    message.header.nlmsg_len += NLA_ALIGN(attr->nla_len);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return sendto(fd_, &message, message.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >
           0;
  }
  bool Send(int attribute, const std::string& cpus) const {
    return SendTo(family_, TASKSTATS_CMD_GET, attribute, cpus.c_str(), cpus.size() + 1);
  }

  // Whether a whole message lies at header within the length bytes left.
  static bool Whole(const nlmsghdr* header, int length) {
    return length >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
           header->nlmsg_len <= static_cast<unsigned>(length);
  }

  // The generic-netlink family number of the task accounting, or 0.
  int Family() const {
    if (!SendTo(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, CTRL_ATTR_FAMILY_NAME, TASKSTATS_GENL_NAME,
                sizeof TASKSTATS_GENL_NAME)) {
      return 0;
    }
    char reply[8192];
    pollfd waiting{fd_, POLLIN, 0};
    if (poll(&waiting, 1, 5000) <= 0) return 0;
    int got = static_cast<int>(recv(fd_, reply, sizeof reply, 0));
    auto* header = reinterpret_cast<nlmsghdr*>(reply);
    if (!Whole(header, got) || header->nlmsg_type == NLMSG_ERROR) return 0;
    int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(GENL_HDRLEN));
    auto* attr = reinterpret_cast<nlattr*>(static_cast<char*>(NLMSG_DATA(header)) + GENL_HDRLEN);
    for (; left >= NLA_HDRLEN; left -= NLA_ALIGN(attr->nla_len)) {
      if (attr->nla_type == CTRL_ATTR_FAMILY_ID) {
        unsigned short id;
        std::memcpy(&id, reinterpret_cast<char*>(attr) + NLA_HDRLEN, sizeof id);
        return id;
      }
      if (attr->nla_len < NLA_HDRLEN) break;
      attr = reinterpret_cast<nlattr*>(reinterpret_cast<char*>(attr) + NLA_ALIGN(attr->nla_len));
    }
    return 0;
  }

  // Takes the records of one message: those of single processes (a
  // process's threads come one by one too; a thread group's sum is not
  // taken, so nothing counts twice).
  void Take(const char* data, int left, long long now) {
    for (auto* attr = reinterpret_cast<const nlattr*>(data); left >= NLA_HDRLEN && attr->nla_len >= NLA_HDRLEN;
         left -= NLA_ALIGN(attr->nla_len),
         attr = reinterpret_cast<const nlattr*>(reinterpret_cast<const char*>(attr) + NLA_ALIGN(attr->nla_len))) {
      if (attr->nla_type != TASKSTATS_TYPE_AGGR_PID) continue;
      int inner = attr->nla_len - NLA_HDRLEN;
      auto* part = reinterpret_cast<const nlattr*>(reinterpret_cast<const char*>(attr) + NLA_HDRLEN);
      for (; inner >= NLA_HDRLEN && part->nla_len >= NLA_HDRLEN; inner -= NLA_ALIGN(part->nla_len),
           part = reinterpret_cast<const nlattr*>(reinterpret_cast<const char*>(part) + NLA_ALIGN(part->nla_len))) {
        if (part->nla_type != TASKSTATS_TYPE_STATS) continue;
        taskstats stats{};
        std::memcpy(&stats, reinterpret_cast<const char*>(part) + NLA_HDRLEN,
                    std::min(sizeof stats, static_cast<std::size_t>(part->nla_len - NLA_HDRLEN)));
        Ended e{static_cast<pid_t>(stats.ac_pid), static_cast<pid_t>(stats.ac_ppid),
                std::string(stats.ac_comm, strnlen(stats.ac_comm, sizeof stats.ac_comm)),
                {stats.ac_exe_dev, stats.ac_exe_inode}, static_cast<double>(stats.cpu_run_virtual_total) / 1e6,
                stats.ac_minflt + stats.ac_majflt, now - static_cast<long long>(stats.ac_etime), now};
        std::lock_guard<std::mutex> hold(lock_);
        ended_.push_back(std::move(e));
      }
    }
  }

  void Read() {
    std::vector<char> buffer(1 << 16);
    while (!stop_) {
      pollfd waiting{fd_, POLLIN, 0};
      if (poll(&waiting, 1, 100) <= 0) continue;
      ssize_t got = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got < 0) {
        if (errno == ENOBUFS) lost_++;
        continue;
      }
      long long now = NowUs();
      int length = static_cast<int>(got);
      for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); Whole(header, length);
           length -= static_cast<int>(NLMSG_ALIGN(header->nlmsg_len)),
                 header = reinterpret_cast<nlmsghdr*>(reinterpret_cast<char*>(header) + NLMSG_ALIGN(header->nlmsg_len))) {
        if (header->nlmsg_type != family_) continue;
        Take(static_cast<const char*>(NLMSG_DATA(header)) + GENL_HDRLEN,
             static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(GENL_HDRLEN)), now);
      }
    }
  }

  int fd_ = -1;
  int family_ = 0;
  std::string cpus_;
  bool ready_ = false;
  std::string why_;
  std::atomic<bool> stop_{false};
  std::atomic<long> lost_{0};
  std::mutex lock_;
  std::vector<Ended> ended_;
  std::thread reader_;
};
