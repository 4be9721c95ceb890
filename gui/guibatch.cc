#include "gui/guibatch.h"

#include <cstring>

#include "common/error.h"

GuiOptions GuiReadOptions(int argc, char** argv) {
  GuiOptions options;
  int next = 1;
  if (next < argc && std::strcmp(argv[next], "-t") == 0) {
    options.trace = true;
    ++next;
  }
  if (next < argc && std::strcmp(argv[next], "-b") == 0) {
    options.batch = true;
    options.script = next + 1 < argc ? argv[next + 1] : nullptr;
  } else if (next < argc) {
    options.plan = argv[next];
  }
  return options;
}

void GuiRunBatch(Tcl_Interp* interp, const char* script) {
  if (Tcl_EvalFile(interp, script) == TCL_ERROR) {
    error_report(ERR_FATAL | ERR_SYSTEM, "%s\n", Tcl_GetStringResult(interp));
  }
}
