// ovtgenerator: turns a plan into a run in a window, or runs a Tcl script
// in batch mode.
#include "generator/genwindow_tk.h"
#include "gui/guibatch.h"

int main(int argc, char** argv) {
  return GuiBatchMain(argc, argv,
                      {"Generator", [](const char* programName, bool batch, Tcl_Interp** interp) {
                         return GenInitTcl(programName, batch, interp);
                       },
                       GenOpenFirst, [](Tcl_Interp*) { Tcl_Exit(0); }});
}
