// ovtgenerator: turns a plan into a run in a window, or runs a Tcl script
// in batch mode.
#include "generator/genwindow_tk.h"
#include "gui/guimain.h"

int main(int argc, char** argv) {
  return GuiMain(argc, argv,
                 {.role = "Generator",
                  .words = GuiWords::BATCH,
                  .init = [](const GuiOptions& options, Tcl_Interp** interp) {
                    return GenInitTcl(options.argv[0], options.batch, interp);
                  },
                  .start = [](Tcl_Interp* interp, const GuiOptions& options) {
                    if (options.file) GenOpenFirst(interp, options.file);
                  }});
}
