// ovtdispatcher: executes a run on the nodes in a window that shows every
// job's progress.
#include <cstring>

#include "common/banner.h"
#include "common/config.h"
#include "common/error.h"
#include "common/log.h"
#include "dispatcher/dispwindow_tk.h"
#include "gui/guinotice.h"
#include "gui/guistart.h"

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "-v") == 0) {
    banner_print("Dispatcher");
    return 0;
  }
  error_seton(OUT_STDERR);
  log_seton(OUT_STDOUT);
  config_read(argc, argv);
  Tcl_Interp* interp = nullptr;
  if (DispInit(&interp) != 0) error_report(ERR_FATAL | ERR_SYSTEM, "program initialization failed.\n");
  GuiShowReports(interp);
  if (argc > 1) DispOpenFirst(interp, argv[1]);
  GuiMainLoop(interp);
  DispWindowGone();
  // Tcl's exit flushes what the scripts wrote to Tcl's channels.
  Tcl_Exit(0);
}
