/*
 * Both questions are asked through Tcl procedures run with TryTclWords, and a completed call
 * leaves the interpreter's result empty.
 */
#include "gui/guiask.h"

#include <cstring>

#include "gui/tclglue.h"

bool GuiAskApplyAnyway(Tcl_Interp* interp, const char* title, const std::string& message) {
  // tk_dialog answers with the index of the button pressed, where "0" is "Apply anyway"; a failure
  // to show the dialog counts as Cancel.
  bool anyway =
      TryTclWords(interp, {"tk_dialog", ".ask", title, message, "questhead", "1", "Apply anyway", "Cancel"}) == TCL_OK &&
      std::strcmp(Tcl_GetStringResult(interp), "0") == 0;
  Tcl_ResetResult(interp);
  return anyway;
}

bool GuiAskFileName(Tcl_Interp* interp, const char* title, const char* prompt, const char* back, std::string* name) {
  // Any error from GetFileName is taken to mean that a prompt is already open.
  if (TryTclWords(interp, {"GetFileName", title, prompt, back ? back : ""}) != TCL_OK) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj("Another file name prompt is open: answer or close it first.", -1));
    return false;
  }
  *name = Tcl_GetStringResult(interp);
  Tcl_ResetResult(interp);
  return true;
}
