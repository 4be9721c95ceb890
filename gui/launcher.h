// The launcher `tessary`: a row of buttons that start the Preparator, the
// Generator and the Dispatcher, and Exit.
#pragma once

#include <tcl.h>

// The launcher's window script (tessary.tcl), compiled in.
extern const char LauncherScript[];

// The start-up of Tcl, Tk and the launcher's window, with the commands
// Preparator, Generator and Dispatcher; each takes an optional argument that
// becomes the started program's one argument. 0 with the interpreter, or -1
// after the notice of the failing step.
int LauncherInitTcl(Tcl_Interp** interp);

// What the command line asks to start: "-p", "-g" and "-d" each take the
// next word, whatever it is, as the argument of the Preparator, the
// Generator and the Dispatcher; a later one replaces an earlier one; every
// other word is skipped, and an option that is the last word starts nothing.
struct LauncherStarts {
  const char* preparator = nullptr;
  const char* generator = nullptr;
  const char* dispatcher = nullptr;
};
LauncherStarts LauncherOptions(int argc, char** argv);

// Starts the programs the command line asked for, in the order Preparator,
// Generator, Dispatcher, through their commands; a failure has its notice
// and is otherwise ignored.
void LauncherStart(Tcl_Interp* interp, const LauncherStarts& starts);
