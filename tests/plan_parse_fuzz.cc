// Fuzz target: parse any text as a plan string, then print and free the plan
// it leaves, whether or not the parse succeeded.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plan/model.h"
#include "plan/planparse.h"
#include "plan/printer.h"

namespace {

FILE* sink;
char directory[] = "/tmp/plan-parse-fuzz-XXXXXX";
const char* const kFiles[] = {"a", "b", "self", "bad"};

void removeincludes() {
  for (const char* name : kFiles) unlink(name);
  rmdir(directory);
}

// Include statements of the input may only reach the few files made here:
// the fuzzer runs in a scratch directory that holds them.
void makeincludes() {
  if (!mkdtemp(directory) || chdir(directory) != 0) abort();
  atexit(removeincludes);
  auto write = [](const char* name, const char* text) {
    FILE* file = fopen(name, "we");
    if (!file) abort();
    fputs(text, file);
    fclose(file);
  };
  write("a", "parameter inc integer range from 1 to 3 step 1;\ntable T \"k\" \"v\";\n");
  write("b", "include \"a\"\nparameter last text default \"x\";");
  write("self", "include \"self\"\n");
  write("bad", "parameter broken\n");
  sink = fopen("/dev/null", "we");
}

// An include could name any file through a path: such inputs are skipped.
bool reachesoutside(const std::string& text) {
  return text.find("include") != std::string::npos && text.find_first_of("/\\") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sink) makeincludes();
  std::string text(reinterpret_cast<const char*>(data), size);
  if (reachesoutside(text)) return 0;
  Plan* plan = planalloc();
  parsestring(text.c_str(), plan);
  DynString* printed = dstrnew();
  for (ListNode* node = list_firstnode(plan->parameters); node; node = list_nextnode(plan->parameters, node)) {
    parprint(static_cast<const Parameter*>(list_nodedata(node)), printed);
  }
  fputs(dstrtext(printed), sink);
  dstrfree(printed);
  list_print(sink, plan->tables);
  list_print(sink, plan->tasks);
  planfree(plan);
  return 0;
}
