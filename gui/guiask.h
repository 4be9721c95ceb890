// The questions a windowed program asks the user: a file name, and leave
// before a change that loses part of what the user wrote (a plan text
// rebuilt from its statements drops its comments and include statements).
#pragma once

#include <tcl.h>

#include <string>

// Shows message in the dialog ".ask" titled title, with the buttons "Apply
// anyway" and "Cancel" (the default, also when the dialog cannot be shown),
// and waits for the answer in a nested event loop: true for "Apply anyway".
// Interactive programs only: batch mode never asks. The interpreter's result
// is emptied.
bool GuiAskApplyAnyway(Tcl_Interp* interp, const char* title, const std::string& message);

// Asks for a file name with the prompt GetFileName (gui/getfilename.tcl)
// titled title, with prompt beside its entry; afterwards the focus goes to
// the window back, or with null back to the one that had it. True with the
// name typed in *name, empty when the prompt was closed without one, and
// the result emptied; false, with the result "Another file name prompt is
// open: answer or close it first.", when no prompt can open because one is
// open already.
bool GuiAskFileName(Tcl_Interp* interp, const char* title, const char* prompt, const char* back, std::string* name);
