// The reports of a windowed program shown in its window: every notice and
// warning made while the main window is up appears in one message window,
// ".notice", besides standard error. The window is made when a report comes
// and none is open; a report that comes while it is open is added below the
// ones it shows (unless it repeats the last one), so there is never more
// than one. Its "OK" closes it. It
// takes no grab and runs no event loop of its own, so nothing waits for it.
//
// A command that fails in the background (a menu entry's, a button's) is
// reported there too as a notice with its result, in place of Tk's
// application-error dialog; a result that repeats the report made just
// before it is not reported twice.
//
// A fatal report, which ends the process, is shown in the message window
// too, and the program ends once the user has closed it: a failed start
// (a plan or run that cannot be read) is seen also when the program was
// started from another one's menu.
//
// Interactive programs only: a batch run never calls this, and its reports
// go to standard error alone.
#pragma once

#include <tcl.h>

// From now on the program's reports are shown in its window as above.
void GuiShowReports(Tcl_Interp* interp);
