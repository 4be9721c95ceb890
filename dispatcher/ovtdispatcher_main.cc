// ovtdispatcher: executes a run on the nodes in a window that shows every
// job's progress.
#include "dispatcher/dispwindow_tk.h"
#include "gui/guimain.h"

int main(int argc, char** argv) {
  return GuiMain(argc, argv,
                 {.role = "Dispatcher",
                  .words = GuiWords::FILE,
                  .log = true,
                  .init = [](const GuiOptions&, Tcl_Interp** interp) { return DispInit(interp); },
                  .start = [](Tcl_Interp* interp, const GuiOptions& options) {
                    if (options.file) DispOpenFirst(interp, options.file);
                  },
                  .windowGone = DispWindowGone});
}
