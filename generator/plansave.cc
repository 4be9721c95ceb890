// The plan object's life and the plan written back in the plan language.
#include <cstdlib>

#include "common/error.h"
#include "common/safefile.h"
#include "generator/runfile.h"
#include "plan/parse.h"
#include "plan/planparse.h"
#include "plan/textform.h"

namespace {

void WritePlanText(Plan* plan, FILE* stream) {
  fputs(plan->keepRootFiles ? "set rootfiles keep;\n" : "set rootfiles delete;\n", stream);
  fputs(plan->keepNodeFiles ? "set nodefiles keep;\n" : "set nodefiles delete;\n", stream);
  // Each parameter's statement carries its current domain, so what the user
  // set in the panel is saved as the plan's own definition.
  list_print(stream, plan->parameters);
  list_print(stream, plan->tables);
  list_print(stream, plan->tasks);
  if (plan->nodeFileName && dstrlen(plan->nodeFileName) > 0) {
    fputs("configuration ", stream);
    writequoted(stream, dstrtext(plan->nodeFileName));
    fputs("\n", stream);
  }
}

// Whether the text reads back as a plan. The panel stores what the user
// types (a step of 0, for instance), and a plan file that cannot be opened
// again must never replace a good one.
bool ReadsBack(const char* text) {
  Plan* scratch = planalloc();
  int result = parsestring(text, scratch);
  planfree(scratch);
  return result == 0;
}

}  // namespace

Plan* CreatePlan() { return planalloc(); }

void FreePlan(Plan* plan) { planfree(plan); }

int LoadPlan(Plan* plan, const char* path, bool fatal) {
  return fatal ? parsefile(path, plan) : parsefiletry(path, plan, planstatement);
}

int SavePlanFile(Plan* plan, const char* path) {
  char* text = nullptr;
  size_t length = 0;
  FILE* memory = open_memstream(&text, &length);
  if (!memory) error_mallocfailed("SavePlanFile");
  WritePlanText(plan, memory);
  fclose(memory);

  int result = -1;
  if (!ReadsBack(text)) {
    error_report(ERR_NOTICE | ERR_INPUT, "Unable to save the plan to \"%s\": its text would not read back.\n",
                 path);
  } else {
    SafeFile file;
    if (file.Open(path) == 0) {
      fwrite(text, 1, length, file.stream());
      result = file.Commit();
    }
  }
  free(text);
  return result;
}
