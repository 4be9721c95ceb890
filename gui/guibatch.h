// The entry of the windowed programs with a batch mode (the Generator and
// the Preparator): their command line, the "-v" banner, and either a batch
// script or the window.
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

// What a program brings to GuiBatchMain.
struct GuiBatchProgram {
  const char* role;  // its name in the banner: "Generator"
  // Creates the interpreter and the window (programName: the first word of
  // the command line; batch: no command may ask the user): 0, or -1 after
  // the notice of the failing step.
  int (*init)(const char* programName, bool batch, Tcl_Interp** interp);
  // Opens the plan named on the command line; a failure ends the process.
  void (*openFirst)(Tcl_Interp* interp, const char* plan);
  // Ends the program with status 0 after its batch script; never returns.
  void (*endBatch)(Tcl_Interp* interp);
};

// The program's main: "-v" first prints the banner (status 0). Otherwise
// errors go to standard error, ".ovconfig" is read, "-t" switches tracing
// on, and the program starts (a failure: "program initialization
// failed.\n"). In batch mode it evaluates the script and ends through
// endBatch; a script error is the fatal report of its Tcl result, and "-b"
// without a script "Batch mode needs a Tcl script file after -b.\n" (both
// status 1). Otherwise the window shows the program's reports from now on
// (GuiShowReports), opens the plan named and runs until it is closed, and
// the program ends with status 0.
int GuiBatchMain(int argc, char** argv, const GuiBatchProgram& program);
