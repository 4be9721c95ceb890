// Writes the run of a plan with three list parameters and prints how many
// jobs per second the writer produced and the peak memory of the process,
// once for 1,000,000 jobs and once for 10,000, each in a child of its own so
// that the two peaks can be compared.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/benchchild.h"
#include "common/mem.h"
#include "generator/runfile.h"
#include "generator/values.h"

namespace {

// A list parameter of the type with count values.
Parameter* ListParameter(const char* name, int type, int count) {
  Parameter* parameter = paralloc();
  parameter->name = copytext(name);
  parameter->type = type;
  parameter->domain = DOM_LIST;
  parameter->valueList = valuelistnew(type);
  for (int i = 0; i < count; ++i) {
    if (type == PAR_INTEGER) {
      int* cell = static_cast<int*>(mem_alloc(MEM_TAG, sizeof(int)));
      *cell = i * 7;
      list_insertlast(parameter->valueList, cell);
    } else if (type == PAR_FLOAT) {
      double* cell = static_cast<double*>(mem_alloc(MEM_TAG, sizeof(double)));
      *cell = i * 0.25;
      list_insertlast(parameter->valueList, cell);
    } else {
      list_insertlast(parameter->valueList, copytext(("value " + std::to_string(i)).c_str()));
    }
  }
  return parameter;
}

void Measure(const char* path, int a, int b, int c) {
  Plan* plan = CreatePlan();
  list_insertlast(plan->parameters, ListParameter("a", PAR_INTEGER, a));
  list_insertlast(plan->parameters, ListParameter("b", PAR_FLOAT, b));
  list_insertlast(plan->parameters, ListParameter("c", PAR_TEXT, c));
  auto start = std::chrono::steady_clock::now();
  CountJobs(plan);
  int result = WriteRun(plan, path);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result != 0) {
    fprintf(stderr, "runwrite_bench: the run was not written\n");
    _exit(1);
  }
  printf("%9d jobs: %.3f s, %.0f jobs/s", plan->jobCount, seconds, plan->jobCount / seconds);
  fflush(stdout);
  FreePlan(plan);
  _exit(0);
}

}  // namespace

int main() {
  const char* base = getenv("TMPDIR");
  std::string directory = std::string(base && *base ? base : "/tmp") + "/runwrite-bench-XXXXXX";
  if (!mkdtemp(directory.data())) {
    perror("runwrite_bench: mkdtemp");
    return 1;
  }
  std::string path = directory + "/bench.run";
  RunMeasurement("runwrite_bench", [&] { Measure(path.c_str(), 100, 10, 10); });
  RunMeasurement("runwrite_bench", [&] { Measure(path.c_str(), 100, 100, 100); });
  unlink(path.c_str());
  rmdir(directory.c_str());
  return 0;
}
