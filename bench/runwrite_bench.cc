// The run writer against the least the same work needs. The plan of
// bench/benchplan.h with 100 × 100 × 1000 jobs is written as a run by the
// Generator's writer (temporary file beside the target, fsync, rename, the
// directory synced), and the same bytes are written from memory to a file
// beside it the same safe way (write in 64 KiB pieces, fsync, close,
// rename, the directory synced). The two take turns, each in a child of its
// own; prints the CPU (and user CPU) and wall time of each as median
// [lowest-highest], the ratio of the CPU medians, and the writer's peak
// memory beside that of a run of 1,000 jobs, with the machine's load before
// and after.
//
// With -k K, the writer that keeps computed values to take them again is
// set against the writer that computes every value for its job, on a plan of
// three integer lists a, b, c (A × B × C jobs) and K integer parameters
// computed as a * I + b (I from 0): the same two sides in turn, CPU, wall
// time, peak memory and the values kept.
//
//   runwrite_bench [-n REPETITIONS] [A B C]        (default 5; 100 100 1000)
//   runwrite_bench -k K [-n REPETITIONS] [A B C]   (default 5; 256 256 2)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchfigures.h"
#include "bench/benchplan.h"
#include "generator/runfile.h"
#include "generator/values.h"

namespace {

constexpr const char PROGRAM[] = "runwrite_bench";
constexpr std::size_t PIECE = 1 << 16;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void Fail(const char* what) {
  perror(what);
  _exit(1);
}

// Writes the run of the plan file, keeping at most keep computed values:
// CPU, wall and user CPU seconds of WriteRun, the number of jobs, and the
// values kept.
std::vector<double> WriteWithGenerator(const std::string& plan, const std::string& run,
                                       long long keep = KNOWN_VALUES_MAX) {
  Plan* model = CreatePlan();
  if (LoadPlan(model, plan.c_str()) != 0) Fail("plan");
  CountJobs(model);
  SetKnownValuesMax(keep);
  double cpu = CpuSeconds(), user = UserSeconds();
  auto start = std::chrono::steady_clock::now();
  if (WriteRun(model, run.c_str()) != 0) Fail("WriteRun");
  return {CpuSeconds() - cpu, Since(start), UserSeconds() - user, static_cast<double>(model->jobCount),
          static_cast<double>(KnownValuesKept())};
}

// Writes the bytes of the file source, mapped and in memory before the clock
// starts, to a new file beside target that then replaces target, as safely
// as the writer does (the file and then its directory synced): CPU, wall and
// user CPU seconds, and the number of bytes.
std::vector<double> WriteBytes(const std::string& source, const std::string& target) {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (in < 0 || fstat(in, &status) != 0) Fail(source.c_str());
  std::size_t size = status.st_size;
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in, 0);
  if (mapped == MAP_FAILED) Fail("mmap");
  const char* bytes = static_cast<const char*>(mapped);
  double cpu = CpuSeconds(), user = UserSeconds();
  auto start = std::chrono::steady_clock::now();
  std::string temporary = target + ".XXXXXX";
  int out = mkostemp(temporary.data(), O_CLOEXEC);
  if (out < 0) Fail("mkostemp");
  for (std::size_t done = 0; done < size;) {
    ssize_t written = write(out, bytes + done, size - done < PIECE ? size - done : PIECE);
    if (written <= 0) Fail("write");
    done += written;
  }
  if (fsync(out) != 0 || close(out) != 0 || rename(temporary.c_str(), target.c_str()) != 0) Fail("fsync");
  int directory = open(target.substr(0, target.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || fsync(directory) != 0 || close(directory) != 0) Fail("directory");
  return {CpuSeconds() - cpu, Since(start), UserSeconds() - user, static_cast<double>(size)};
}

void WriteText(const std::string& path, const std::string& text) {
  FILE* file = fopen(path.c_str(), "w");
  if (!file || fputs(text.c_str(), file) < 0 || fclose(file) != 0) Fail(path.c_str());
}

// The plan of -k: lists a, b and c of the sizes, and computed parameters
// count parameters p0, p1, ... each an integer a * I + b.
std::string KeptPlanText(const int sizes[3], int count) {
  std::string text;
  const char* names[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) {
    text += std::string("parameter ") + names[i] + " integer range from 0 to " + std::to_string(sizes[i] - 1) +
            " points " + std::to_string(sizes[i]) + ";\n";
  }
  for (int i = 0; i < count; ++i) {
    text += "parameter p" + std::to_string(i) + " integer compute a * " + std::to_string(i) + " + b;\n";
  }
  return text + "task main\nexecute true\nendtask\n";
}

// -k: the writer with kept values against the one computing every value.
void CompareKeptValues(const std::string& directory, int repetitions, const int sizes[3], int count) {
  std::string plan = directory + "/kept.pln", run = directory + "/kept.run";
  WriteText(plan, KeptPlanText(sizes, count));
  Runs kept, computed;
  Interleave(
      PROGRAM, repetitions, [&] { return WriteWithGenerator(plan, run); },
      [&] { return WriteWithGenerator(plan, run, 0); }, &kept, &computed);
  printf("%.0f jobs of %d lists %d x %d x %d and %d computed parameters, %d repetitions, median [lowest-highest]\n",
         kept[0][3], 3, sizes[0], sizes[1], sizes[2], count, repetitions);
  PrintComparison("kept values:", kept, "computed:", computed);
  printf("  peak memory:     kept values %s, computed %s\n", ShowSpread(SpreadOf(FigureOf(kept, 5)), 0, " KiB").c_str(),
         ShowSpread(SpreadOf(FigureOf(computed, 5)), 0, " KiB").c_str());
  printf("  values kept:     %.0f (at most %lld)\n", kept[0][4], KNOWN_VALUES_MAX);
  unlink(plan.c_str());
  unlink(run.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 5;
  int sizes[3] = {100, 100, 1000};
  int keptCount = 0;
  if (argc >= 3 && std::strcmp(argv[1], "-k") == 0) {
    keptCount = std::atoi(argv[2]);
    if (keptCount < 1) {
      fprintf(stderr, "usage: %s -k COUNT [-n REPETITIONS] [A B C]\n", PROGRAM);
      return 2;
    }
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
    sizes[0] = 256, sizes[1] = 256, sizes[2] = 2;
  }
  if (!ReadBenchArguments(PROGRAM, argc, argv, &repetitions, sizes)) return 2;
  const char* base = getenv("TMPDIR");
  std::string directory = std::string(base && *base ? base : "/tmp") + "/runwrite-bench-XXXXXX";
  if (!mkdtemp(directory.data())) Fail("mkdtemp");
  if (keptCount > 0) {
    printf("load before: %s\n", LoadAverage().c_str());
    CompareKeptValues(directory, repetitions, sizes, keptCount);
    printf("load after: %s\n", LoadAverage().c_str());
    rmdir(directory.c_str());
    return 0;
  }
  std::string small = directory + "/small.pln", large = directory + "/large.pln";
  std::string run = directory + "/bench.run", copy = directory + "/copy.run";
  WriteText(small, BenchPlanText(10, 10, 10));
  WriteText(large, BenchPlanText(sizes[0], sizes[1], sizes[2]));
  printf("load before: %s\n", LoadAverage().c_str());

  std::vector<double> smallRun = MeasureInChild(PROGRAM, [&] { return WriteWithGenerator(small, run); });
  // The first large run gives the reference its bytes; it is not counted.
  MeasureInChild(PROGRAM, [&] { return WriteWithGenerator(large, run); });
  Runs ours, reference;
  Interleave(
      PROGRAM, repetitions, [&] { return WriteWithGenerator(large, run); },
      [&] { return WriteBytes(run, copy); }, &ours, &reference);
  printf("%.0f jobs, %.1f MB, %d repetitions, median [lowest-highest]\n", ours[0][3], reference[0][3] / 1e6,
         repetitions);
  PrintComparison("run writer:", ours, "write+fsync:", reference);
  printf("  peak memory:     %.0f KiB for %.0f jobs, %.0f KiB for %.0f jobs\n", SpreadOf(FigureOf(ours, 5)).high,
         ours[0][3], smallRun[5], smallRun[3]);
  printf("load after: %s\n", LoadAverage().c_str());
  unlink(run.c_str());
  unlink(copy.c_str());
  unlink(small.c_str());
  unlink(large.c_str());
  rmdir(directory.c_str());
  return 0;
}
