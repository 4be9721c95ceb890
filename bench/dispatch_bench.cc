// Dispatch speed: N jobs whose task executes "true" on the node, run by the
// headless Dispatcher with the real daemons on 1, 2 and 4 node hosts (network
// namespaces; needs root), and the same N "true" commands through GNU
// parallel -j4 and xargs -P4 on this machine. Prints jobs per second (of the
// whole run, and of the jobs alone without the start of the node servers),
// the Dispatcher's CPU time per job and its peak memory, and the ratios of
// the jobs alone on 4 node hosts to the two local runners.
//
//   dispatch_bench [N]     (default 200 jobs)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::NodeHosts;
using testsupport::TempDir;
using testsupport::WriteFile;

struct Figures {
  double seconds = 0;
  double cpu = 0;  // seconds of the process and the children it waited for
  long peakKiB = 0;
  bool ok = false;
};

// Runs argv in directory with standard input from the file input (or
// /dev/null) and its output in the files "log" and "errors" there; its wall
// time and resources.
Figures Measure(const std::vector<std::string>& argv, const std::string& directory, const std::string& input,
                const std::string& path) {
  fflush(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    setsid();
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (!path.empty()) setenv("PATH", path.c_str(), 1);
    if (!freopen(input.empty() ? "/dev/null" : input.c_str(), "r", stdin)) _exit(126);
    if (!freopen("log", "w", stdout) || !freopen("errors", "w", stderr)) _exit(126);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  Figures figures;
  int status = 0;
  struct rusage usage;
  if (child > 0 && wait4(child, &status, 0, &usage) == child) {
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    figures.peakKiB = usage.ru_maxrss;
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return figures;
}

std::string RunText(int jobs) {
  std::string text = "variable n index 0 list";
  for (int i = 0; i < jobs; ++i) text += " \"" + std::to_string(i) + "\"";
  text += ";\nindexcount 1\njobs\n";
  for (int i = 0; i < jobs; ++i) text += std::to_string(i) + " " + std::to_string(i) + "\n";
  return text + "endjobs\ntask main\nnode:execute true\nendtask\n";
}

// The Dispatcher's jobs per second on the first hosts of nodes, 0 when the
// run failed.
double DispatchOn(const NodeHosts& nodes, int hosts, int jobs) {
  TempDir work;
  WriteFile(work / "t.run", RunText(jobs));
  std::string nodeFile;
  for (int i = 0; i < hosts; ++i) {
    nodeFile += nodes.hosts()[i].name + " " + NodeHosts::user() + " " + nodes.password() + " 0\n";
  }
  WriteFile(work / "tessary.nodes", nodeFile);
  chmod((work / "tessary.nodes").c_str(), 0600);
  std::string path = std::string(DAEMONS_DIR) + ":/usr/bin:/bin";
  Figures f = Measure({DISPATCH_RUN, "-t", "900", "-s", "t.run"}, work.path(), "", path);
  testsupport::WaitNoProcessIn(work.path(), 10000);
  std::string errors = testsupport::ReadFile(work / "errors");
  if (!errors.empty()) printf("%s", errors.c_str());
  if (getenv("DISPATCH_BENCH_LOG")) printf("%s", testsupport::ReadFile(work / "log").c_str());
  if (!f.ok) {
    printf("dispatcher on %d node host(s): the run failed\n", hosts);
    return 0;
  }
  // The run's whole time includes starting the node servers over telnet;
  // the jobs' own time runs from the first job's start to the last one's end.
  std::string log = testsupport::ReadFile(work / "log");
  std::size_t at = log.rfind("jobs ran for ");
  double span = at == std::string::npos ? 0 : std::atof(log.c_str() + at + 13) / 1000;
  printf("dispatcher on %d node host(s): %d jobs in %.2f s (%.1f jobs/s), the jobs alone %.2f s (%.1f jobs/s), "
         "CPU %.2f ms per job, peak memory %ld KiB\n",
         hosts, jobs, f.seconds, jobs / f.seconds, span, span > 0 ? jobs / span : 0, 1000 * f.cpu / jobs,
         f.peakKiB);
  return span > 0 ? jobs / span : 0;
}

double Local(const char* name, const std::vector<std::string>& argv, int jobs) {
  TempDir work;
  std::string lines;
  for (int i = 0; i < jobs; ++i) lines += std::to_string(i) + "\n";
  WriteFile(work / "input", lines);
  Figures f = Measure(argv, work.path(), work / "input", "");
  if (!f.ok) {
    printf("%s: failed (is it installed? scripts/install-deps)\n", name);
    return 0;
  }
  printf("%s: %d commands in %.2f s, %.1f jobs/s\n", name, jobs, f.seconds, jobs / f.seconds);
  return jobs / f.seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int jobs = argc > 1 ? std::atoi(argv[1]) : 200;
  if (jobs <= 0) {
    fprintf(stderr, "usage: %s [JOBS]\n", argv[0]);
    return 2;
  }
  double parallel = Local("GNU parallel -j4", {"parallel", "-j4", "true"}, jobs);
  double xargs = Local("xargs -P4", {"xargs", "-P4", "-n1", "true"}, jobs);

  NodeHosts nodes(4, {OVTNODESERVER, OVTJOBSERVER});
  if (!nodes.skipReason().empty() || !nodes.ready() || !nodes.ResolveHere()) {
    printf("dispatcher: no node hosts (%s)\n",
           nodes.skipReason().empty() ? nodes.error().c_str() : nodes.skipReason().c_str());
    return 0;
  }
  double four = 0;
  for (int hosts : {1, 2, 4}) four = DispatchOn(nodes, hosts, jobs);
  if (four > 0 && parallel > 0) printf("dispatcher on 4 node hosts / GNU parallel -j4: %.2f\n", four / parallel);
  if (four > 0 && xargs > 0) printf("dispatcher on 4 node hosts / xargs -P4: %.2f\n", four / xargs);
  return 0;
}
