// ovtpreparator: the plan editor window, or a Tcl script in batch mode.
#include "gui/guibatch.h"
#include "preparator/prepwindow_tk.h"

int main(int argc, char** argv) {
  return GuiBatchMain(argc, argv,
                      {"Preparator", [](const char*, bool batch, Tcl_Interp** interp) {
                         return PreparatorInit(interp, batch);
                       },
                       PrepOpenFirst, PrepExit});
}
