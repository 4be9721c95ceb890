// Reads a run of 1,000,000 jobs written by the Generator (three list columns
// and a computed value column) and builds its queues; prints the time, the
// heap bytes per job the loaded run holds and the process's peak memory.
// Each size is measured in a child of its own.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/benchchild.h"
#include "dispatcher/run.h"
#include "generator/runfile.h"
#include "generator/values.h"
#include "tests/support/testsupport.h"

namespace {

// A plan of points^3 jobs: integer and float ranges, a text selection and a
// value computed from two of them for every job.
std::string PlanText(int points) {
  std::string text = "parameter a integer range from 1 to " + std::to_string(points) + " points " +
                     std::to_string(points) + ";\n";
  text += "parameter b float range from 0 to 1 points " + std::to_string(points) + ";\n";
  std::string values;
  for (int i = 0; i < points; ++i) values += " \"value" + std::to_string(i) + "\"";
  text += "parameter c text select anyof" + values + " default" + values + ";\n";
  text += "parameter d float compute a * 0.5 + b;\n";
  text += "parameter k text default \"constant\";\n";
  text += "task main\nexecute true\nendtask\n";
  return text;
}

void WriteBenchRun(const std::string& directory, int points) {
  std::string plan = directory + "/bench.pln";
  FILE* file = fopen(plan.c_str(), "w");
  fputs(PlanText(points).c_str(), file);
  fclose(file);
  Plan* model = CreatePlan();
  if (LoadPlan(model, plan.c_str()) != 0) exit(1);
  CountJobs(model);
  if (WriteRun(model, (directory + "/bench.run").c_str()) != 0) exit(1);
  FreePlan(model);
  file = fopen((directory + "/tessary.nodes").c_str(), "w");
  fputs("node1 u 1\nnode2 u 1\nnode3 u 1\nnode4 u 1\n", file);
  fclose(file);
}

void Measure(const std::string& directory) {
  if (chdir(directory.c_str()) != 0) _exit(1);
  std::size_t before = HeapBytes();
  auto start = std::chrono::steady_clock::now();
  Run* run = NewRun();
  if (DispRead(run, "bench.run") != 0) _exit(1);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::size_t after = HeapBytes();
  int jobs = run->jobTotal;
  printf("%9d jobs: read and queued in %.3f s (%.0f jobs/s), %.0f heap bytes per job", jobs, seconds,
         jobs / seconds, static_cast<double>(after - before) / jobs);
  fflush(stdout);
  _exit(0);
}

}  // namespace

int main() {
  testsupport::TempDir directory;
  for (int points : {10, 100}) {
    WriteBenchRun(directory.path(), points);
    RunMeasurement("runread_bench", [&] { Measure(directory.path()); });
  }
  return 0;
}
