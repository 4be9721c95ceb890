// The question a windowed program asks before a change that loses part of
// what the user wrote (a plan text rebuilt from its statements drops its
// comments and include statements).
#pragma once

#include <tcl.h>

#include <string>

// Shows message in the dialog ".ask" titled title, with the buttons "Apply
// anyway" and "Cancel" (the default, also when the dialog cannot be shown),
// and waits for the answer in a nested event loop: true for "Apply anyway".
// Interactive programs only: batch mode never asks. The interpreter's result
// is emptied.
bool GuiAskApplyAnyway(Tcl_Interp* interp, const char* title, const std::string& message);
