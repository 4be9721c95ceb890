// The entry of the four windowed programs: the command line, the "-v"
// banner, the reports' destinations and the configuration, the start-up,
// a batch script or the program's own start, and the main loop. Each
// program's main is one call of GuiMain with its row.
#pragma once

#include <tcl.h>

// How a program reads the words after its name.
enum class GuiWords {
  OWN,    // the launcher: its start reads them itself, and "-v" is no option
  FILE,   // the Dispatcher: the first word, whatever it is, names a file
  BATCH,  // the Generator and the Preparator: see GuiReadOptions
};

// The command line as read. With BATCH: an optional "-t" first, then either
// "-b" and a Tcl script file, or a file; later words are ignored, and "-t"
// and "-b" count only in these places.
struct GuiOptions {
  bool trace = false;
  bool batch = false;
  const char* script = nullptr;  // with batch; null when "-b" is the last word
  const char* file = nullptr;    // the file to open at the start, or null
  int argc = 0;                  // the whole command line, for OWN
  char** argv = nullptr;
};
GuiOptions GuiReadOptions(GuiWords words, int argc, char** argv);

// What a program brings to GuiMain.
struct GuiMainProgram {
  const char* role;  // its name in the banner ("Generator"); null with OWN
  GuiWords words;
  bool log = false;  // the log goes to standard output (the Dispatcher)
  // Creates the interpreter and the window (with batch, no command may ask
  // the user): 0, or -1 after the notice of the failing step.
  int (*init)(const GuiOptions& options, Tcl_Interp** interp);
  // The program's own start once its window shows its reports: opening the
  // file named, starting the programs named. A failure that ends the
  // process is the program's fatal report.
  void (*start)(Tcl_Interp* interp, const GuiOptions& options);
  // Ends the program with status 0 after its batch script (never returns),
  // or null for Tcl's exit.
  void (*endBatch)(Tcl_Interp* interp) = nullptr;
  // Runs after the main loop, before the end, or null.
  void (*windowGone)() = nullptr;
};

// The program's main: with a role, "-v" first prints the banner (status 0).
// Otherwise errors go to standard error (and with log the log to standard
// output), ".ovconfig" is read, "-t" switches tracing on, and the program
// starts (a failure: "program initialization failed.\n"). In batch mode it
// evaluates the script and ends through endBatch; a script error, and a
// command that fails in the background (a binding's, run by an event the
// script made), is the fatal report of its message, and "-b" without a
// script "Batch mode needs a Tcl script file after -b.\n" (all status 1). Otherwise the window
// shows the program's reports from now on (GuiShowReports), the program's
// start runs, the window runs until it is closed, and the program ends with
// status 0 through Tcl's exit, which flushes what the scripts wrote to
// Tcl's channels.
int GuiMain(int argc, char** argv, const GuiMainProgram& program);
