// plan-print: parses the plan file named as its argument and prints the plan
// back in the plan language: the parameters, then the tables, then the tasks.
// A syntax error gives its notice on standard error and exit status 1.
// With a second argument it also writes the run file of the plan there, the
// plan's own value statements being the chosen values; a run that cannot be
// written gives the Generator's report on standard error and exit status 1.

#include <cerrno>
#include <cstdio>

#include "common/error.h"
#include "common/fs.h"
#include "generator/runfile.h"
#include "generator/values.h"
#include "plan/model.h"
#include "plan/planparse.h"

int main(int argc, char** argv) {
  error_seton(OUT_STDERR);
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: plan-print PLANFILE [RUNFILE]\n");
    return 2;
  }
  Plan* plan = planalloc();
  if (parsefile(argv[1], plan) < 0) {
    error_report(ERR_FATAL | ERR_FILE, "Cannot open plan file \"%s\": %s.\n", argv[1], fs_readreason(errno));
  }
  list_print(stdout, plan->parameters);
  list_print(stdout, plan->tables);
  list_print(stdout, plan->tasks);
  int status = fflush(stdout) == 0 ? 0 : 1;
  if (argc == 3) {
    CountJobs(plan);
    if (WriteRun(plan, argv[2]) != 0) status = 1;
  }
  planfree(plan);
  return status;
}
