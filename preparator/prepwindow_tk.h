// The Preparator's window: the process's one interpreter, plan model and
// plan name, the plan text widget, and the Tcl commands of the main window
// and the two dialogs. The plan text is authoritative: commands that need
// the plan's structure parse it into a scratch plan that replaces the model
// only when the parse succeeded, and a dialog's change is shown by printing
// the new model into the text.
//
// Plan text is UTF-8 whatever the locale: it crosses between the model (the
// bytes of plan files) and Tcl only through PrepToTcl and PrepFromTcl, so
// that a plan opened and saved keeps its bytes. File names are the system's,
// as Tcl's own file commands take them: PrepNameToTcl and PrepNameFromTcl.
#pragma once

#include <tcl.h>

#include <string>

#include "preparator/plantext.h"

// Starts Tcl and Tk with the window script and registers the commands: 0,
// or -1 after the notice of the failing step.
int PreparatorTclInit(Tcl_Interp** interp);
// PreparatorTclInit, then the empty plan, its name and the dialog fields,
// and the empty plan text shown. batch: no command ever asks the user.
int PreparatorInit(Tcl_Interp** interp, bool batch);
// Ends the program with status 0: the interpreter is marked for deletion
// (the process ends before it goes) and Tcl's channels are flushed.
[[noreturn]] void PrepExit(Tcl_Interp* interp);
// Opens the plan named on the command line as OpenPlan does (a plan that
// does not parse is shown for mending); a file that cannot be read, or is
// not UTF-8 text, ends the process with status 1 after its report.
void PrepOpenFirst(Tcl_Interp* interp, const char* plan);

// The process state the commands share.
struct PrepState {
  Tcl_Interp* interp = nullptr;
  PlanPtr model;         // the plan as last parsed or changed
  std::string planName;  // empty while the plan has no name
  bool batch = false;
};
PrepState& Prep();

std::string PrepToTcl(const std::string& text);
std::string PrepFromTcl(const char* text);
std::string PrepNameToTcl(const std::string& name);
std::string PrepNameFromTcl(const char* name);
// A global variable's text (empty when unset), and its setting.
std::string PrepGetVar(Tcl_Interp* interp, const char* name);
void PrepSetVar(Tcl_Interp* interp, const char* name, const std::string& value);
// Destroys a window; one that does not exist is no error.
void DestroyWindow(Tcl_Interp* interp, const char* path);
bool WindowExists(Tcl_Interp* interp, const char* path);

// Shows text as the plan text (creating the plan frame on the first call).
void DisplayPlan(Tcl_Interp* interp, const std::string& text);
// The plan text as the window shows it.
std::string PlanWindowText(Tcl_Interp* interp);
// Parses the plan text into the model: 0, or -1 after the parser's notice,
// the model as it was.
int ParsePlanText(Tcl_Interp* interp);
// ParsePlanText for a command: true, or false after the notice "Error found
// in the plan text.\n" and what follows (consequence).
bool PrepReparse(Tcl_Interp* interp, const char* consequence);
// What a dialog command gives when it refused what the plan text or the
// fields hold (its notice has said why): TCL_OK in the window; in batch mode
// TCL_ERROR with the result "COMMAND was refused", so that the script ends
// there and writes nothing from what was refused.
int PrepRefused(Tcl_Interp* interp, const char* command);
// Opens a dialog afresh: PrepReparse with consequence, then the toplevel
// dialog (an open one is destroyed first) with its title. False, with no
// dialog made, when the plan text does not parse.
bool PrepOpenDialog(Tcl_Interp* interp, const char* dialog, const char* title, const char* consequence);
// Re-parses, then writes the plan text to the file: 0, or -1 after the
// notice, the file as it was.
int SavePlanText(Tcl_Interp* interp, const std::string& name);
// A dialog's change: the changed plan becomes the model and its text the
// plan text. When that text would lose comment lines or include statements
// that the plan text holds, the user is asked first ("Apply anyway" or
// "Cancel"; batch mode never asks and applies): false after "Cancel", with
// the text, the model and the file as they were.
bool CommitChange(Tcl_Interp* interp, PlanPtr changed, const std::string& text);
// Sets the main window's title from the plan name.
void ShowPlanTitle(Tcl_Interp* interp);
// Empties var_0 ... var_4, var_name, var_label and var_type.
void ClearDialogFields(Tcl_Interp* interp);
// The ridge title label of a dialog.
void ShowTitleLabel(Tcl_Interp* interp, const char* dialog, const char* title);

// The procedures of the Tcl commands, in the order they are registered.
int NewPlanCmd(ClientData, Tcl_Interp*, int, const char**);
int OpenPlanCmd(ClientData, Tcl_Interp*, int, const char**);
int SavePlanCmd(ClientData, Tcl_Interp*, int, const char**);
int SaveAsPlanCmd(ClientData, Tcl_Interp*, int, const char**);
int GeneratorCmd(ClientData, Tcl_Interp*, int, const char**);
int PreparatorExitCmd(ClientData, Tcl_Interp*, int, const char**);
int ParametersCmd(ClientData, Tcl_Interp*, int, const char**);
int OverlayCmd(ClientData, Tcl_Interp*, int, const char**);
int ParameterClearCmd(ClientData, Tcl_Interp*, int, const char**);
int ParameterFindCmd(ClientData, Tcl_Interp*, int, const char**);
int ParameterDeleteCmd(ClientData, Tcl_Interp*, int, const char**);
int ParameterApplyCmd(ClientData, Tcl_Interp*, int, const char**);
int ParameterCloseCmd(ClientData, Tcl_Interp*, int, const char**);
int OverlayClearCmd(ClientData, Tcl_Interp*, int, const char**);
int OverlayApplyCmd(ClientData, Tcl_Interp*, int, const char**);
int OverlayCloseCmd(ClientData, Tcl_Interp*, int, const char**);
int SetParameterCmd(ClientData, Tcl_Interp*, int, const char**);
int SetTypeCmd(ClientData, Tcl_Interp*, int, const char**);
int SetDomainCmd(ClientData, Tcl_Interp*, int, const char**);
int FocusChangeCmd(ClientData, Tcl_Interp*, int, const char**);
int FocusParametersCmd(ClientData, Tcl_Interp*, int, const char**);
int FocusSaveCmd(ClientData, Tcl_Interp*, int, const char**);
