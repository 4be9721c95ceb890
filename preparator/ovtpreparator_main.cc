// ovtpreparator: the plan editor window, or a Tcl script in batch mode.
#include "gui/guimain.h"
#include "preparator/prepwindow_tk.h"

int main(int argc, char** argv) {
  return GuiMain(argc, argv,
                 {.role = "Preparator",
                  .words = GuiWords::BATCH,
                  .init = [](const GuiOptions& options, Tcl_Interp** interp) {
                    return PreparatorInit(interp, options.batch);
                  },
                  .start = [](Tcl_Interp* interp, const GuiOptions& options) {
                    if (options.file) PrepOpenFirst(interp, options.file);
                  },
                  .endBatch = PrepExit});
}
