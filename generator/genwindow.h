// The Generator's window: its start-up, the commands of the File menu and
// the panel, batch mode, and the "-v" banner. One window per process.
#pragma once

#include <tcl.h>

// The command line after the "-v" test: an optional "-t" first, then either
// "-b" and a Tcl script file, or a plan file; later words are ignored.
struct GenOptions {
  bool trace = false;
  bool batch = false;
  const char* script = nullptr;  // with batch; null when "-b" is the last word
  const char* plan = nullptr;
};

GenOptions GenReadOptions(int argc, char** argv);

// Writes the two banner lines of "-v" to standard output.
void GenPrintBanner();

// The start-up sequence with gen.tcl and the twelve commands, then the
// resize handler on the main window. 0 with the interpreter, or -1 after the
// notice of the failing step.
int GenInitTcl(const char* programName, Tcl_Interp** interp);

// Evaluates the script file and exits: status 0, or the fatal report of the
// script's error (status 1).
[[noreturn]] void GenRunBatch(Tcl_Interp* interp, const char* script);

// Opens the plan named on the command line as OpenPlan does; a failure is
// fatal.
void GenOpenFirst(Tcl_Interp* interp, const char* plan);
