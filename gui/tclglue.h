// The Tcl glue that every windowed program carries: Tcl and Tk started from
// the compiled-in library scripts, the program's window script, window
// titles, integer variables, generated commands whose failure is fatal, and
// the command trace. The start-up sequence that calls these in order is
// GuiStartUp (gui/guistart.h); programs rarely call InitTcl, InitTk or
// EvalGuiScript themselves.
//
// All of it runs on the program's only thread. Tcl command procedures of the
// programs return a Tcl code and set the result; no exception crosses them.
#pragma once

#include <tcl.h>

#include <initializer_list>
#include <string_view>

// Evaluates the compiled-in init.tcl of Tcl 8.6 (unknown, auto-loading,
// package search; its auto-load path starts with $TCLLIBPATH, then the
// compiled-in library directory). Nothing is read from a library directory
// on disk. The Tcl code.
int InitTcl(Tcl_Interp* interp);

// Creates the main window "." on the display named by $DISPLAY, with the
// application name "tk" and the class "Tk"; no command-line word reaches Tk.
// Then evaluates the compiled-in Tk scripts: tk.tcl with the class bindings
// it loads, and bgerror, dialog, focus, obsolete, optMenu, palette and
// tearoff, so their procedures exist from the start. When the main window
// cannot be created (no display), writes "Tcl_DStringFree done\n" to
// standard error and returns TCL_ERROR with Tk's message as the result.
// The Tcl code.
int InitTk(Tcl_Interp* interp);

// Evaluates a program's window script (its compiled-in text). The Tcl code.
int EvalGuiScript(Tcl_Interp* interp, const char* script);

// Sets the window manager's title of the window at path to title, which
// reaches Tk as one literal word: no character of it is substituted. The Tcl
// code; callers need not check it.
int SetWindowTitle(Tcl_Interp* interp, const char* path, const char* title);

// Gives the toplevel window at path the minimum size width x height in
// pixels (no more than the screen's), below which nobody can shrink it.
void SetWindowMinSize(Tcl_Interp* interp, const char* path, int width, int height);

// Reads the global variable name as a decimal integer in the manner of "%d"
// (leading white space, an optional sign, digits; anything after ignored).
// 0 with the number in *value; -1 when the variable is unset, empty, holds
// no number or one beyond int, and *value is unchanged.
int GetIntVar(Tcl_Interp* interp, const char* name, int* value);

// Evaluates a generated command. A failure is the fatal report "Tcl command
// failed to execute.\nCommand: %s\nTcl error report: %s\n" (status 1), so the
// function returns only when the command did not fail, with its code.
int EvalTclCommand(Tcl_Interp* interp, const char* command);
// The same for a command given as its words: each word reaches Tcl as one
// literal word, whatever it holds (names, labels and values from plans and
// users go this way, never into a formatted command text). The report shows
// the command as a Tcl list.
int EvalTclWords(Tcl_Interp* interp, std::initializer_list<std::string_view> words);
// The same for a command that may fail (a window that is gone, a prompt that
// cannot open): no report, Tcl's message in the result. The Tcl code.
int TryTclWords(Tcl_Interp* interp, std::initializer_list<std::string_view> words);

// Switches the command trace on (non-zero) or off (0, the start value).
void SetTrace(int flag);

// With the trace on, writes each word followed by one blank, then a newline,
// to standard output. Every traced command procedure calls it first with its
// own word count and words.
void TraceArgs(int argc, const char* argv[]);
