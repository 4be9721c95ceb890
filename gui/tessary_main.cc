// tessary: the launcher window.
#include "common/config.h"
#include "common/error.h"
#include "gui/guinotice.h"
#include "gui/guistart.h"
#include "gui/launcher.h"

int main(int argc, char** argv) {
  error_seton(OUT_STDERR);
  config_read(argc, argv);
  Tcl_Interp* interp = nullptr;
  if (LauncherInitTcl(&interp) != 0) error_report(ERR_FATAL | ERR_SYSTEM, "program initialization failed.\n");
  GuiShowReports(interp);
  LauncherStart(interp, LauncherOptions(argc, argv));
  GuiMainLoop(interp);
  return 0;
}
