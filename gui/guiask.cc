#include "gui/guiask.h"

#include <cstring>

bool GuiAskApplyAnyway(Tcl_Interp* interp, const char* title, const std::string& message) {
  Tcl_Obj* command = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(command);
  for (const char* word : {"tk_dialog", ".ask", title, message.c_str(), "questhead", "1", "Apply anyway", "Cancel"}) {
    Tcl_ListObjAppendElement(nullptr, command, Tcl_NewStringObj(word, -1));
  }
  bool anyway = Tcl_EvalObjEx(interp, command, TCL_EVAL_GLOBAL) == TCL_OK &&
                std::strcmp(Tcl_GetStringResult(interp), "0") == 0;
  Tcl_DecrRefCount(command);
  Tcl_ResetResult(interp);
  return anyway;
}
