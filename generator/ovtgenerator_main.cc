// ovtgenerator: turns a plan into a run in a window, or runs a Tcl script
// in batch mode.
#include <cstring>

#include "common/banner.h"
#include "common/config.h"
#include "common/error.h"
#include "generator/genwindow.h"
#include "gui/guibatch.h"
#include "gui/guistart.h"
#include "gui/tclglue.h"

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "-v") == 0) {
    banner_print("Generator");
    return 1;
  }
  error_seton(OUT_STDERR);
  config_read(argc, argv);
  GuiOptions options = GuiReadOptions(argc, argv);
  if (options.trace) SetTrace(1);
  if (options.batch && !options.script) {
    error_report(ERR_FATAL | ERR_INPUT, "Batch mode needs a Tcl script file after -b.\n");
  }
  Tcl_Interp* interp = nullptr;
  if (GenInitTcl(argv[0], &interp) != 0) error_report(ERR_FATAL | ERR_SYSTEM, "program initialization failed.\n");
  if (options.batch) {
    GuiRunBatch(interp, options.script);
    Tcl_Exit(0);
  }
  if (options.plan) GenOpenFirst(interp, options.plan);
  GuiMainLoop(interp);
  // Tcl's exit flushes what the scripts wrote to Tcl's channels.
  Tcl_Exit(0);
}
