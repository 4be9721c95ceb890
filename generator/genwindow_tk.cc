#include "generator/genwindow_tk.h"

#include <tk.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/error.h"
#include "generator/gencommands.h"
#include "generator/genpanel_tk.h"
#include "gui/guiask.h"
#include "gui/guistart.h"
#include "gui/tclglue.h"
#include "plan/textloss.h"

extern const char GenScript[];

namespace {

// The Generator's one window: its program name (with which it starts
// further Generators), its plan and the panel.
struct GenWindow {
  std::string programName;
  bool batch;  // a batch script runs: no command asks the user
  GenSession session;
  ParameterView view;
};

GenWindow* window = nullptr;

int Fail(Tcl_Interp* interp, const std::string& text) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
  return TCL_ERROR;
}

int Finish(Tcl_Interp* interp, const GenOutcome& outcome) {
  return outcome.ok ? TCL_OK : Fail(interp, outcome.result);
}

// How a command got its file name.
enum class Named { YES, CANCELLED, PROMPT_OPEN };

// The file named by the command's argument, or asked for with the prompt
// (title, and what the entry asks for). A prompt closed without a name
// gives none: the command then does nothing. When no prompt can open (one
// is open already), the result says so.
Named FileArgument(Tcl_Interp* interp, int argc, const char* argv[], const char* title, const char* prompt,
                   std::string* file) {
  if (argc > 1) {
    *file = argv[1];
    return Named::YES;
  }
  if (!GuiAskFileName(interp, title, prompt, ".mbar", file)) return Named::PROMPT_OPEN;
  return file->empty() ? Named::CANCELLED : Named::YES;
}

// Whether the plan file may be written anew from the plan's statements:
// yes when it holds nothing that this loses (comment lines, include
// statements) or does not exist, in batch mode, or when the user says so.
bool MayReplacePlanFile(Tcl_Interp* interp, const std::string& file) {
  std::string text;
  if (window->batch || readplantext(file.c_str(), &text) != 0) return true;
  TextLoss loss = textloss(text);
  return !loss.any() ||
         GuiAskApplyAnyway(interp, GEN_TITLE,
                           "The plan file \"" + file + "\" is written anew from the plan's statements: the " +
                               textlossphrase(loss) + " it holds will be lost.");
}

void Retitle(Tcl_Interp* interp) { SetWindowTitle(interp, ".", window->session.Title().c_str()); }

// Ends the program with status 0. A command cannot delete the interpreter
// that is running it, so Tcl's own exit ends the process: it runs Tcl's exit
// handlers and flushes what scripts wrote to Tcl's channels.
[[noreturn]] void Exit() { Tcl_Exit(0); }

int NewPlanCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  return GuiLaunch(interp, "Generator", window->programName.c_str(), nullptr);
}

// Opens the plan file, or has another Generator open it. A plan that does
// not parse leaves the window as it was.
int OpenPlanFile(Tcl_Interp* interp, const std::string& file) {
  // One plan per Generator: a further one gets a Generator of its own.
  if (window->session.hasPlanName()) {
    return GuiLaunch(interp, "Generator", window->programName.c_str(), file.c_str());
  }
  GenOutcome outcome = window->session.OpenPlan(file.c_str(), false);
  if (!outcome.ok) return Finish(interp, outcome);
  Retitle(interp);
  EvalTclCommand(interp, "pack .appvars -side top -fill x");
  EvalTclCommand(interp, "pack .scroll -side right -fill y");
  EvalTclCommand(interp, "pack .par -side top -fill x");
  BuildParameterPanel(window->session.plan(), interp, &window->view);
  return TCL_OK;
}

int OpenPlanCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  std::string file;
  switch (FileArgument(interp, argc, argv, "Opening a Plan", "Plan name:", &file)) {
    case Named::YES:
      return OpenPlanFile(interp, file);
    case Named::CANCELLED:
      return TCL_OK;
    case Named::PROMPT_OPEN:
      break;
  }
  return TCL_ERROR;
}

// Save Plan writes the plan from its statements into the file the plan was
// opened from; when that would drop its comment lines or include
// statements, the user is asked first, and Cancel writes nothing.
int SavePlanCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  if (CommitFocusEntry(interp, &window->view) != TCL_OK) return TCL_ERROR;
  const GenSession& session = window->session;
  if (session.hasPlanName() && session.plan() && !MayReplacePlanFile(interp, session.planName())) return TCL_OK;
  return Finish(interp, window->session.SavePlan());
}

// SaveAsPlan and SaveAsRun: without a plan, the session's result for that;
// else the file named or asked for, the focused entry committed, the file
// written with save, and the window retitled once it is. A plan file that
// is there is replaced as Save Plan replaces it.
int SaveAs(Tcl_Interp* interp, int argc, const char* argv[], const char* title, const char* prompt,
           GenOutcome (GenSession::*save)(const char*)) {
  TraceArgs(argc, argv);
  if (!window->session.plan()) return Finish(interp, (window->session.*save)(nullptr));
  std::string file;
  Named named = FileArgument(interp, argc, argv, title, prompt, &file);
  if (named != Named::YES) return named == Named::CANCELLED ? TCL_OK : TCL_ERROR;
  if (CommitFocusEntry(interp, &window->view) != TCL_OK) return TCL_ERROR;
  if (save == &GenSession::SaveAsPlan && !MayReplacePlanFile(interp, file)) return TCL_OK;
  GenOutcome outcome = (window->session.*save)(file.c_str());
  if (outcome.ok) Retitle(interp);
  return Finish(interp, outcome);
}

int SaveAsPlanCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return SaveAs(interp, argc, argv, "Saving a Plan", "Plan name:", &GenSession::SaveAsPlan);
}

int SaveRunCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  if (CommitFocusEntry(interp, &window->view) != TCL_OK) return TCL_ERROR;
  return Finish(interp, window->session.SaveRun());
}

int SaveAsRunCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return SaveAs(interp, argc, argv, "Saving a Run", "Run name:", &GenSession::SaveAsRun);
}

// Writes the run, hands it to the Dispatcher and ends this Generator; when
// the Dispatcher cannot be started, the Generator stays.
int DispatcherCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  if (CommitFocusEntry(interp, &window->view) != TCL_OK) return TCL_ERROR;
  GenOutcome outcome = window->session.SaveRun();
  if (!outcome.ok) return Finish(interp, outcome);
  if (GuiLaunch(interp, "Dispatcher", GEN_DISPATCHER, window->session.RunName().c_str()) != TCL_OK) {
    return TCL_ERROR;
  }
  Exit();
}

int GeneratorExitCmd(ClientData, Tcl_Interp*, int, const char*[]) { Exit(); }

}  // namespace

int GenInitTcl(const char* programName, bool batch, Tcl_Interp** interp) {
  window = new GenWindow{programName, batch, {}, {}};
  ClientData view = &window->view;
  const GuiCommand commands[] = {
      {"NewPlan", NewPlanCmd},
      {"OpenPlan", OpenPlanCmd},
      {"SavePlan", SavePlanCmd},
      {"SaveAsPlan", SaveAsPlanCmd},
      {"SaveRun", SaveRunCmd},
      {"SaveAsRun", SaveAsRunCmd},
      {"Dispatcher", DispatcherCmd},
      {"GeneratorExit", GeneratorExitCmd},
      {"ScrollParameters", ScrollParametersCmd, view},
      {"SetParameter", SetParameterCmd, view},
      {"FocusChange", FocusChangeCmd, view},
      {"FocusScrollBar", FocusScrollBarCmd, view},
  };
  std::string title = window->session.Title();
  if (GuiStartUp({GenScript, "gen.tcl", title.c_str(), commands, true}, interp) != 0) return -1;
  window->view.interp = *interp;
  window->view.batch = batch;
  window->view.mainWindow = Tk_MainWindow(*interp);
  if (!window->view.mainWindow) error_report(ERR_FATAL | ERR_SYSTEM, "main application window is not found.\n");
  Tk_CreateEventHandler(window->view.mainWindow, StructureNotifyMask, ParametersConfigure, view);
  window->view.page.pageHeight = Tk_Height(window->view.mainWindow) - PAGE_MARGIN;
  return 0;
}

void GenOpenFirst(Tcl_Interp* interp, const char* plan) {
  const char* argv[] = {"OpenPlan", plan, nullptr};
  TraceArgs(2, argv);
  // A plan that does not parse ends the program with the fatal report of
  // the result, after the parser's notice, so the window shows both.
  if (OpenPlanFile(interp, plan) == TCL_ERROR) {
    error_report(ERR_FATAL | ERR_SYSTEM, "%s\n", Tcl_GetStringResult(interp));
  }
}
