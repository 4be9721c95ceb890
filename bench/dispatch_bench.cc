// Dispatch speed: N jobs whose task executes "true" on the node, run by the
// headless Dispatcher with the real daemons on 1, 2 and 4 node hosts (network
// namespaces; needs root), by the Dispatcher's window on 4 node hosts, and
// the same N "true" commands through GNU parallel -j4 and xargs -P4 on this
// machine. The contenders take turns, round after round (the order turned
// by one each round), so that a swing in the machine's load falls on all of
// them; each figure is printed as the median of the rounds with its spread
// [least-most], and the ratios are taken within each round.
//
// Figures: jobs per second of the whole run and of the jobs alone (without
// the start of the node servers); the whole system's CPU time per job, from
// control groups around the run: one holds everything the run starts on
// this host (the Dispatcher, the double-forked job managers, the node
// manager and starters), the other the node hosts' telnet services and
// everything they start (the logins, node servers, job servers, shells and
// commands), and each side is shown too; the Dispatcher's own CPU time per
// job and its peak memory; and the CPU time and page faults per job of each
// kind of process (by command name: the job manager, the job server, the
// shell, ...), from the kernel's accounting of every process of the run as
// it ended, with the job manager's against the job server's.
//
// Before that, the start of each daemon: CPU time and page faults per start
// of "PROGRAM -v", beside /bin/true, over many starts per round.
//
// The window, on an X server of the benchmark's own: opening a run of
// 100,000 jobs in ovtdispatcher and drawing its canvas (time and heap bytes
// per job, against reading the run without a window), and the window's share
// of a dispatch step (a cell redrawn, the status lines set, the display
// updated).
//
//   dispatch_bench [-r ROUNDS] [-s STARTS] [N]   (5 rounds, 500 starts, 1000 jobs)
//   dispatch_bench -w      the window's figures without node hosts
//   dispatch_bench -v      the daemons' start alone
//   dispatch_bench -d [-r ROUNDS] [N]   the headless Dispatcher on 4 node hosts alone
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/benchchild.h"
#include "bench/benchfigures.h"
#include "bench/cpugroup.h"
#include "bench/taskcpu.h"
#include "dispatcher/control.h"
#include "dispatcher/dispwindow_tk.h"
#include "tests/support/background.h"
#include "tests/support/dispatch.h"
#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"
#include "tests/support/xserver.h"

namespace {

using testsupport::NodeHosts;
using testsupport::SecondsSince;
using testsupport::TempDir;
using testsupport::WriteFile;
using testsupport::XServer;

double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// The daemons as the runs start them: installed copies, as the node hosts
// hold theirs. A program file the linker has just written lies in the page
// cache in small pieces, and mapping those costs every start of it more
// than an installed copy's (or one read from disk) does: run from the build,
// one side would pay for where it lies, not for what it does.
class Installed {
 public:
  Installed() {
    for (const char* name : {"ovtjobmanager", "ovtjobserver", "ovtnodeserver", "ovtnodemanager", "ovtnodestarter"}) {
      testsupport::ChildResult copied = testsupport::RunProgram(
          "/usr/bin/install", {"install", "-m", "0755", std::string(DAEMONS_DIR) + "/" + name, dir_ / name});
      if (copied.status != 0) fprintf(stderr, "dispatch_bench: %s could not be installed\n", name);
    }
  }
  std::string Program(const std::string& name) const { return dir_ / name; }
  // PATH for a Dispatcher: the daemons first.
  std::string Path() const { return dir_.path() + ":/usr/bin:/bin"; }

 private:
  TempDir dir_;
};

const Installed& Daemons() {
  static const Installed installed;
  return installed;
}

// The machine's load averages, as uptime shows them.
std::string Load() { return "load average " + LoadAverage(); }

// The values one figure took over the rounds.
class Rounds {
 public:
  void Add(double value) { values_.push_back(value); }
  bool empty() const { return values_.empty(); }
  // "MEDIAN [LEAST-MOST]", each number with that many decimals.
  std::string Text(int decimals) const { return values_.empty() ? "-" : ShowSpread(SpreadOf(values_), decimals, ""); }

 private:
  std::vector<double> values_;
};

// --- the daemons' start -----------------------------------------------------

// CPU milliseconds and page faults per start of "program -v", over starts
// starts, its output dropped. posix_spawn starts it without copying this
// process's memory, so only the program's own start is counted.
bool StartCost(const std::string& program, int starts, double* cpuMs, double* faults) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-v"), nullptr};
  rusage before;
  rusage after;
  getrusage(RUSAGE_CHILDREN, &before);
  bool ran = true;
  for (int i = 0; i < starts && ran; ++i) {
    pid_t child;
    int status = 0;
    ran = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ) == 0 &&
          waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) != 127;
  }
  posix_spawn_file_actions_destroy(&actions);
  getrusage(RUSAGE_CHILDREN, &after);
  double cpu = Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_stime);
  *cpuMs = 1000 * cpu / starts;
  *faults = static_cast<double>(after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt) / starts;
  return ran;
}

void DaemonStarts(int rounds, int starts) {
  std::vector<std::string> programs = {"/bin/true"};
  for (const char* name : {"ovtjobmanager", "ovtjobserver", "ovtnodeserver", "ovtnodemanager", "ovtnodestarter"}) {
    programs.push_back(Daemons().Program(name));
  }
  std::vector<Rounds> cpu(programs.size());
  std::vector<Rounds> faults(programs.size());
  std::string load = Load();
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < programs.size(); ++i) {
      double ms = 0;
      double count = 0;
      if (!StartCost(programs[i], starts, &ms, &count)) {
        printf("%s -v: did not run\n", programs[i].c_str());
        return;
      }
      cpu[i].Add(ms);
      faults[i].Add(count);
    }
  }
  printf("start of each program with -v (%d rounds of %d starts; %s):\n", rounds, starts, load.c_str());
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::string name = programs[i].substr(programs[i].rfind('/') + 1);
    printf("  %-16s CPU %s ms, page faults %s per start\n", name.c_str(), cpu[i].Text(3).c_str(),
           faults[i].Text(0).c_str());
  }
}

// --- the runs ---------------------------------------------------------------

struct Figures {
  bool ok = false;
  double seconds = 0;    // the whole run
  double span = 0;       // the jobs alone, when the run says
  double ownCpu = -1;    // the process started and the children it waited for; -1: unknown
  double hereCpu = -1;   // everything the run started on this host; -1 when unknown
  double nodeCpu = -1;   // everything it started on the node hosts; -1 when unknown
  long peakKiB = 0;
  std::map<std::string, double> byProcess;  // CPU ms of the run's processes by command name
  std::map<std::string, double> faultsByProcess;  // and their page faults
};

// The control groups of the runs: one for the run and everything it starts
// on this host, one for the node hosts' telnet services (which stay in it
// between runs) and everything they start; and the CPU of each process of
// a run as it ended.
struct Accounting {
  CpuGroup here{"here"};
  CpuGroup nodes{"nodes"};
  std::vector<pid_t> residents;
  TaskCpu tasks;
  // The system's programs, by which their processes are known.
  std::set<std::pair<unsigned long long, unsigned long long>> programs;
  bool ready() const { return here.ready() && nodes.ready(); }

  struct Mark {
    double here;
    double nodes;
  };
  Mark Now() {
    if (tasks.ready()) tasks.Take();
    return {here.CpuSeconds(), nodes.CpuSeconds()};
  }
  // Once everything the run started has ended (its last job managers and
  // the node servers end after it), the CPU it took on each side, and by
  // process: those of the system's programs, the one with the id first
  // (the run's own, while firstUs lasted) and all they started.
  void Since(const Mark& mark, Figures* f, pid_t first, std::pair<long long, long long> firstUs) {
    if (ready() && here.WaitForOnly({}, 30000) && nodes.WaitForOnly(residents, 30000)) {
      f->hereCpu = here.CpuSeconds() - mark.here;
      f->nodeCpu = nodes.CpuSeconds() - mark.nodes;
    }
    if (!tasks.ready()) return;
    usleep(300000);  // the last records on their way
    std::set<pid_t> stay(residents.begin(), residents.end());
    for (const TaskCpu::Ended& e : TaskCpu::OfRun(tasks.Take(), programs, first, firstUs, stay)) {
      f->byProcess[e.comm] += e.cpuMs;
      f->faultsByProcess[e.comm] += static_cast<double>(e.faults);
    }
  }
};

// Runs argv in directory with standard input from the file input (or
// /dev/null), its output in the files "log" and "errors" there, inside the
// control groups when they are ready; its figures once the run and
// everything it started have ended.
Figures Measure(Accounting& cpu, const std::vector<std::string>& argv, const std::string& directory,
                const std::string& input, const std::string& path) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  Accounting::Mark mark = cpu.Now();
  fflush(nullptr);
  auto start = std::chrono::steady_clock::now();
  long long startUs = TaskCpu::NowUs();
  pid_t child = fork();
  if (child == 0) {
    setsid();
    if (cpu.ready() && !cpu.here.Add(0)) _exit(126);
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (!path.empty()) setenv("PATH", path.c_str(), 1);
    if (!freopen(input.empty() ? "/dev/null" : input.c_str(), "r", stdin)) _exit(126);
    if (!freopen("log", "w", stdout) || !freopen("errors", "w", stderr)) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  Figures figures;
  int status = 0;
  rusage usage;
  if (child > 0 && wait4(child, &status, 0, &usage) == child) {
    figures.seconds = SecondsSince(start);
    figures.ownCpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    figures.peakKiB = usage.ru_maxrss;
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  cpu.Since(mark, &figures, child, {startUs, TaskCpu::NowUs()});
  testsupport::WaitNoProcessIn(directory, 10000);
  return figures;
}

std::string RunText(int jobs) {
  std::string text = "variable n index 0 list";
  for (int i = 0; i < jobs; ++i) text += " \"" + std::to_string(i) + "\"";
  text += ";\nindexcount 1\njobs\n";
  for (int i = 0; i < jobs; ++i) text += std::to_string(i) + " " + std::to_string(i) + "\n";
  return text + "endjobs\ntask main\nnode:execute true\nendtask\n";
}

// The run of jobs in work, on the first hosts of nodes.
void WriteRun(const TempDir& work, const NodeHosts& nodes, int hosts, int jobs) {
  WriteFile(work / "t.run", RunText(jobs));
  nodes.WriteNodeFile(work / "tessary.nodes", hosts);
}

// The headless Dispatcher's run of jobs on the first hosts of nodes.
Figures DispatchOn(Accounting& cpu, const NodeHosts& nodes, int hosts, int jobs) {
  TempDir work;
  WriteRun(work, nodes, hosts, jobs);
  Figures f = Measure(cpu, {DISPATCH_RUN, "-t", "900", "-s", "t.run"}, work.path(), "", Daemons().Path());
  std::string errors = testsupport::ReadFile(work / "errors");
  if (!errors.empty()) printf("%s", errors.c_str());
  std::string log = testsupport::ReadFile(work / "log");
  if (getenv("DISPATCH_BENCH_LOG")) printf("%s", log.c_str());
  // The run's whole time includes starting the node servers over telnet;
  // the jobs' own time runs from the first job's start to the last one's end.
  f.span = testsupport::JobsSeconds(log);
  if (f.span <= 0) f.ok = false;
  return f;
}

// One of the local runners on jobs lines of input.
Figures Local(Accounting& cpu, const std::vector<std::string>& argv, int jobs) {
  TempDir work;
  std::string lines;
  for (int i = 0; i < jobs; ++i) lines += std::to_string(i) + "\n";
  WriteFile(work / "input", lines);
  Figures f = Measure(cpu, argv, work.path(), work / "input", "");
  f.span = f.seconds;
  if (f.hereCpu < 0 && f.ok) {  // they wait for every command they start
    f.hereCpu = f.ownCpu;
    f.nodeCpu = 0;
  }
  return f;
}

// --- the window ------------------------------------------------------------

// In a child: the run of jobs read without a window, its time and heap.
[[noreturn]] void OpenAlone(const std::string& directory, int jobs) {
  if (chdir(directory.c_str()) != 0) _exit(1);
  std::size_t heap = HeapBytes();
  auto start = std::chrono::steady_clock::now();
  if (DispOpen("t.run", true) == nullptr) _exit(1);
  double seconds = SecondsSince(start);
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
  double open = SecondsSince(start);
  std::size_t bytes = HeapBytes() - heap;
  start = std::chrono::steady_clock::now();
  if (Tcl_Eval(interp, "update") != TCL_OK) _exit(1);
  double display = SecondsSince(start);
  printf("run of %d jobs opened in the window: %.2f s (%.1f us per job), first display %.3f s, %.0f heap bytes "
         "per job\n",
         jobs, open, 1e6 * open / jobs, display, static_cast<double>(bytes) / jobs);

  Run* run = DispWindowRun();
  std::vector<Job*> visible;
  for (auto* job = static_cast<Job*>(list_first(run->jobList)); job && visible.size() < 260;
       job = static_cast<Job*>(list_next(run->jobList))) {
    visible.push_back(job);
  }
  constexpr int STEPS = 20000;
  start = std::chrono::steady_clock::now();
  for (int step = 0; step < STEPS; ++step) {
    Job* job = visible[static_cast<std::size_t>(step) % visible.size()];
    job->state = job->state == JOB_EXEC ? JOB_DONE : JOB_EXEC;
    run->doneCount = step;
    RedrawJob(run, job);
    ShowStatus(run);
    run->show.update(run->show.data);
  }
  double steps = SecondsSince(start);
  printf("the window's share of a dispatch step in that run: %.1f us (%d steps, each a visible cell redrawn)\n",
         1e6 * steps / STEPS, STEPS);
  // One redisplay of the canvas, which the steps above make at most every
  // 100 ms: a visible cell changed and the idle callbacks run at once.
  constexpr int REDRAWS = 50;
  start = std::chrono::steady_clock::now();
  for (int redraw = 0; redraw < REDRAWS; ++redraw) {
    Job* job = visible[static_cast<std::size_t>(redraw) % visible.size()];
    job->state = job->state == JOB_EXEC ? JOB_DONE : JOB_EXEC;
    RedrawJob(run, job);
    if (Tcl_Eval(interp, "update idletasks") != TCL_OK) _exit(1);
  }
  printf("one redisplay of that canvas: %.2f ms\n", 1e3 * SecondsSince(start) / REDRAWS);
  start = std::chrono::steady_clock::now();
  if (Tcl_Eval(interp, "destroy .") != TCL_OK) _exit(1);
  printf("the window closed in %.3f s", SecondsSince(start));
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

// ovtdispatcher's window runs the jobs on the first hosts of nodes, inside
// the control groups; the jobs' own time is taken from its status line,
// asked every 10 ms.
Figures WindowDispatchOn(Accounting& cpu, const XServer& x, const NodeHosts& nodes, int hosts, int jobs) {
  Figures f;
  TempDir work;
  WriteRun(work, nodes, hosts, jobs);
  std::vector<std::string> environment = x.Environment();
  environment.push_back("PATH=" + Daemons().Path());
  std::string directory = work.path();
  Accounting::Mark mark = cpu.Now();
  {
    testsupport::Background program(OVTDISPATCHER, {"ovtdispatcher", "t.run"}, environment, [&] {
      if (cpu.ready() && !cpu.here.Add(0)) _exit(126);
      if (chdir(directory.c_str()) != 0) _exit(126);
    });
    if (!x.WaitForApp("tk", 60) || x.Send("tk", "update", 60).code != 0) {
      printf("ovtdispatcher window: did not start\n");
      return f;
    }
    auto start = std::chrono::steady_clock::now();
    double first = 0;
    double last = 0;
    if (x.Send("tk", "StartRun", 60).code == 0) {
      int exec = 0;
      int done = 0;
      while (SecondsSince(start) < 900 && JobCounts(x, &exec, &done) && done < jobs) {
        if (first == 0 && (exec > 0 || done > 0)) first = SecondsSince(start);
        usleep(10000);
      }
      last = SecondsSince(start);
    }
    while (SecondsSince(start) < 900 && program.Result().out.find("Root finished") == std::string::npos) usleep(10000);
    f.seconds = SecondsSince(start);
    f.span = last - first;
    x.Send("tk", "DispatcherExit", 10, true);
    program.Wait(30);
    f.ok = program.Result().out.find("Root finished") != std::string::npos && f.span > 0;
    if (!f.ok) printf("ovtdispatcher window on %d node host(s): the run failed\n%s", hosts, program.Result().err.c_str());
  }
  cpu.Since(mark, &f, -1, {0, 0});
  testsupport::WaitNoProcessIn(work.path(), 10000);
  return f;
}

// One contender of the rounds and the figures it took.
struct Contender {
  Contender(std::string name, std::function<Figures()> run, bool tessary = false)
      : name(std::move(name)), run(std::move(run)), tessary(tessary) {}
  std::string name;
  std::function<Figures()> run;
  bool tessary = false;  // prints the whole run and the Dispatcher's own figures
  Rounds perSecond;      // the whole run
  Rounds alonePerSecond;  // the jobs alone
  Rounds wholeCpuMs;     // per job, and its two sides
  Rounds hereCpuMs;
  Rounds nodeCpuMs;
  Rounds ownCpuMs;       // per job
  Rounds peakKiB;
  std::vector<double> alone;  // per round, for the ratios; 0 when it failed
  std::vector<double> cpu;
  std::vector<std::map<std::string, double>> byProcess;  // CPU ms per job by command name, each round
  std::vector<std::map<std::string, double>> faultsByProcess;  // page faults per job, likewise
};

void Record(Contender* c, const Figures& f, int jobs) {
  const bool cpuKnown = f.hereCpu >= 0 && f.nodeCpu >= 0;
  const double whole = cpuKnown ? 1000 * (f.hereCpu + f.nodeCpu) / jobs : 0;
  c->alone.push_back(f.ok ? jobs / f.span : 0);
  c->cpu.push_back(f.ok ? whole : 0);
  if (!f.ok) {
    printf("%s: the run failed (is it installed? scripts/install-deps)\n", c->name.c_str());
    return;
  }
  c->perSecond.Add(jobs / f.seconds);
  c->alonePerSecond.Add(jobs / f.span);
  if (cpuKnown) {
    c->wholeCpuMs.Add(whole);
    c->hereCpuMs.Add(1000 * f.hereCpu / jobs);
    c->nodeCpuMs.Add(1000 * f.nodeCpu / jobs);
  }
  if (f.ownCpu >= 0) c->ownCpuMs.Add(1000 * f.ownCpu / jobs);
  if (f.peakKiB > 0) c->peakKiB.Add(static_cast<double>(f.peakKiB));
  if (!f.byProcess.empty()) {
    auto perJob = [jobs](const std::map<std::string, double>& totals) {
      std::map<std::string, double> each;
      for (const auto& [name, total] : totals) each[name] = total / jobs;
      return each;
    };
    c->byProcess.push_back(perJob(f.byProcess));
    c->faultsByProcess.push_back(perJob(f.faultsByProcess));
  }
}

// A figure per job of the processes of one name over the rounds.
Rounds ProcessFigure(const std::vector<std::map<std::string, double>>& byProcess, const std::string& name) {
  Rounds values;
  for (const auto& round : byProcess) {
    auto found = round.find(name);
    values.Add(found == round.end() ? 0 : found->second);
  }
  return values;
}

// The CPU per job by process, the largest first, down to 0.01 ms.
void PrintByProcess(const Contender& c) {
  if (c.byProcess.empty()) return;
  std::vector<std::pair<double, std::string>> order;
  std::set<std::string> names;
  for (const auto& round : c.byProcess) {
    for (const auto& entry : round) names.insert(entry.first);
  }
  for (const std::string& name : names) {
    std::vector<double> values;
    for (const auto& round : c.byProcess) values.push_back(round.count(name) ? round.at(name) : 0);
    order.emplace_back(SpreadOf(values).median, name);
  }
  std::sort(order.rbegin(), order.rend());
  printf("  CPU per job by process (ms, as each ended; page faults):\n");
  for (const auto& [median, name] : order) {
    if (median < 0.01) continue;
    printf("    %-16s %s; %s\n", name.c_str(), ProcessFigure(c.byProcess, name).Text(2).c_str(),
           ProcessFigure(c.faultsByProcess, name).Text(1).c_str());
  }
}

void Print(const Contender& c, int jobs) {
  printf("%s, %d jobs:\n", c.name.c_str(), jobs);
  if (c.tessary) {
    printf("  whole run %s jobs/s, the jobs alone %s jobs/s\n", c.perSecond.Text(1).c_str(),
           c.alonePerSecond.Text(1).c_str());
  } else {
    printf("  %s jobs/s\n", c.perSecond.Text(1).c_str());
  }
  printf("  whole-system CPU %s ms per job", c.wholeCpuMs.Text(2).c_str());
  if (c.tessary) {
    printf(": on this host %s, on the node hosts %s", c.hereCpuMs.Text(2).c_str(), c.nodeCpuMs.Text(2).c_str());
  }
  printf("\n");
  if (c.tessary && !c.ownCpuMs.empty() && !c.peakKiB.empty()) {
    printf("  the Dispatcher's own CPU %s ms per job, peak memory %s KiB\n", c.ownCpuMs.Text(2).c_str(),
           c.peakKiB.Text(0).c_str());
  }
  PrintByProcess(c);
}

// The ratio a/b of two contenders' figures within each round where both ran.
Rounds Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  Rounds ratios;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] > 0 && b[i] > 0) ratios.Add(a[i] / b[i]);
  }
  return ratios;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int starts = 500;
  int jobs = 1000;
  bool windowOnly = false;
  bool startsOnly = false;
  bool fourOnly = false;
  int arg = 1;
  for (; arg < argc; ++arg) {
    if (std::strcmp(argv[arg], "-w") == 0) {
      windowOnly = true;
    } else if (std::strcmp(argv[arg], "-v") == 0) {
      startsOnly = true;
    } else if (std::strcmp(argv[arg], "-d") == 0) {
      fourOnly = true;
    } else if (std::strcmp(argv[arg], "-r") == 0 && arg + 1 < argc) {
      rounds = std::atoi(argv[++arg]);
    } else if (std::strcmp(argv[arg], "-s") == 0 && arg + 1 < argc) {
      starts = std::atoi(argv[++arg]);
    } else {
      break;
    }
  }
  if (arg < argc) jobs = std::atoi(argv[arg++]);
  if (arg != argc || jobs <= 0 || rounds <= 0 || starts <= 0) {
    fprintf(stderr, "usage: %s [-w | -v | -d] [-r ROUNDS] [-s STARTS] [JOBS]\n", argv[0]);
    return 2;
  }
  if (startsOnly) {
    DaemonStarts(rounds, starts);
    return 0;
  }
  // The four-host dispatch alone needs no X server.
  std::optional<XServer> x;
  if (windowOnly || !fourOnly) x.emplace();
  if (windowOnly) {
    if (!x->ready()) fprintf(stderr, "%s: no X server (%s)\n", argv[0], x->error().c_str());
    if (x->ready()) WindowOpen(*x, 100000);
    return x->ready() ? 0 : 1;
  }
  printf("dispatch_bench: %s at the start\n", Load().c_str());
  if (!fourOnly) {
    DaemonStarts(rounds, starts);
    if (x->ready()) {
      WindowOpen(*x, 100000);
    } else {
      printf("window: no X server (%s)\n", x->error().c_str());
    }
  }

  // Made before the node hosts, so that the groups are removed after them.
  Accounting cpu;
  if (!cpu.ready()) {
    printf("whole-system CPU unknown: %s\n", (cpu.here.ready() ? cpu.nodes : cpu.here).why().c_str());
  }
  NodeHosts nodes(4, {Daemons().Program("ovtnodeserver"), Daemons().Program("ovtjobserver")});
  bool haveNodes = nodes.skipReason().empty() && nodes.ready() && nodes.ResolveHere();
  if (!haveNodes) {
    printf("dispatcher: no node hosts (%s)\n",
           nodes.skipReason().empty() ? nodes.error().c_str() : nodes.skipReason().c_str());
  }
  // The node hosts' telnet services join their group, so that everything
  // they start for a run is counted there.
  for (int i = 0; haveNodes && i < 4; ++i) {
    for (pid_t pid : nodes.Processes(i)) {
      if (!cpu.ready() || cpu.nodes.Add(pid)) cpu.residents.push_back(pid);
    }
  }
  // The system's programs as the runs start them: the processes of a run
  // are theirs and what they start.
  for (const std::string& program :
       {std::string(DISPATCH_RUN), std::string(OVTDISPATCHER), Daemons().Program("ovtjobmanager"),
        Daemons().Program("ovtnodemanager"), Daemons().Program("ovtnodestarter"),
        nodes.directory() + "/bin/ovtnodeserver", nodes.directory() + "/bin/ovtjobserver"}) {
    cpu.programs.insert(TaskCpu::ProgramOf(program));
  }
  if (!cpu.tasks.ready()) printf("CPU by process unknown: %s\n", cpu.tasks.why().c_str());

  std::vector<Contender> contenders;
  std::size_t fourAt = 0;
  if (haveNodes) {
    for (int hosts : fourOnly ? std::vector<int>{4} : std::vector<int>{1, 2, 4}) {
      if (hosts == 4) fourAt = contenders.size();
      contenders.emplace_back("dispatcher on " + std::to_string(hosts) + " node host(s)",
                            [&, hosts] { return DispatchOn(cpu, nodes, hosts, jobs); }, true);
    }
    if (!fourOnly && x->ready()) {
      contenders.emplace_back("ovtdispatcher window on 4 node hosts (its X server not counted)",
                              [&] { return WindowDispatchOn(cpu, *x, nodes, 4, jobs); }, true);
    }
  }
  if (!fourOnly) {
    contenders.emplace_back("GNU parallel -j4", [&] { return Local(cpu, {"parallel", "-j4", "true"}, jobs); });
    contenders.emplace_back("xargs -P4", [&] { return Local(cpu, {"xargs", "-P4", "-n1", "true"}, jobs); });
  }

  std::string load = Load();
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
      Contender& c = contenders[(turn + static_cast<std::size_t>(round)) % contenders.size()];
      Record(&c, c.run(), jobs);
    }
  }
  printf("the runs, %d rounds (%s at the start, %s at the end):\n", rounds, load.c_str(), Load().c_str());
  for (const Contender& c : contenders) Print(c, jobs);
  if (haveNodes) {
    const Contender& four = contenders[fourAt];
    for (std::size_t peer = fourOnly ? contenders.size() : contenders.size() - 2; peer < contenders.size(); ++peer) {
      const Contender& other = contenders[peer];
      printf("dispatcher on 4 node hosts / %s: jobs/s %s, CPU per job %s\n", other.name.c_str(),
             Ratios(four.alone, other.alone).Text(2).c_str(), Ratios(four.cpu, other.cpu).Text(2).c_str());
    }
    // The job manager's figure per job against the job server's, each round.
    auto managerPerServer = [](const std::vector<std::map<std::string, double>>& byProcess) {
      Rounds ratios;
      for (const auto& round : byProcess) {
        if (round.count("ovtjobmanager") && round.count("ovtjobserver")) {
          ratios.Add(round.at("ovtjobmanager") / round.at("ovtjobserver"));
        }
      }
      return ratios.Text(2);
    };
    printf("dispatcher on 4 node hosts, the job manager / the job server: CPU per job %s, page faults %s\n",
           managerPerServer(four.byProcess).c_str(), managerPerServer(four.faultsByProcess).c_str());
  }
  if (cpu.tasks.lost() > 0) printf("(%ld batches of ended processes were lost: the figures by process are short)\n", cpu.tasks.lost());
  return 0;
}
