#include "dispatcher/dispwindow_tk.h"

#include <tk.h>
#include <unistd.h>

#include <string>

#include "common/error.h"
#include "dispatcher/control.h"
#include "dispatcher/dispcanvas_tk.h"
#include "gui/guiask.h"
#include "gui/guistart.h"
#include "gui/tclglue.h"

extern const char DispScript[];

namespace {

constexpr char TITLE[] = "Tessary Dispatcher";

DispWindow* window = nullptr;

int Fail(Tcl_Interp* interp, const char* text) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
  return TCL_ERROR;
}

// Loads the run at path and shows it. Once a run is loaded, nothing more is
// opened. A run that cannot be read is a notice, and the window stays
// without a run; fatal: the command line's run, whose failure the caller
// makes fatal.
int OpenRun(Tcl_Interp* interp, const char* path, bool fatal) {
  if (window->run) return TCL_OK;
  ErrorCapture why;
  Run* run = DispOpen(path, false);
  // From the menu the result also says why (the reader's notice, with the
  // file and line at fault); on the command line that notice has just been
  // printed.
  if (run == nullptr && (fatal || why.last().empty())) return Fail(interp, "User run not found");
  if (run == nullptr) return Fail(interp, ("User run not found: " + why.last()).c_str());
  window->run = run;
  run->show = DispWindowShow(window);
  run->watch = DispWindowWatch(window);
  SetWindowTitle(interp, ".", (std::string(TITLE) + ": " + path).c_str());
  EvalTclCommand(interp, "pack .jobvars -side top -fill x");
  EvalTclCommand(interp, "pack .servervars -side top -fill x");
  EvalTclCommand(interp, "pack .xscroll -side bottom -fill x");
  EvalTclCommand(interp, "pack .yscroll -side right -fill y");
  EvalTclCommand(interp, "pack .job -side top -fill x");
  DrawJobs(window);
  ShowStatus(run);
  FitWindowMinimum(window);
  return TCL_OK;
}

int OpenRunCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc > 1) return OpenRun(interp, argv[1], false);
  if (window->run) return TCL_OK;
  std::string path;
  if (!GuiAskFileName(interp, "Reading a Run", "Run name:", ".mbar", &path)) return TCL_ERROR;
  // A prompt closed without a name opens nothing.
  return path.empty() ? TCL_OK : OpenRun(interp, path.c_str(), false);
}

// Stops the window's run, if it runs, as the finish does, and ends the
// program with status 0. A stop already under way (its display update
// runs the window's events) is left to finish.
void StopAndExit() {
  Run* run = window->run;
  if (run && run->stopping) return;
  DispStop(run);
  Tcl_Exit(0);
}

// SIGINT or SIGTERM during a run.
void OnStopSignal(ClientData, int) {
  char requests[64];
  while (read(DispStopSignals(), requests, sizeof requests) > 0) {
  }
  StopAndExit();
}

int StartRunCmd(ClientData, Tcl_Interp* interp, int, const char*[]) {
  if (!window->run) {
    error_report(ERR_NOTICE | ERR_GENERAL, "There is no run specified.\n");
    return Fail(interp, "There is no run specified.");
  }
  if (DispStart(window->run) != 0) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "Unable to start the run.\n");
    return Fail(interp, "Unable to start the run.");
  }
  // From now on a signal stops the run before the program ends.
  int stops = DispStopSignals();
  if (stops >= 0) Tcl_CreateFileHandler(stops, TCL_READABLE, OnStopSignal, nullptr);
  return TCL_OK;
}

// File, Exit and the window manager's close: a run under way is stopped
// first. A command cannot delete the interpreter that runs it, so Tcl's own
// exit ends the process.
int DispatcherExitCmd(ClientData, Tcl_Interp*, int, const char*[]) {
  StopAndExit();
  return TCL_OK;
}

}  // namespace

int DispInit(Tcl_Interp** interp) {
  window = new DispWindow;
  const GuiCommand commands[] = {
      {"OpenRun", OpenRunCmd},
      {"StartRun", StartRunCmd},
      {"DispatcherExit", DispatcherExitCmd},
      {"ScrollJobs", ScrollJobsCmd, window},
  };
  std::string title = std::string(TITLE) + ": no user run";
  if (GuiStartUp({DispScript, "disp.tcl", title.c_str(), commands, true}, interp) != 0) return -1;
  window->interp = *interp;
  window->mainWindow = Tk_MainWindow(*interp);
  if (!window->mainWindow) error_report(ERR_FATAL | ERR_SYSTEM, "main application window is not found.\n");
  window->canvas = Tk_NameToWindow(*interp, ".job", window->mainWindow);
  if (!window->canvas) error_report(ERR_FATAL | ERR_SYSTEM, "%s\n", Tcl_GetStringResult(*interp));
  Tk_CreateEventHandler(window->mainWindow, StructureNotifyMask, JobsConfigure, window);
  Tk_CreateEventHandler(window->canvas, StructureNotifyMask, JobsConfigure, window);
  return 0;
}

Run* DispWindowRun() { return window ? window->run : nullptr; }

void DispWindowGone() {
  if (!window || !window->run) return;
  // Nothing is shown any more: the window and its interpreter are gone.
  window->run->show = DispShow{};
  DispStop(window->run);
}

void DispOpenFirst(Tcl_Interp* interp, const char* run) {
  if (OpenRun(interp, run, true) == TCL_ERROR) {
    error_report(ERR_FATAL | ERR_SYSTEM, "%s\n", Tcl_GetStringResult(interp));
  }
}
