// Honest figures for benchmarks that compare the system with a reference
// doing the least the same work needs: each measurement runs in a child of
// its own (its own heap and peak memory), the two sides take turns, and
// repeated figures are shown as median and spread beside the machine's load.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

// CPU seconds of this process so far, user and system.
inline double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// User CPU seconds of this process so far.
inline double UserSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
}

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg has them.
inline std::string LoadAverage() {
  std::string text = "?";
  if (FILE* file = fopen("/proc/loadavg", "r")) {
    char line[128] = "";
    if (fgets(line, sizeof line, file)) {
      double one = 0, five = 0, fifteen = 0;
      if (sscanf(line, "%lf %lf %lf", &one, &five, &fifteen) == 3) {
        char shown[64];
        snprintf(shown, sizeof shown, "%.2f %.2f %.2f", one, five, fifteen);
        text = shown;
      }
    }
    fclose(file);
  }
  return text;
}

// Runs measure in a child of its own. measure returns its figures; they
// come back to the caller followed by the child's peak memory in KiB. A
// child that fails ends the benchmark.
template <typename Measure>
std::vector<double> MeasureInChild(const char* program, Measure measure) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    perror(program);
    exit(1);
  }
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    std::vector<double> figures = measure();
    std::size_t size = figures.size() * sizeof(double);
    bool sent = write(pipeEnds[1], figures.data(), size) == static_cast<ssize_t>(size);
    _exit(sent ? 0 : 1);
  }
  close(pipeEnds[1]);
  std::vector<double> figures;
  double figure = 0;
  while (child > 0 && read(pipeEnds[0], &figure, sizeof figure) == static_cast<ssize_t>(sizeof figure)) {
    figures.push_back(figure);
  }
  close(pipeEnds[0]);
  int status = 0;
  struct rusage usage {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s: measurement failed\n", program);
    exit(1);
  }
  figures.push_back(static_cast<double>(usage.ru_maxrss));
  return figures;
}

// The figures of each repetition of one side of a comparison.
using Runs = std::vector<std::vector<double>>;

// Runs ours and reference in turn, repetitions times, each in a child of its
// own; the side that goes first alternates, so that neither always meets the
// machine as the other left it. Each side's figures per repetition.
template <typename Ours, typename Reference>
void Interleave(const char* program, int repetitions, Ours ours, Reference reference, Runs* oursRuns,
                Runs* referenceRuns) {
  for (int i = 0; i < repetitions; ++i) {
    for (int side = 0; side < 2; ++side) {
      if ((side + i) % 2 == 0) oursRuns->push_back(MeasureInChild(program, ours));
      else referenceRuns->push_back(MeasureInChild(program, reference));
    }
  }
}

// Figure at of every repetition.
inline std::vector<double> FigureOf(const Runs& runs, std::size_t at) {
  std::vector<double> figures;
  for (const std::vector<double>& run : runs) figures.push_back(run.at(at));
  return figures;
}

// Reads "[-n REPETITIONS] [A B C]" into repetitions and sizes (which hold
// the defaults): true, or false after the usage line.
inline bool ReadBenchArguments(const char* program, int argc, char** argv, int* repetitions, int sizes[3]) {
  int arg = 1;
  if (arg + 1 < argc && std::strcmp(argv[arg], "-n") == 0) {
    *repetitions = std::atoi(argv[arg + 1]);
    arg += 2;
  }
  if (arg + 3 == argc) {
    for (int i = 0; i < 3; ++i) sizes[i] = std::atoi(argv[arg + i]);
    arg += 3;
  }
  if (arg != argc || *repetitions < 1 || sizes[0] < 1 || sizes[1] < 1 || sizes[2] < 1) {
    fprintf(stderr, "usage: %s [-n REPETITIONS] [A B C]\n", program);
    return false;
  }
  return true;
}

// Median, lowest and highest of repeated figures.
struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
};

inline Spread SpreadOf(std::vector<double> values) {
  Spread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  spread.median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  spread.low = values.front();
  spread.high = values.back();
  return spread;
}

// "median [low-high]" with decimals places and the unit after the median.
inline std::string ShowSpread(const Spread& spread, int decimals, const char* unit) {
  char text[160];
  snprintf(text, sizeof text, "%.*f%s [%.*f-%.*f]", decimals, spread.median, unit, decimals, spread.low,
           decimals, spread.high);
  return text;
}

// Prints for each side "CPU (user), wall" and then the ratio of the CPU
// medians and its spread over the repetitions; the figures of each run
// start with CPU, wall and user seconds.
inline void PrintComparison(const char* ours, const Runs& oursRuns, const char* reference,
                            const Runs& referenceRuns) {
  for (const auto& [name, runs] : {std::pair{ours, &oursRuns}, std::pair{reference, &referenceRuns}}) {
    printf("  %-16s CPU %s (user %s), wall %s\n", name, ShowSpread(SpreadOf(FigureOf(*runs, 0)), 3, " s").c_str(),
           ShowSpread(SpreadOf(FigureOf(*runs, 2)), 3, " s").c_str(),
           ShowSpread(SpreadOf(FigureOf(*runs, 1)), 3, " s").c_str());
  }
  std::vector<double> ratios;
  for (std::size_t i = 0; i < oursRuns.size() && i < referenceRuns.size(); ++i) {
    ratios.push_back(oursRuns[i][0] / referenceRuns[i][0]);
  }
  printf("  %-16s %.2f (of the medians); per repetition %s\n", "CPU ratio:",
         SpreadOf(FigureOf(oursRuns, 0)).median / SpreadOf(FigureOf(referenceRuns, 0)).median,
         ShowSpread(SpreadOf(ratios), 2, "").c_str());
}
