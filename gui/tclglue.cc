#include "gui/tclglue.h"

#include <tk.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/error.h"
#include "common/numread.h"
#include "gui/libfs.h"

namespace {

int traceFlag = 0;

// Evaluates a command made of literal words. The Tcl code.
int EvalWords(Tcl_Interp* interp, std::initializer_list<std::string_view> words, Tcl_Obj** text = nullptr) {
  Tcl_Obj* command = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(command);
  for (std::string_view word : words) {
    Tcl_ListObjAppendElement(nullptr, command, Tcl_NewStringObj(word.data(), static_cast<int>(word.size())));
  }
  int code = Tcl_EvalObjEx(interp, command, 0);
  if (text) {
    *text = command;
  } else {
    Tcl_DecrRefCount(command);
  }
  return code;
}

// The fatal report of a generated command that failed; does not return.
void ReportFailedCommand(Tcl_Interp* interp, const char* command) {
  error_report(ERR_FATAL | ERR_GENERAL, "Tcl command failed to execute.\nCommand: %s\nTcl error report: %s\n",
               command, Tcl_GetStringResult(interp));
}

// The compiled-in Tcl modules (tcl8.6/tcl8/NAME-VERSION.tm) are offered to
// `package require` from memory, so requiring one never makes the package
// search read the module directories on disk.
void OfferModules(Tcl_Interp* interp) {
  static const char prefix[] = "tcl8.6/tcl8/";
  for (std::size_t i = 0; i < GuiLibraryFileCount; ++i) {
    std::string name = GuiLibraryFiles[i].name;
    if (name.compare(0, sizeof prefix - 1, prefix) != 0 || name.size() < 3 ||
        name.compare(name.size() - 3, 3, ".tm") != 0) {
      continue;
    }
    std::string module = name.substr(sizeof prefix - 1, name.size() - 3 - (sizeof prefix - 1));
    std::size_t dash = module.rfind('-');
    if (dash == std::string::npos) continue;
    std::string package = module.substr(0, dash);
    for (std::size_t slash; (slash = package.find('/')) != std::string::npos;) package.replace(slash, 1, "::");
    std::string load = "source -encoding utf-8 {" + LibfsPath(name.c_str()) + "}";
    EvalWords(interp, {"package", "ifneeded", package, module.substr(dash + 1), load});
  }
}

// After init.tcl: the auto-load path is $TCLLIBPATH and the compiled-in
// library, without the package directories on disk that init.tcl adds, so
// no later start-up step looks for index files there.
const char AUTO_PATH_SCRIPT[] = R"(set ::auto_path [concat [expr {
    [info exists ::env(TCLLIBPATH)] ? $::env(TCLLIBPATH) : {}
}] [list $::tcl_library [file dirname $::tcl_library]]])";

// Tk_Init evaluates tkInit, when it exists, in place of its search of the
// library directories: this one sources the compiled-in scripts instead.
const char TK_INIT_SCRIPT[] = R"(proc tkInit {} {
    rename tkInit {}
    uplevel #0 [list source -encoding utf-8 [file join $::tk_library tk.tcl]]
    foreach script {bgerror dialog focus obsolete optMenu palette tearoff} {
        uplevel #0 [list source -encoding utf-8 [file join $::tk_library $script.tcl]]
    }
})";

// Whether the interpreter has its main window; the result is kept.
bool HasMainWindow(Tcl_Interp* interp) {
  Tcl_Obj* result = Tcl_GetObjResult(interp);
  Tcl_IncrRefCount(result);
  bool exists = Tk_MainWindow(interp) != nullptr;
  Tcl_SetObjResult(interp, result);
  Tcl_DecrRefCount(result);
  return exists;
}

}  // namespace

int InitTcl(Tcl_Interp* interp) {
  LibfsMount();
  std::string library = LibfsPath("tcl8.6");
  Tcl_SetVar(interp, "tcl_library", library.c_str(), TCL_GLOBAL_ONLY);
  OfferModules(interp);
  int code = Tcl_EvalFile(interp, (library + "/init.tcl").c_str());
  if (code == TCL_ERROR) return code;
  return Tcl_Eval(interp, AUTO_PATH_SCRIPT) == TCL_OK ? code : TCL_ERROR;
}

int InitTk(Tcl_Interp* interp) {
  // Tk takes its options from a global "argv" and its application name from
  // "argv0"; neither is set, so the name is "tk", the class "Tk", and no
  // word of the program's command line reaches Tk.
  Tcl_UnsetVar(interp, "argv", TCL_GLOBAL_ONLY);
  Tcl_UnsetVar(interp, "argv0", TCL_GLOBAL_ONLY);
  Tcl_SetVar(interp, "tk_library", LibfsPath("tk8.6").c_str(), TCL_GLOBAL_ONLY);
  if (Tcl_Eval(interp, TK_INIT_SCRIPT) != TCL_OK) return TCL_ERROR;
  int code = Tk_Init(interp);
  if (code != TCL_OK && !HasMainWindow(interp)) {
    // On standard error: standard output carries only what the user asked
    // for.
    fputs("Tcl_DStringFree done\n", stderr);
  }
  return code;
}

int EvalGuiScript(Tcl_Interp* interp, const char* script) { return Tcl_Eval(interp, script); }

int SetWindowTitle(Tcl_Interp* interp, const char* path, const char* title) {
  return EvalWords(interp, {"wm", "title", path, title});
}

void SetWindowMinSize(Tcl_Interp* interp, const char* path, int width, int height) {
  Tk_Window window = Tk_NameToWindow(interp, path, Tk_MainWindow(interp));
  Tcl_ResetResult(interp);
  if (!window) return;
  Screen* screen = Tk_Screen(window);
  width = std::min(width, WidthOfScreen(screen));
  height = std::min(height, HeightOfScreen(screen));
  EvalTclWords(interp, {"wm", "minsize", path, std::to_string(width), std::to_string(height)});
}

int GetIntVar(Tcl_Interp* interp, const char* name, int* value) {
  const char* text = Tcl_GetVar(interp, name, TCL_GLOBAL_ONLY);
  if (!text) return -1;
  return numread_int(text, value) == NUMREAD_OK ? 0 : -1;
}

int EvalTclCommand(Tcl_Interp* interp, const char* command) {
  int code = Tcl_Eval(interp, command);
  if (code == TCL_ERROR) ReportFailedCommand(interp, command);
  return code;
}

int EvalTclWords(Tcl_Interp* interp, std::initializer_list<std::string_view> words) {
  Tcl_Obj* command = nullptr;
  int code = EvalWords(interp, words, &command);
  if (code == TCL_ERROR) ReportFailedCommand(interp, Tcl_GetString(command));
  Tcl_DecrRefCount(command);
  return code;
}

int TryTclWords(Tcl_Interp* interp, std::initializer_list<std::string_view> words) {
  return EvalWords(interp, words);
}

void SetTrace(int flag) { traceFlag = flag; }

void TraceArgs(int argc, const char* argv[]) {
  if (!traceFlag) return;
  for (int i = 0; i < argc; ++i) printf("%s ", argv[i]);
  putchar('\n');
}
