// The Dispatcher's window: its start-up, the commands of the File menu and
// the scrollbars. One window, and at most one run, per
// process. The run is driven by the display-free core (control.h) through
// its two seams, which the window implements (frontend.h).
#pragma once

#include <tcl.h>

// The start-up sequence with disp.tcl and the commands OpenRun, StartRun,
// DispatcherExit and ScrollJobs, then the structure handler on the main
// window and the canvas. 0 with the interpreter, or -1 after the notice of
// the failing step; a missing main window is fatal.
int DispInit(Tcl_Interp** interp);

// The run the window has loaded, or null before one is.
struct Run;
Run* DispWindowRun();
// After the main loop: a run still under way when the window went by other
// means than Exit is stopped, without drawing.
void DispWindowGone();

// Opens the run named on the command line as OpenRun does; any failure,
// a syntax error or a missing node file included, is fatal.
void DispOpenFirst(Tcl_Interp* interp, const char* run);
