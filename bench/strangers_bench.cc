// A run beside strangers who flood its node servers with connections: JOBS
// jobs (each writes a line on its node and copies it back) run by the
// headless Dispatcher with the real daemons on 2 node hosts (network
// namespaces; needs root), each host with strangers of one kind (uid 65534,
// testsupport::Stranger) who connect to the node server there from the
// moment its port listens, as fast as they can:
//   - holding 64 connections and opening a new one for each the server
//     closes, sending nothing;
//   - connecting and closing at once;
//   - from 4096 loopback addresses of the node host, each connection opening
//     with a plausible hello and never a proof, 64 connections under way at
//     a time, and 1024;
//   - from 4096 loopback addresses, holding 12,000 connections that say
//     nothing, more than the node server keeps for those yet to prove
//     themselves;
//   - from this host, the job managers' own address, with hellos.
// Each kind's run takes turns with a run without strangers, ROUNDS times.
// For each kind it prints the jobs' own time beside the strangers and
// without them (median [lowest-highest]) and the ratio of the medians, the
// runs that did every job with no node lost, and the connections each node
// server took a second (the kernel's count of connections handed to it on
// the node host, over the whole run), beside those the kernel dropped
// because its queue was full.
//
//   strangers_bench [-n NODESERVER] [-r ROUNDS] [-k KIND] [JOBS]
//       (the build's node server, 5 rounds, every kind, 200 jobs)
//
// -n measures another build of the node server (to compare with one before
// a change); -k measures one kind only (1 to 6, in the order above).
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/benchfigures.h"
#include "tests/support/dispatch.h"
#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::NodeHosts;
using testsupport::Stranger;
using testsupport::TempDir;

constexpr int HOSTS = 2;

struct Outcome {
  bool whole = false;  // every job done, none failed, no node lost
  double seconds = 0;  // the whole run
  double span = 0;     // the jobs alone
  double taken = 0;    // connections a node server took a second
  double dropped = 0;  // connections a second dropped at a full queue, per node server
};

// The TCP counters of node host i: the connections handed to a listening
// socket (PassiveOpens) and those dropped at its full queue
// (ListenOverflows), read in its network namespace.
std::pair<long, long> Counters(const NodeHosts& nodes, int i) {
  int own = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  int ns = open(nodes.Namespace(i).c_str(), O_RDONLY | O_CLOEXEC);
  std::string snmp;
  std::string netstat;
  if (own >= 0 && ns >= 0 && setns(ns, CLONE_NEWNET) == 0) {
    snmp = testsupport::ReadFile("/proc/self/net/snmp");
    netstat = testsupport::ReadFile("/proc/self/net/netstat");
    setns(own, CLONE_NEWNET);
  }
  if (own >= 0) close(own);
  if (ns >= 0) close(ns);
  // Each table is a line of names and a line of values with the same head.
  auto field = [](const std::string& text, const std::string& head, const std::string& name) {
    std::istringstream lines(text);
    std::string names;
    std::string values;
    while (std::getline(lines, names) && std::getline(lines, values)) {
      if (names.rfind(head, 0) != 0) continue;
      std::istringstream n(names);
      std::istringstream v(values);
      std::string word;
      std::string value;
      while (n >> word && v >> value) {
        if (word == name) return std::atol(value.c_str());
      }
    }
    return 0L;
  };
  return {field(snmp, "Tcp:", "PassiveOpens"), field(netstat, "TcpExt:", "ListenOverflows")};
}

// One run beside strangers of the way given on each host (none without a
// way), stopped after limit seconds.
Outcome RunBeside(const NodeHosts& nodes, int jobs, const Stranger::Way* way, int limit) {
  // The node servers of the run before have gone, so that the strangers
  // meet only this run's.
  for (int i = 0; i < HOSTS; ++i) nodes.AwaitIdle(i, 30);
  TempDir work;
  testsupport::WriteFile(work / "t.run", testsupport::RunFile(jobs)
                                             .Task("main", "node:execute echo $n > out\ncopy node:out results/$nnn\n")
                                             .Text());
  nodes.WriteNodeFile(work / "tessary.nodes");
  std::vector<std::pair<long, long>> before;
  for (int i = 0; i < HOSTS; ++i) before.push_back(Counters(nodes, i));
  std::vector<std::unique_ptr<Stranger>> strangers;
  for (int i = 0; way && i < HOSTS; ++i) strangers.push_back(std::make_unique<Stranger>(nodes, i, *way));
  const std::string seconds = std::to_string(limit);
  auto start = std::chrono::steady_clock::now();
  testsupport::ChildResult run =
      testsupport::RunDispatcher(DISPATCH_RUN, DAEMONS_DIR, work.path(), {"-t", seconds, "-s", "t.run"});
  Outcome outcome;
  outcome.seconds = testsupport::SecondsSince(start);
  for (int i = 0; i < HOSTS; ++i) {
    std::pair<long, long> after = Counters(nodes, i);
    outcome.taken += static_cast<double>(after.first - before[i].first) / outcome.seconds / HOSTS;
    outcome.dropped += static_cast<double>(after.second - before[i].second) / outcome.seconds / HOSTS;
  }
  strangers.clear();
  outcome.span = testsupport::JobsSeconds(run.out);
  outcome.whole = run.status == 0 && testsupport::Entries(work / "results").size() == static_cast<std::size_t>(jobs) &&
                  testsupport::Occurrences(run.out, "lost node") == 0 &&
                  testsupport::Occurrences(run.out, "Jobs: " + std::to_string(jobs) + " done, 0 failed") == 1;
  testsupport::WaitNoProcessIn(work.path(), 10000);
  return outcome;
}

std::vector<double> Figures(const std::vector<Outcome>& outcomes, double Outcome::*figure) {
  std::vector<double> figures;
  for (const Outcome& outcome : outcomes) figures.push_back(outcome.*figure);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  std::string nodeserver = OVTNODESERVER;
  int rounds = 5;
  int only = 0;
  int arg = 1;
  for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
    std::string option = argv[arg];
    if (option == "-n") nodeserver = argv[arg + 1];
    else if (option == "-r") rounds = std::atoi(argv[arg + 1]);
    else if (option == "-k") only = std::atoi(argv[arg + 1]);
    else break;
  }
  int jobs = arg < argc ? std::atoi(argv[arg++]) : 200;
  if (arg != argc || jobs <= 0 || rounds <= 0 || only < 0 || only > 6) {
    fprintf(stderr, "usage: %s [-n NODESERVER] [-r ROUNDS] [-k KIND] [JOBS]\n", argv[0]);
    return 2;
  }
  NodeHosts nodes(HOSTS, {nodeserver, OVTJOBSERVER});
  if (!nodes.skipReason().empty() || !nodes.ready() || !nodes.ResolveHere()) {
    fprintf(stderr, "%s: no node hosts (%s)\n", argv[0],
            nodes.skipReason().empty() ? nodes.error().c_str() : nodes.skipReason().c_str());
    return 1;
  }
  struct Kind {
    const char* name;
    Stranger::Way way;
  } kinds[] = {
      {"holding 64 connections", {}},
      {"connecting and closing", {.held = 0}},
      {"hellos from 4096 addresses", {.addresses = 4096, .hello = true}},
      {"hellos from 4096 addresses, 1024 at a time", {.held = 1024, .addresses = 4096, .hello = true}},
      {"12000 silent connections from 4096 addresses", {.held = 12000, .addresses = 4096}},
      {"hellos from the job managers' address", {.onHost = false, .hello = true}},
  };
  printf("%d jobs on %d node hosts, strangers on each as fast as they can, %d rounds (load %s)\n", jobs, HOSTS,
         rounds, LoadAverage().c_str());
  for (const Kind& kind : kinds) {
    if (only > 0 && &kind != &kinds[only - 1]) continue;
    std::vector<Outcome> beside;
    std::vector<Outcome> alone;
    for (int round = 0; round < rounds; ++round) {
      // The side that goes first alternates.
      for (int side = 0; side < 2; ++side) {
        bool disturbed = (side + round) % 2 == 0;
        Outcome o = RunBeside(nodes, jobs, disturbed ? &kind.way : nullptr, 300);
        (disturbed ? beside : alone).push_back(o);
      }
    }
    int whole = 0;
    for (const Outcome& o : beside) whole += o.whole;
    Spread with = SpreadOf(Figures(beside, &Outcome::span));
    Spread without = SpreadOf(Figures(alone, &Outcome::span));
    printf("%s:\n", kind.name);
    printf("  jobs' time beside them %s, alone %s: x%.2f; %d of %d runs did every job, no node lost\n",
           ShowSpread(with, 2, " s").c_str(), ShowSpread(without, 2, " s").c_str(),
           without.median > 0 ? with.median / without.median : 0, whole, rounds);
    printf("  each node server took %s connections/s; its full queue dropped %s/s\n",
           ShowSpread(SpreadOf(Figures(beside, &Outcome::taken)), 0, "").c_str(),
           ShowSpread(SpreadOf(Figures(beside, &Outcome::dropped)), 0, "").c_str());
    fflush(stdout);
  }
  printf("(load %s)\n", LoadAverage().c_str());
  return 0;
}
