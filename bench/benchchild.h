// Runs one measurement of a benchmark in a child of its own, so that each
// gets its own peak memory, and adds that peak to the line it printed.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Bytes allocated from the heap and in blocks mapped of their own.
inline std::size_t HeapBytes() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// measure prints its figures without a line end and ends the child with
// _exit(0), or with another status when it failed.
template <typename Measure>
void RunMeasurement(const char* program, Measure measure) {
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    measure();
    _exit(1);
  }
  int status = 0;
  struct rusage usage;
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s: measurement failed\n", program);
    exit(1);
  }
  printf(", peak memory %ld KiB\n", usage.ru_maxrss);
}
