// The plan object's life and the plan written back in the plan language.
#include <climits>

#include "common/error.h"
#include "generator/listwalk.h"
#include "generator/quoted.h"
#include "generator/runfile.h"
#include "generator/safewrite.h"
#include "plan/planparse.h"

Plan* CreatePlan() { return planalloc(); }

void FreePlan(Plan* plan) { planfree(plan); }

int LoadPlan(Plan* plan, const char* path) { return parsefile(path, plan); }

int SavePlanFile(Plan* plan, const char* path) {
  SafeFile file;
  if (file.Open(path) != 0) return -1;
  FILE* stream = file.stream();
  fputs(plan->keepRootFiles ? "set rootfiles keep;\n" : "set rootfiles delete;\n", stream);
  fputs(plan->keepNodeFiles ? "set nodefiles keep;\n" : "set nodefiles delete;\n", stream);
  // Each parameter's statement carries its current domain, so what the user
  // set in the panel is saved as the plan's own definition.
  list_foreach(plan->parameters, [&](void* parameter) { parlistprint(stream, parameter); });
  list_foreach(plan->tables, [&](void* table) { tableprint(stream, table); });
  list_foreach(plan->tasks, [&](void* task) { taskprint(stream, task); });
  if (plan->nodeFileName && dstrlen(plan->nodeFileName) > 0) {
    fputs("configuration ", stream);
    WriteQuoted(stream, dstrtext(plan->nodeFileName));
    fputs("\n", stream);
  }
  return file.Commit();
}
