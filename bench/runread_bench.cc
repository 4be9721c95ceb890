// The Dispatcher's run reader against the least the same work needs. The
// Generator writes the run of the plan of bench/benchplan.h with 100 × 100 ×
// 100 jobs; the Dispatcher reads it and builds its queues (DispRead), and the
// same bytes are read whole (read in 64 KiB pieces from the page cache). The
// two take turns, each in a child of its own; prints the CPU (and user CPU)
// and wall time of each as median [lowest-highest], the ratio of the CPU
// medians, the heap bytes per job the loaded run holds and the reader's peak
// memory, with the machine's load before and after.
//
//   runread_bench [-n REPETITIONS] [A B C]   (default 5; 100 100 100)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchchild.h"
#include "bench/benchfigures.h"
#include "bench/benchplan.h"
#include "dispatcher/run.h"
#include "generator/runfile.h"
#include "generator/values.h"
#include "tests/support/testsupport.h"

namespace {

constexpr const char PROGRAM[] = "runread_bench";

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WriteBenchRun(const std::string& directory, int a, int b, int c) {
  std::string plan = directory + "/bench.pln";
  testsupport::WriteFile(plan, BenchPlanText(a, b, c));
  Plan* model = CreatePlan();
  if (LoadPlan(model, plan.c_str()) != 0) exit(1);
  CountJobs(model);
  if (WriteRun(model, (directory + "/bench.run").c_str()) != 0) exit(1);
  FreePlan(model);
  testsupport::WriteFile(directory + "/tessary.nodes", "node1 u 1\nnode2 u 1\nnode3 u 1\nnode4 u 1\n");
}

// Loads the run: CPU, wall and user CPU seconds, the number of jobs and the
// heap bytes per job that the loaded run holds.
std::vector<double> ReadWithDispatcher(const std::string& directory) {
  if (chdir(directory.c_str()) != 0) _exit(1);
  std::size_t before = HeapBytes();
  double cpu = CpuSeconds(), user = UserSeconds();
  auto start = std::chrono::steady_clock::now();
  Run* run = NewRun();
  if (DispRead(run, "bench.run") != 0) _exit(1);
  std::vector<double> figures{CpuSeconds() - cpu, Since(start), UserSeconds() - user,
                              static_cast<double>(run->jobTotal)};
  figures.push_back(static_cast<double>(HeapBytes() - before) / run->jobTotal);
  return figures;
}

// Reads the run file's bytes: CPU, wall and user CPU seconds, and the number
// of bytes.
std::vector<double> ReadBytes(const std::string& path) {
  static char piece[1 << 16];
  double cpu = CpuSeconds(), user = UserSeconds();
  auto start = std::chrono::steady_clock::now();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) _exit(1);
  double size = 0;
  for (ssize_t got; (got = read(fd, piece, sizeof piece)) > 0;) size += got;
  close(fd);
  return {CpuSeconds() - cpu, Since(start), UserSeconds() - user, size};
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 5;
  int sizes[3] = {100, 100, 100};
  if (!ReadBenchArguments(PROGRAM, argc, argv, &repetitions, sizes)) return 2;
  testsupport::TempDir directory;
  WriteBenchRun(directory.path(), sizes[0], sizes[1], sizes[2]);
  std::string run = directory / "bench.run";
  printf("load before: %s\n", LoadAverage().c_str());
  Runs ours, reference;
  Interleave(
      PROGRAM, repetitions, [&] { return ReadWithDispatcher(directory.path()); },
      [&] { return ReadBytes(run); }, &ours, &reference);
  printf("%.0f jobs, %.1f MB, %d repetitions, median [lowest-highest]\n", ours[0][3], reference[0][3] / 1e6,
         repetitions);
  PrintComparison("run reader:", ours, "read the bytes:", reference);
  printf("  heap:            %s per job; peak memory %.0f KiB\n",
         ShowSpread(SpreadOf(FigureOf(ours, 4)), 1, " bytes").c_str(), SpreadOf(FigureOf(ours, 5)).high);
  printf("load after: %s\n", LoadAverage().c_str());
  return 0;
}
