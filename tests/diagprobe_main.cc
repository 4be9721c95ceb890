// A stand-in program for the diagnostics tests: it sets the usual error
// default, then does what its first argument names.
//   diagprobe fatal         a fatal report, with an exit handler that prints
//   diagprobe alloc SIZE    one tagged allocation of SIZE bytes
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "common/mem.h"

// A huge allocation must fail as a null result, which mem_alloc turns into
// its fatal report, rather than stop the sanitized program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

int main(int argc, char** argv) {
  error_seton(OUT_STDERR);
  if (argc >= 2 && strcmp(argv[1], "fatal") == 0) {
    atexit([] { fputs("exit handler ran\n", stdout); });
    error_report(ERR_FATAL | ERR_FILE, "%s\n", "cannot go on");
  } else if (argc >= 3 && strcmp(argv[1], "alloc") == 0) {
    void* block = mem_alloc(MEM_TAG, strtoull(argv[2], nullptr, 10));
    mem_free(MEM_TAG, block);
    return 0;
  }
  fputs("usage: diagprobe fatal | alloc SIZE\n", stderr);
  return 2;
}
