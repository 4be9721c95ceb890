// The Generator's window: its start-up, the commands of the File menu and
// the panel, and the plan named on the command line. One window per process.
#pragma once

#include <tcl.h>

// The start-up sequence with gen.tcl and the twelve commands, then the
// resize handler on the main window. batch: a batch script runs, and no
// command asks the user. 0 with the interpreter, or -1 after the notice of
// the failing step.
int GenInitTcl(const char* programName, bool batch, Tcl_Interp** interp);

// Opens the plan named on the command line as OpenPlan does; a failure is
// fatal.
void GenOpenFirst(Tcl_Interp* interp, const char* plan);
