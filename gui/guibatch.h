// What the Generator's and the Preparator's mains share: their command line
// and batch mode.
#pragma once

#include <tcl.h>

// The command line after the "-v" test: an optional "-t" first, then either
// "-b" and a Tcl script file, or a plan file; later words are ignored, and
// "-t" and "-b" count only in these places.
struct GuiOptions {
  bool trace = false;
  bool batch = false;
  const char* script = nullptr;  // with batch; null when "-b" is the last word
  const char* plan = nullptr;
};
GuiOptions GuiReadOptions(int argc, char** argv);

// Batch mode: evaluates the script file. An evaluation error is the fatal
// report of the Tcl result (status 1); after a successful one the program
// ends with status 0 in its own way.
void GuiRunBatch(Tcl_Interp* interp, const char* script);
