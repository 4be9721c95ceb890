#include "gui/guimain.h"

#include <tk.h>

#include <cstring>

#include "common/banner.h"
#include "common/config.h"
#include "common/error.h"
#include "common/log.h"
#include "gui/guinotice.h"
#include "gui/guistart.h"
#include "gui/tclglue.h"

namespace {

// A command that fails in the background during a batch script (a binding's,
// run by an event the script generated) ends the script as a failure of its
// own would: after the fatal report of its message, with status 1.
int BatchBackgroundErrorCmd(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  error_report(ERR_FATAL | ERR_SYSTEM, "%s\n", objc > 1 ? Tcl_GetString(objv[1]) : "");
  return TCL_OK;
}

}  // namespace

GuiOptions GuiReadOptions(GuiWords words, int argc, char** argv) {
  GuiOptions options;
  options.argc = argc;
  options.argv = argv;
  if (words == GuiWords::OWN) return options;
  int next = 1;
  if (words == GuiWords::BATCH && next < argc && std::strcmp(argv[next], "-t") == 0) {
    options.trace = true;
    ++next;
  }
  if (words == GuiWords::BATCH && next < argc && std::strcmp(argv[next], "-b") == 0) {
    options.batch = true;
    options.script = next + 1 < argc ? argv[next + 1] : nullptr;
  } else if (next < argc) {
    options.file = argv[next];
  }
  return options;
}

int GuiMain(int argc, char** argv, const GuiMainProgram& program) {
  if (program.role && argc > 1 && std::strcmp(argv[1], "-v") == 0) {
    banner_print(program.role);
    return 0;
  }
  error_seton(OUT_STDERR);
  if (program.log) log_seton(OUT_STDOUT);
  config_read(argc, argv);
  GuiOptions options = GuiReadOptions(program.words, argc, argv);
  if (options.trace) SetTrace(1);
  if (options.batch && !options.script) {
    error_report(ERR_FATAL | ERR_INPUT, "Batch mode needs a Tcl script file after -b.\n");
  }
  Tcl_Interp* interp = nullptr;
  if (program.init(options, &interp) != 0) {
    error_report(ERR_FATAL | ERR_SYSTEM, "program initialization failed.\n");
  }
  if (options.batch) {
    Tcl_CreateObjCommand(interp, "::tessary::BatchBackgroundError", BatchBackgroundErrorCmd, nullptr, nullptr);
    EvalTclCommand(interp, "interp bgerror {} ::tessary::BatchBackgroundError");
    if (Tcl_EvalFile(interp, options.script) == TCL_ERROR) {
      error_report(ERR_FATAL | ERR_SYSTEM, "%s\n", Tcl_GetStringResult(interp));
    }
    if (program.endBatch) program.endBatch(interp);
    Tcl_Exit(0);
  }
  GuiShowReports(interp);
  program.start(interp, options);
  // Until no main window is left.
  Tk_MainLoop();
  Tcl_DeleteInterp(interp);
  if (program.windowGone) program.windowGone();
  Tcl_Exit(0);
}
