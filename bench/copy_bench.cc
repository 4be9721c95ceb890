// Copy speed: a file of MIB MiB copied to a node host and back by one job's
// copy lines ("copy big.dat node:big.dat", "copy node:big.dat back.dat"),
// run by the headless Dispatcher with the real daemons on a node host (a
// network namespace; needs root), against socat moving the same file over
// the same link with 1 MiB blocks, to the node host and back, each side
// writing the file to disk (socat's file is synced before its time ends,
// as a received file is). The two take turns, round after round, the one
// that goes first alternating; the figures are MiB/s of the bytes moved
// both ways, as the median of the rounds with its spread [least-most], and
// the ratio within each round.
//
// Tessary's time is the job's, from its start to its end as the Dispatcher
// sees them: it includes the job manager's start and its admission.
//
//   copy_bench [-r ROUNDS] [MIB]    (5 rounds, 512 MiB)
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/benchfigures.h"
#include "tests/support/background.h"
#include "tests/support/dispatch.h"
#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::NodeHosts;
using testsupport::TempDir;

constexpr double MIB = 1024.0 * 1024.0;
constexpr const char* SOCAT = "/usr/bin/socat";  // Debian's socat

// Writes a file of mib MiB whose blocks all differ.
bool WriteBig(const std::string& path, int mib) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<unsigned long long> block(1024 * 1024 / sizeof(unsigned long long));
  unsigned long long state = 88172645463325252ULL;
  bool ok = true;
  for (int i = 0; i < mib && ok; ++i) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    ok = write(fd, block.data(), MIB) == static_cast<ssize_t>(MIB);
  }
  return close(fd) == 0 && ok;
}

// Whether the two files hold the same bytes.
bool Same(const std::string& a, const std::string& b) {
  int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC);
  int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat sa {}, sb {};
  bool same = fa >= 0 && fb >= 0 && fstat(fa, &sa) == 0 && fstat(fb, &sb) == 0 && sa.st_size == sb.st_size;
  if (same && sa.st_size > 0) {
    std::size_t size = static_cast<std::size_t>(sa.st_size);
    void* ma = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fa, 0);
    void* mb = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fb, 0);
    same = ma != MAP_FAILED && mb != MAP_FAILED && memcmp(ma, mb, size) == 0;
    if (ma != MAP_FAILED) munmap(ma, size);
    if (mb != MAP_FAILED) munmap(mb, size);
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return same;
}

// fsync of the file at path: true when it held.
bool Sync(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return synced;
}

// Enters the network namespace at ns, in a child before its exec.
std::function<void()> Into(const std::string& ns) {
  if (ns.empty()) return {};
  return [ns] {
    int fd = open(ns.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(126);
  };
}

// Waits at most seconds for the program's end: true when it ended well.
bool Succeeded(testsupport::Background& program, double seconds) {
  return program.Wait(seconds) && program.Result().status == 0;
}

// socat moves from into to with 1 MiB blocks: its listener writes to into
// (in the namespace listenNs, on address), its sender reads from (in
// sendNs). Then the file is synced. Seconds, or -1 when it failed or took
// more than the limit.
double Socat(const std::string& from, const std::string& sendNs, const std::string& into,
             const std::string& listenNs, const std::string& address, int port) {
  constexpr double LIMIT = 900;
  std::string p = std::to_string(port);
  auto start = std::chrono::steady_clock::now();
  testsupport::Background listener(SOCAT, {"socat", "-u", "-b", "1048576",
                                           "TCP-LISTEN:" + p + ",reuseaddr,bind=" + address,
                                           "OPEN:" + into + ",wronly,creat,trunc"},
                                   {}, Into(listenNs));
  testsupport::Background sender(SOCAT, {"socat", "-u", "-b", "1048576", "OPEN:" + from + ",rdonly",
                                         "TCP:" + address + ":" + p + ",retry=500,interval=0.01"},
                                 {}, Into(sendNs));
  bool ok = Succeeded(sender, LIMIT);
  ok = Succeeded(listener, ok ? LIMIT : 0) && ok && Sync(into);
  return ok ? testsupport::SecondsSince(start) : -1;
}

struct Setup {
  const NodeHosts& nodes;
  std::string work;      // holds big.dat, the run and what comes back
  std::string nodeHome;  // the node host's login directory
  std::string nodeAddress;
  std::string hereAddress;  // this host's address on the node host's link
  int mib;
};

// One round of socat both ways: MiB/s, or -1.
double SocatRound(const Setup& s, int round) {
  std::string there = s.nodeHome + "/socat.dat";
  std::string back = s.work + "/socat-back.dat";
  int port = 41000 + (getpid() % 1000) * 10 + round % 10;
  double out = Socat(s.work + "/big.dat", "", there, s.nodes.Namespace(0), s.nodeAddress, port);
  double in = out < 0 ? -1 : Socat(there, s.nodes.Namespace(0), back, "", s.hereAddress, port + 1);
  bool same = in > 0 && Same(s.work + "/big.dat", back);
  unlink(there.c_str());
  unlink(back.c_str());
  sync();
  return same ? 2 * s.mib / (out + in) : -1;
}

// One round of Tessary both ways: MiB/s, or -1.
double TessaryRound(const Setup& s) {
  testsupport::WriteFile(s.work + "/t.run", testsupport::RunFile(1)
                                                .Task("main", "copy big.dat node:big.dat\ncopy node:big.dat back.dat\n")
                                                .Text());
  s.nodes.WriteNodeFile(s.work + "/tessary.nodes", 1);
  testsupport::ChildResult run = testsupport::RunDispatcher(DISPATCH_RUN, DAEMONS_DIR, s.work, {"-t", "900", "-s", "t.run"});
  testsupport::WaitNoProcessIn(s.work, 10000);
  double span = testsupport::JobsSeconds(run.out);
  bool same = run.status == 0 && span > 0 && Same(s.work + "/big.dat", s.work + "/back.dat");
  if (!same) printf("tessary: the run failed (status %d)\n%s%s", run.status, run.out.c_str(), run.err.c_str());
  unlink((s.work + "/back.dat").c_str());
  // The node servers of the round have gone, and their trees with them.
  s.nodes.AwaitIdle(0, 30);
  sync();
  return same ? 2 * s.mib / span : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int mib = 512;
  int arg = 1;
  if (arg + 1 < argc && std::strcmp(argv[arg], "-r") == 0) {
    rounds = std::atoi(argv[arg + 1]);
    arg += 2;
  }
  if (arg < argc) mib = std::atoi(argv[arg++]);
  if (arg != argc || rounds < 1 || mib < 1) {
    fprintf(stderr, "usage: %s [-r ROUNDS] [MIB]\n", argv[0]);
    return 2;
  }
  NodeHosts nodes(1, {OVTNODESERVER, OVTJOBSERVER});
  if (!nodes.skipReason().empty() || !nodes.ready() || !nodes.ResolveHere()) {
    fprintf(stderr, "%s: no node host (%s)\n", argv[0],
            nodes.skipReason().empty() ? nodes.error().c_str() : nodes.skipReason().c_str());
    return 1;
  }
  TempDir work;
  if (!WriteBig(work / "big.dat", mib)) {
    fprintf(stderr, "%s: cannot write %s\n", argv[0], (work / "big.dat").c_str());
    return 1;
  }
  const NodeHosts::Host& host = nodes.hosts().at(0);
  Setup setup{nodes, work.path(), host.home, host.address,
              host.address.substr(0, host.address.rfind('.')) + ".1", mib};
  std::string load = LoadAverage();
  std::vector<double> tessary, socat, ratios;
  for (int round = 0; round < rounds; ++round) {
    double ours = 0;
    double theirs = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side + round) % 2 == 0) {
        ours = TessaryRound(setup);
      } else {
        theirs = SocatRound(setup, round);
      }
    }
    if (ours > 0) tessary.push_back(ours);
    if (theirs > 0) socat.push_back(theirs);
    if (ours > 0 && theirs > 0) ratios.push_back(ours / theirs);
    printf("round %d: tessary %.0f MiB/s, socat %.0f MiB/s\n", round + 1, ours, theirs);
    fflush(stdout);
  }
  printf("copy of %d MiB to a node host and back, %d rounds (load average %s at the start, %s at the end):\n", mib,
         rounds, load.c_str(), LoadAverage().c_str());
  printf("  tessary copy lines       %s\n", ShowSpread(SpreadOf(tessary), 0, " MiB/s").c_str());
  printf("  socat, 1 MiB blocks      %s\n", ShowSpread(SpreadOf(socat), 0, " MiB/s").c_str());
  printf("  tessary / socat          %s\n", ShowSpread(SpreadOf(ratios), 2, "").c_str());
  return tessary.size() == static_cast<std::size_t>(rounds) && socat.size() == static_cast<std::size_t>(rounds) ? 0
                                                                                                               : 1;
}
