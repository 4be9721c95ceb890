// Dispatch speed: N jobs whose task executes "true" on the node, run by the
// headless Dispatcher with the real daemons on 1, 2 and 4 node hosts (network
// namespaces; needs root), and the same N "true" commands through GNU
// parallel -j4 and xargs -P4 on this machine. Prints jobs per second (of the
// whole run, and of the jobs alone without the start of the node servers),
// the Dispatcher's CPU time per job and its peak memory, and the ratios of
// the jobs alone on 4 node hosts to the two local runners.
//
// The window, on an X server of the benchmark's own: opening a run of
// 100,000 jobs in ovtdispatcher and drawing its canvas (time and heap bytes
// per job, against reading the run without a window), the window's share of
// a dispatch step (a cell redrawn, the status lines set, the display
// updated), and the same N jobs run by ovtdispatcher on 4 node hosts.
//
//   dispatch_bench [N]     (default 200 jobs)
//   dispatch_bench -w      the window's figures without node hosts
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchchild.h"
#include "dispatcher/control.h"
#include "dispatcher/dispwindow_tk.h"
#include "tests/support/background.h"
#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"
#include "tests/support/xserver.h"

namespace {

using testsupport::NodeHosts;
using testsupport::TempDir;
using testsupport::WriteFile;
using testsupport::XServer;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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

// PATH for a Dispatcher: the daemons first.
const std::string kDaemonsPath = std::string(DAEMONS_DIR) + ":/usr/bin:/bin";

// The run of jobs in work, on the first hosts of nodes.
void WriteRun(const TempDir& work, const NodeHosts& nodes, int hosts, int jobs) {
  WriteFile(work / "t.run", RunText(jobs));
  nodes.WriteNodeFile(work / "tessary.nodes", hosts);
}

// The Dispatcher's jobs per second on the first hosts of nodes, 0 when the
// run failed.
double DispatchOn(const NodeHosts& nodes, int hosts, int jobs) {
  TempDir work;
  WriteRun(work, nodes, hosts, jobs);
  Figures f = Measure({DISPATCH_RUN, "-t", "900", "-s", "t.run"}, work.path(), "", kDaemonsPath);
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

// --- the window ------------------------------------------------------------

// In a child: the run of jobs read without a window, its time and heap.
[[noreturn]] void OpenAlone(const std::string& directory, int jobs) {
  if (chdir(directory.c_str()) != 0) _exit(1);
  std::size_t heap = HeapBytes();
  auto start = std::chrono::steady_clock::now();
  if (DispOpen("t.run", true) == nullptr) _exit(1);
  double seconds = Since(start);
  printf("run of %d jobs read without a window: %.2f s (%.1f us per job), %.0f heap bytes per job", jobs, seconds,
         1e6 * seconds / jobs, static_cast<double>(HeapBytes() - heap) / jobs);
  fflush(stdout);
  _exit(0);
}

// In a child: ovtdispatcher's window on the X server opens the run of jobs
// and draws it; then dispatch steps as the core makes them when jobs start
// and end: one visible cell changes, the status lines change, the display
// is updated.
[[noreturn]] void OpenInWindow(const XServer& x, const std::string& directory, int jobs) {
  if (chdir(directory.c_str()) != 0) _exit(1);
  for (const std::string& setting : x.Environment()) {
    std::size_t equals = setting.find('=');
    setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
  }
  Tcl_Interp* interp = nullptr;
  if (DispInit(&interp) != 0 || Tcl_Eval(interp, "update") != TCL_OK) _exit(1);
  std::size_t heap = HeapBytes();
  auto start = std::chrono::steady_clock::now();
  DispOpenFirst(interp, "t.run");
  double open = Since(start);
  std::size_t bytes = HeapBytes() - heap;
  start = std::chrono::steady_clock::now();
  if (Tcl_Eval(interp, "update") != TCL_OK) _exit(1);
  double display = Since(start);
  printf("run of %d jobs opened in the window: %.2f s (%.1f us per job), first display %.3f s, %.0f heap bytes "
         "per job\n",
         jobs, open, 1e6 * open / jobs, display, static_cast<double>(bytes) / jobs);

  Run* run = DispWindowRun();
  std::vector<Job*> visible;
  for (auto* job = static_cast<Job*>(list_first(run->jobList)); job && visible.size() < 260;
       job = static_cast<Job*>(list_next(run->jobList))) {
    visible.push_back(job);
  }
  constexpr int kSteps = 20000;
  start = std::chrono::steady_clock::now();
  for (int step = 0; step < kSteps; ++step) {
    Job* job = visible[static_cast<std::size_t>(step) % visible.size()];
    job->state = job->state == JOB_EXEC ? JOB_DONE : JOB_EXEC;
    run->doneCount = step;
    RedrawJob(run, job);
    ShowStatus(run);
    run->show.update(run->show.data);
  }
  double steps = Since(start);
  printf("the window's share of a dispatch step in that run: %.1f us (%d steps, each a visible cell redrawn)\n",
         1e6 * steps / kSteps, kSteps);
  // One redisplay of the canvas, which the steps above make at most every
  // 100 ms: a visible cell changed and the idle callbacks run at once.
  constexpr int kRedraws = 50;
  start = std::chrono::steady_clock::now();
  for (int redraw = 0; redraw < kRedraws; ++redraw) {
    Job* job = visible[static_cast<std::size_t>(redraw) % visible.size()];
    job->state = job->state == JOB_EXEC ? JOB_DONE : JOB_EXEC;
    RedrawJob(run, job);
    if (Tcl_Eval(interp, "update idletasks") != TCL_OK) _exit(1);
  }
  printf("one redisplay of that canvas: %.2f ms\n", 1e3 * Since(start) / kRedraws);
  start = std::chrono::steady_clock::now();
  if (Tcl_Eval(interp, "destroy .") != TCL_OK) _exit(1);
  printf("the window closed in %.3f s", Since(start));
  fflush(stdout);
  _exit(0);
}

void WindowOpen(const XServer& x, int jobs) {
  TempDir work;
  WriteFile(work / "t.run", RunText(jobs));
  WriteFile(work / "tessary.nodes", "");
  RunMeasurement("dispatch_bench", [&] { OpenAlone(work.path(), jobs); });
  RunMeasurement("dispatch_bench", [&] { OpenInWindow(x, work.path(), jobs); });
}

// The counts of the window's job status line: waiting, running, done.
bool JobCounts(const XServer& x, int* exec, int* done) {
  testsupport::SendResult line = x.Send("tk", "set var_jobvars");
  int wait = 0;
  return line.code == 0 &&
         sscanf(line.result.c_str(), " Job Status: wait - %d, exec - %d, done - %d", &wait, exec, done) == 3;
}

// Seconds of CPU time the process has used so far.
double CpuSeconds(pid_t pid) {
  std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  unsigned long user = 0;
  unsigned long system = 0;
  // After the name: state and eleven more fields, then utime and stime.
  if (sscanf(stat.c_str() + end + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) {
    return 0;
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ovtdispatcher's window runs the jobs on the first hosts of nodes; the
// jobs' own time is taken from its status line, asked every 10 ms.
void WindowDispatchOn(const XServer& x, const NodeHosts& nodes, int hosts, int jobs) {
  TempDir work;
  WriteRun(work, nodes, hosts, jobs);
  std::vector<std::string> environment = x.Environment();
  environment.push_back("PATH=" + kDaemonsPath);
  std::string directory = work.path();
  testsupport::Background program(OVTDISPATCHER, {"ovtdispatcher", "t.run"}, environment, [&] {
    if (chdir(directory.c_str()) != 0) _exit(126);
  });
  if (!x.WaitForApp("tk", 60) || x.Send("tk", "update", 60).code != 0) {
    printf("ovtdispatcher window: did not start\n");
    return;
  }
  auto start = std::chrono::steady_clock::now();
  double first = 0;
  double last = 0;
  if (x.Send("tk", "StartRun", 60).code == 0) {
    int exec = 0;
    int done = 0;
    while (Since(start) < 900 && JobCounts(x, &exec, &done) && done < jobs) {
      if (first == 0 && (exec > 0 || done > 0)) first = Since(start);
      usleep(10000);
    }
    last = Since(start);
  }
  while (Since(start) < 900 && program.result().out.find("Root finished") == std::string::npos) usleep(10000);
  double whole = Since(start);
  double cpu = CpuSeconds(program.pid());
  x.Send("tk", "DispatcherExit", 10, true);
  program.Wait(30);
  testsupport::WaitNoProcessIn(work.path(), 10000);
  if (program.result().out.find("Root finished") == std::string::npos) {
    printf("ovtdispatcher window on %d node host(s): the run failed\n%s", hosts, program.result().err.c_str());
    return;
  }
  double span = last - first;
  printf("ovtdispatcher window on %d node host(s): %d jobs in %.2f s (%.1f jobs/s), the jobs alone %.2f s "
         "(%.1f jobs/s), CPU %.2f ms per job\n",
         hosts, jobs, whole, jobs / whole, span, span > 0 ? jobs / span : 0, 1000 * cpu / jobs);
}

}  // namespace

int main(int argc, char** argv) {
  bool windowOnly = argc > 1 && std::strcmp(argv[1], "-w") == 0;
  int jobs = argc > 1 && !windowOnly ? std::atoi(argv[1]) : 200;
  if (jobs <= 0) {
    fprintf(stderr, "usage: %s [-w | JOBS]\n", argv[0]);
    return 2;
  }
  if (windowOnly) {
    XServer x;
    if (!x.ready()) fprintf(stderr, "%s: no X server (%s)\n", argv[0], x.error().c_str());
    if (x.ready()) WindowOpen(x, 100000);
    return x.ready() ? 0 : 1;
  }
  double parallel = Local("GNU parallel -j4", {"parallel", "-j4", "true"}, jobs);
  double xargs = Local("xargs -P4", {"xargs", "-P4", "-n1", "true"}, jobs);

  XServer x;
  if (x.ready()) {
    WindowOpen(x, 100000);
  } else {
    printf("window: no X server (%s)\n", x.error().c_str());
  }

  NodeHosts nodes(4, {OVTNODESERVER, OVTJOBSERVER});
  if (!nodes.skipReason().empty() || !nodes.ready() || !nodes.ResolveHere()) {
    printf("dispatcher: no node hosts (%s)\n",
           nodes.skipReason().empty() ? nodes.error().c_str() : nodes.skipReason().c_str());
    return 0;
  }
  double four = 0;
  for (int hosts : {1, 2, 4}) four = DispatchOn(nodes, hosts, jobs);
  if (x.ready()) WindowDispatchOn(x, nodes, 4, jobs);
  if (four > 0 && parallel > 0) printf("dispatcher on 4 node hosts / GNU parallel -j4: %.2f\n", four / parallel);
  if (four > 0 && xargs > 0) printf("dispatcher on 4 node hosts / xargs -P4: %.2f\n", four / xargs);
  return 0;
}
