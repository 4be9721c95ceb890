// Connections a node server takes from strangers while a run keeps every job
// done: JOBS jobs (each writes a line on its node and copies it back) run by
// the headless Dispatcher with the real daemons on 2 node hosts (network
// namespaces; needs root), each host with a stranger of its own (uid 65534,
// testsupport::Stranger) who connects to the node server there from the
// moment its port listens, at a limit that doubles from run to run and then
// as fast as it can: one who holds 64 connections and opens a new one for
// each that the server closes, and one who connects and closes at once.
//
// Each run prints the connections a second that each node server took from
// its stranger (from the stranger's first connection to its last), the jobs'
// own time against the run without strangers, and the jobs done. The figure
// at the end: the most connections a second per node server of a run that
// did every job, with its time against the run without strangers.
//
//   strangers_bench [-n NODESERVER] [JOBS]    (the build's node server, 100 jobs)
//
// -n measures another build of the node server (to compare with one before
// a change).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/dispatch.h"
#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::NodeHosts;
using testsupport::Stranger;
using testsupport::TempDir;

struct Outcome {
  bool done = false;     // every job done
  double seconds = 0;    // the whole run
  double span = 0;       // the jobs alone
  double perSecond = 0;  // the strangers' connections a second, per node server
};

// One run beside a stranger on each host (held and perSecond as Stranger
// takes them; perSecond -1: no strangers), stopped after limit seconds.
Outcome RunBeside(const NodeHosts& nodes, int jobs, int held, int perSecond, int limit) {
  // The node servers of the run before have gone, so that the strangers
  // meet only this run's.
  for (int i = 0; i < 2; ++i) {
    for (int wait = 0; wait < 300 && nodes.Runs(i, "ovtnodeserver"); ++wait) usleep(100000);
  }
  TempDir work;
  testsupport::WriteFile(work / "t.run", testsupport::RunFile(jobs)
                                             .Task("main", "node:execute echo $n > out\ncopy node:out results/$nnn\n")
                                             .Text());
  nodes.WriteNodeFile(work / "tessary.nodes");
  std::vector<std::unique_ptr<Stranger>> strangers;
  for (int i = 0; perSecond >= 0 && i < 2; ++i) strangers.push_back(std::make_unique<Stranger>(nodes, i, Stranger::Way{.held = held, .perSecond = perSecond}));
  const std::string path = std::string(DAEMONS_DIR) + ":/usr/bin:/bin";
  const std::string directory = work.path();
  const std::string seconds = std::to_string(limit);
  auto start = std::chrono::steady_clock::now();
  testsupport::ChildResult run = testsupport::RunChild([&] {
    setsid();
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("PATH", path.c_str(), 1);
    execl(DISPATCH_RUN, "dispatch-run", "-t", seconds.c_str(), "-s", "t.run", static_cast<char*>(nullptr));
    _exit(127);
  });
  Outcome outcome;
  outcome.seconds = testsupport::SecondsSince(start);
  for (const auto& stranger : strangers) {
    if (stranger->Span() > 0) outcome.perSecond += stranger->Connects() / stranger->Span() / 2;
  }
  strangers.clear();
  std::size_t at = run.out.rfind("jobs ran for ");
  outcome.span = at == std::string::npos ? 0 : std::atof(run.out.c_str() + at + 13) / 1000;
  outcome.done = run.status == 0 && testsupport::Entries(work / "results").size() == static_cast<std::size_t>(jobs);
  testsupport::WaitNoProcessIn(work.path(), 10000);
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  std::string nodeserver = OVTNODESERVER;
  int arg = 1;
  if (arg + 1 < argc && std::string(argv[arg]) == "-n") {
    nodeserver = argv[arg + 1];
    arg += 2;
  }
  int jobs = arg < argc ? std::atoi(argv[arg++]) : 100;
  if (arg != argc || jobs <= 0) {
    fprintf(stderr, "usage: %s [-n NODESERVER] [JOBS]\n", argv[0]);
    return 2;
  }
  NodeHosts nodes(2, {nodeserver, OVTJOBSERVER});
  if (!nodes.skipReason().empty() || !nodes.ready() || !nodes.ResolveHere()) {
    fprintf(stderr, "%s: no node hosts (%s)\n", argv[0],
            nodes.skipReason().empty() ? nodes.error().c_str() : nodes.skipReason().c_str());
    return 1;
  }
  Outcome alone = RunBeside(nodes, jobs, 0, -1, 300);
  printf("%d jobs on 2 node hosts without strangers: %.1f s, the jobs alone %.2f s%s\n", jobs, alone.seconds,
         alone.span, alone.done ? "" : ", NOT every job done");
  if (!alone.done) return 1;
  double figure = 0;
  double slower = 0;
  struct Kind {
    const char* name;
    int held;
  } kinds[] = {{"holding 64 connections", 64}, {"connecting and closing", 0}};
  for (const Kind& kind : kinds) {
    printf("a stranger on each node host %s:\n", kind.name);
    for (int limit = 1000; limit <= 128000; limit *= 2) {
      bool unlimited = limit == 128000;
      // A run that stalls is stopped once it has taken far longer than twice.
      Outcome o = RunBeside(nodes, jobs, kind.held, unlimited ? 0 : limit,
                            std::max(60, static_cast<int>(10 * alone.seconds)));
      if (o.done && o.span > 0 && o.perSecond > figure) {
        figure = o.perSecond;
        slower = o.span / alone.span;
      }
      printf("  %-12s %6.0f connections/s per node server: the jobs alone %.2f s (x%.2f), %s\n",
             unlimited ? "unlimited:" : ("limit " + std::to_string(limit) + ":").c_str(), o.perSecond, o.span,
             alone.span > 0 ? o.span / alone.span : 0, o.done ? "every job done" : "NOT every job done");
      fflush(stdout);
    }
  }
  printf("a node server took %.0f connections/s from a stranger while the run did every job (in x%.2f its time)\n",
         figure, slower);
  return 0;
}
