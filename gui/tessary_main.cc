// tessary: the launcher window.
#include "gui/guimain.h"
#include "gui/launcher.h"

// The launcher builds its interpreter in init and, in start, makes its own options from the argc
// and argv that GuiMain passes on in options.
int main(int argc, char** argv) {
  return GuiMain(argc, argv,
                 {.role = nullptr,
                  .words = GuiWords::OWN,
                  .init = [](const GuiOptions&, Tcl_Interp** interp) { return LauncherInitTcl(interp); },
                  .start = [](Tcl_Interp* interp, const GuiOptions& options) {
                    LauncherStart(interp, LauncherOptions(options.argc, options.argv));
                  }});
}
