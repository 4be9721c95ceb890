#include "gui/guistart.h"

#include <string>
#include <unistd.h>

#include <csignal>

#include "common/error.h"
#include "common/fs.h"
#include "common/os.h"
#include "common/proc.h"
#include "gui/tclglue.h"

extern const char GuiFileNameScript[];
extern const char GuiWindowsScript[];

namespace {

// Tcl learns where the program lives once per process, before the first
// interpreter; it also sets up its encodings then.
void FindExecutable() {
  static bool found = false;
  if (found) return;
  char self[FS_PATHMAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  self[length > 0 ? length : 0] = '\0';
  Tcl_FindExecutable(length > 0 ? self : nullptr);
  found = true;
}

}  // namespace

// The leak check of the sanitizer build, set once for every windowed
// program: fontconfig, which Tk's fonts use, keeps its caches until the
// process ends; they are not the programs' leaks, and the list of the
// suppressions used is not printed, so that what a program writes to
// standard error stays its own.
#if defined(__SANITIZE_ADDRESS__)
#define GUI_LEAKCHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GUI_LEAKCHECK 1
#endif
#endif
#ifdef GUI_LEAKCHECK
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int GuiStartUp(const GuiProgram& program, Tcl_Interp** interp) {
  signal(SIGPIPE, SIG_IGN);
  FindExecutable();
  Tcl_Interp* created = Tcl_CreateInterp();
  if (!created) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "failed to create a Tcl interpreter\n");
    return -1;
  }
  if (InitTcl(created) == TCL_ERROR) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "failed to initialize Tcl\n%s\n", Tcl_GetStringResult(created));
    return -1;
  }
  if (InitTk(created) == TCL_ERROR) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "failed to initialize Tk\n%s\n", Tcl_GetStringResult(created));
    return -1;
  }
  if (EvalGuiScript(created, GuiWindowsScript) == TCL_ERROR || EvalGuiScript(created, program.script) == TCL_ERROR ||
      (program.fileNamePrompt && EvalGuiScript(created, GuiFileNameScript) == TCL_ERROR)) {
    error_report(ERR_NOTICE | ERR_GENERAL, "Unable to evaluate Tcl script \"%s\"\nTcl error: %s\n",
                 program.scriptName, Tcl_GetStringResult(created));
    return -1;
  }
  if (program.title) SetWindowTitle(created, ".", program.title);
  for (const GuiCommand& command : program.commands) {
    Tcl_CreateCommand(created, command.name, command.proc, command.data, nullptr);
  }
  *interp = created;
  return 0;
}

int GuiLaunch(Tcl_Interp* interp, const char* role, const char* program, const char* argument) {
  char path[FS_PATHMAX];
  if (fs_findexec(program, path, sizeof path) < 0) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "Cannot find the %s \"%s\"\n", role, program);
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("The %s is not found", role));
    return TCL_ERROR;
  }
  if (os_canexec(path) < 0) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "The %s file \"%s\" does not have the permission to execute\n", role,
                 program);
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("The %s is not executable", role));
    return TCL_ERROR;
  }
  std::string file = argument != nullptr && argument[0] == '-' ? std::string("./") + argument : "";
  if (!file.empty()) argument = file.c_str();
  if (proc_spawn(path, program, argument, static_cast<char*>(nullptr)) < 0) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "Unable to execute the %s \"%s\"\n", role, program);
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("The %s is not executable", role));
    return TCL_ERROR;
  }
  Tcl_ResetResult(interp);
  return TCL_OK;
}
