/*
 * The shared main of the batch-capable windowed programs: it reads the command line, starts the
 * program through its init, and then either evaluates the batch script or runs the window. Reports
 * are sent to standard error before anything else can fail.
 */
#include "gui/guibatch.h"

#include <cstring>

#include "common/banner.h"
#include "common/config.h"
#include "common/error.h"
#include "gui/guinotice.h"
#include "gui/guistart.h"
#include "gui/tclglue.h"

GuiOptions GuiReadOptions(int argc, char** argv) {
  GuiOptions options;
  int next = 1;
  // "-t" is only recognized as the first word.
  if (next < argc && std::strcmp(argv[next], "-t") == 0) {
    options.trace = true;
    ++next;
  }
  if (next < argc && std::strcmp(argv[next], "-b") == 0) {
    options.batch = true;
    // With "-b" as the last word the script is null, which is reported as fatal below.
    options.script = next + 1 < argc ? argv[next + 1] : nullptr;
  } else if (next < argc) {
    options.plan = argv[next];
  }
  return options;
}

int GuiBatchMain(int argc, char** argv, const GuiBatchProgram& program) {
  // "-v" is tested before anything is set up, so it prints only the banner.
  if (argc > 1 && std::strcmp(argv[1], "-v") == 0) {
    banner_print(program.role);
    return 0;
  }
  error_seton(OUT_STDERR);
  config_read(argc, argv);
  GuiOptions options = GuiReadOptions(argc, argv);
  if (options.trace) SetTrace(1);
  if (options.batch && !options.script) {
    error_report(ERR_FATAL | ERR_INPUT, "Batch mode needs a Tcl script file after -b.\n");
  }
  Tcl_Interp* interp = nullptr;
  if (program.init(argv[0], options.batch, &interp) != 0) {
    error_report(ERR_FATAL | ERR_SYSTEM, "program initialization failed.\n");
  }
  if (options.batch) {
    if (Tcl_EvalFile(interp, options.script) == TCL_ERROR) {
      error_report(ERR_FATAL | ERR_SYSTEM, "%s\n", Tcl_GetStringResult(interp));
    }
    // endBatch never returns, so a batch run never reaches the window.
    program.endBatch(interp);
  }
  GuiShowReports(interp);
  if (options.plan) program.openFirst(interp, options.plan);
  GuiMainLoop(interp);
  // Tcl's exit flushes what the scripts wrote to Tcl's channels.
  Tcl_Exit(0);
}
