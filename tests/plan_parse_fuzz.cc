// Fuzz target: parse any text as a plan string, then print and free the plan
// it leaves, whether or not the parse succeeded. A plan that parsed must
// print to a text that parses again and prints the same.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plan/model.h"
#include "plan/planparse.h"

namespace {

FILE* sink;
char directory[] = "/tmp/plan-parse-fuzz-XXXXXX";
const char* const FILES[] = {"a", "b", "self", "bad"};

void RemoveIncludes() {
  for (const char* name : FILES) unlink(name);
  rmdir(directory);
}

// Include statements of the input may only reach the few files made here:
// the fuzzer runs in a scratch directory that holds them.
void MakeIncludes() {
  if (!mkdtemp(directory) || chdir(directory) != 0) abort();
  atexit(RemoveIncludes);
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
bool ReachesOutside(const std::string& text) {
  return text.find("include") != std::string::npos && text.find_first_of("/\\") != std::string::npos;
}

// The parameters, tables and tasks of a plan as the printers write them.
std::string Printed(Plan* plan) {
  char* buffer = nullptr;
  std::size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  if (!stream) abort();
  list_print(stream, plan->parameters);
  list_print(stream, plan->tables);
  list_print(stream, plan->tasks);
  fclose(stream);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sink) MakeIncludes();
  std::string text(reinterpret_cast<const char*>(data), size);
  if (ReachesOutside(text)) return 0;
  Plan* plan = planalloc();
  bool parsed = parsestring(text.c_str(), plan) == 0;
  std::string first = Printed(plan);
  fputs(first.c_str(), sink);
  planfree(plan);
  if (!parsed) return 0;
  Plan* again = planalloc();
  if (parsestring(first.c_str(), again) != 0 || Printed(again) != first) abort();
  planfree(again);
  return 0;
}
