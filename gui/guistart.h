// The one start-up sequence of the windowed programs, and the start of
// another program from a Tcl command.
//
// Each program's init function (LauncherInitTcl, GenInitTcl,
// PreparatorTclInit, DispInit) fills a GuiProgram with its own row and
// calls GuiStartUp:
//
//   extern const char GenScript[];        // gen.tcl, compiled in by
//                                         // tessary_window_script()
//   const GuiCommand commands[] = {{"NewPlan", NewPlanCmd}, ...};
//   GuiProgram program{GenScript, "gen.tcl", "Tessary Generator: no user plan", commands, true};
//   if (GuiStartUp(program, &interp) != 0) return -1;
//
// GuiMain (gui/guimain.h), every program's main, then treats -1 as the fatal
// "program initialization failed.\n".
#pragma once

#include <tcl.h>

#include <span>

// A Tcl command of a program: its name, its procedure and the client data
// the procedure receives (none for most).
struct GuiCommand {
  const char* name;
  Tcl_CmdProc* proc;
  ClientData data = nullptr;
};

// A program's row of the start-up.
struct GuiProgram {
  const char* script;       // the window script's text
  const char* scriptName;   // its name in the notice when it fails ("gen.tcl")
  const char* title;        // the main window's first title, or null to keep the script's
  std::span<const GuiCommand> commands;  // registered in this order
  // The Generator, the Dispatcher and the Preparator: after the window
  // script, the file-name prompt GetFileName (gui/getfilename.tcl).
  bool fileNamePrompt = false;
};

// The start-up sequence: creates the interpreter, starts Tcl (InitTcl) and
// Tk (InitTk), evaluates the minimum sizes that every window keeps
// (gui/windows.tcl), the window script (and the file-name prompt), sets
// the title of "." and registers the commands. 0 with the interpreter in
// *interp; -1 after the notice of the failing step:
//   "failed to create a Tcl interpreter\n"
//   "failed to initialize Tcl\n%s\n"                       (the Tcl result)
//   "failed to initialize Tk\n%s\n"                        (the Tcl result)
//   "Unable to evaluate Tcl script \"%s\"\nTcl error: %s\n" (scriptName, result)
// Nothing is cleaned up after a failure: the program ends.
// The process ignores SIGPIPE from here on, so a write to a closed socket
// fails instead of ending it. Start-up leaves the C library's numeric locale
// as it was (the C locale: programs never set another).
int GuiStartUp(const GuiProgram& program, Tcl_Interp** interp);

// Starts program (looked up along PATH) with argument, a file name, as its
// one argument (none when null; one that starts with "-" is given as
// "./NAME", so it never reads as an option) and does not wait; role names it in the texts
// ("Preparator", "Generator", "Dispatcher"). TCL_OK with an empty result
// once it runs, else a notice and TCL_ERROR with the result:
//   not on the search path: "Cannot find the %s \"%s\"\n" / "The %s is not found"
//   the file found may not be executed, or could not be executed:
//     "The %s file \"%s\" does not have the permission to execute\n" or
//     "Unable to execute the %s \"%s\"\n" / "The %s is not executable"
// The program is started by the path the search found, so what runs is what
// was checked. Started programs are never waited for and never left zombies.
int GuiLaunch(Tcl_Interp* interp, const char* role, const char* program, const char* argument);
