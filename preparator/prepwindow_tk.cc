/*
 * Keeps the Preparator's process-wide state in one function-local static, carries text between the
 * plan's UTF-8 bytes, the system's file names and Tcl strings, and drives the `.plan` text widget
 * that shows the plan. Commands reach the model through the window text: `PrepReparse` parses it
 * into a scratch plan that replaces `Prep().model` only on success. `SavePlanText` and
 * `PrepOpenDialog` run that reparse first, and `CommitChange` swaps in a dialog's plan and
 * reprints the text. `PreparatorInit` must run before any command, since it starts Tcl through
 * `PreparatorTclInit` and then fills the state and the empty plan text. `PrepExit` ends the
 * process.
 */
#include "preparator/prepwindow_tk.h"

#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/safefile.h"
#include "gui/guiask.h"
#include "gui/guistart.h"
#include "gui/tclglue.h"
#include "plan/textloss.h"

// The window script handed to `GuiStartUp` under the name `prep.tcl`.
extern const char PreparatorScript[];

namespace {

const char TITLE_BASE[] = "Tessary Preparator";

// Converts between an encoding (null: the system's) and Tcl's strings.
std::string Convert(Tcl_Encoding encoding, const char* text, int length, bool toTcl) {
  Tcl_DString converted;
  const char* result = toTcl ? Tcl_ExternalToUtfDString(encoding, text, length, &converted)
                             : Tcl_UtfToExternalDString(encoding, text, length, &converted);
  std::string out(result, static_cast<size_t>(Tcl_DStringLength(&converted)));
  Tcl_DStringFree(&converted);
  return out;
}

// UTF-8, which Tcl always has built in; held for the life of the process.
Tcl_Encoding Utf8() {
  static Tcl_Encoding utf8 = Tcl_GetEncoding(nullptr, "utf-8");
  return utf8;
}

}  // namespace

// Constructed on the first call and shared by every command for the life of the process.
PrepState& Prep() {
  static PrepState state;
  return state;
}

std::string PrepToTcl(const std::string& text) {
  return Convert(Utf8(), text.data(), static_cast<int>(text.size()), true);
}

std::string PrepFromTcl(const char* text) { return Convert(Utf8(), text, -1, false); }

std::string PrepNameToTcl(const std::string& name) {
  return Convert(nullptr, name.data(), static_cast<int>(name.size()), true);
}

std::string PrepNameFromTcl(const char* name) { return Convert(nullptr, name, -1, false); }

// `TCL_GLOBAL_ONLY` reads the global variable even when called from inside a Tcl procedure's
// frame.
std::string PrepGetVar(Tcl_Interp* interp, const char* name) {
  const char* value = Tcl_GetVar(interp, name, TCL_GLOBAL_ONLY);
  return value ? PrepFromTcl(value) : std::string();
}

void PrepSetVar(Tcl_Interp* interp, const char* name, const std::string& value) {
  Tcl_SetVar(interp, name, PrepToTcl(value).c_str(), TCL_GLOBAL_ONLY);
}

void DestroyWindow(Tcl_Interp* interp, const char* path) {
  TryTclWords(interp, {"destroy", path});
  // Drops any error message a missing window left, so callers start from an empty result.
  Tcl_ResetResult(interp);
}

bool WindowExists(Tcl_Interp* interp, const char* path) {
  EvalTclWords(interp, {"winfo", "exists", path});
  // `winfo exists` answers "1" or "0"; any other result counts as false.
  bool exists = std::strcmp(Tcl_GetStringResult(interp), "1") == 0;
  Tcl_ResetResult(interp);
  return exists;
}

void DisplayPlan(Tcl_Interp* interp, const std::string& text) {
  // The frame and its widgets are made on the first call only; later the
  // creations fail, which is no error here.
  bool first = Tcl_Eval(interp, "frame .plan -relief raised -bd 2") == TCL_OK;
  EvalTclCommand(interp, "pack .plan -expand 1 -fill both");
  Tcl_Eval(interp, "text .plan.text -relief raised -bd 2 -yscrollcommand {.plan.scroll set}");
  Tcl_Eval(interp, "scrollbar .plan.scroll -command {.plan.text yview}");
  // Clears the errors that the widget creations leave on every call after the first.
  Tcl_ResetResult(interp);
  EvalTclCommand(interp, ".plan.text delete 1.0 end");
  // Packing and fitting run once, when the frame was just made, so later calls only replace the
  // text.
  if (first) {
    EvalTclCommand(interp, "pack .plan.scroll -side right -fill y");
    EvalTclCommand(interp, "pack .plan.text -side top -expand 1 -fill both");
    EvalTclCommand(interp, "FitPlanWindow");
  }
  // One literal word: no character of the plan is Tcl syntax.
  EvalTclWords(interp, {".plan.text", "insert", "end", PrepToTcl(text)});
}

std::string PlanWindowText(Tcl_Interp* interp) {
  // Without the line end a text widget keeps after its last line: the text
  // is what the user sees, so that a plan opened and saved keeps its bytes.
  EvalTclCommand(interp, ".plan.text get 1.0 {end - 1 chars}");
  std::string text = PrepFromTcl(Tcl_GetStringResult(interp));
  Tcl_ResetResult(interp);
  return text;
}

int ParsePlanText(Tcl_Interp* interp) {
  // On a null result the model keeps the last plan that parsed.
  PlanPtr parsed = ParseScratch(PlanWindowText(interp).c_str());
  if (!parsed) return -1;
  Prep().model = std::move(parsed);
  return 0;
}

bool PrepReparse(Tcl_Interp* interp, const char* consequence) {
  if (ParsePlanText(interp) == 0) return true;
  error_report(ERR_NOTICE, "Error found in the plan text.\n%s", consequence);
  return false;
}

int PrepRefused(Tcl_Interp* interp, const char* command) {
  // In the window the notice has already told the user, so the Tcl caller sees success and the
  // dialog stays usable.
  if (!Prep().batch) return TCL_OK;
  Tcl_SetObjResult(interp, Tcl_NewStringObj((std::string(command) + " was refused").c_str(), -1));
  return TCL_ERROR;
}

bool PrepOpenDialog(Tcl_Interp* interp, const char* dialog, const char* title, const char* consequence) {
  if (!PrepReparse(interp, consequence)) return false;
  // An open dialog is destroyed first so the new one starts from empty widgets.
  DestroyWindow(interp, dialog);
  EvalTclWords(interp, {"toplevel", dialog});
  SetWindowTitle(interp, dialog, title);
  return true;
}

int SavePlanText(Tcl_Interp* interp, const std::string& name) {
  // Text that does not parse is never written; the reparse also brings the model up to date with
  // the text being saved.
  if (!PrepReparse(interp, "The plan has not been saved.\n")) return -1;
  std::string text = PlanWindowText(interp);
  SafeFile file;
  if (file.Open(name.c_str()) < 0) return -1;
  // A failed write shows in the stream's error state, which Commit reports.
  fwrite(text.data(), 1, text.size(), file.stream());
  // On any -1 the modified flag stays set, so the window still counts the text as unsaved.
  if (file.Commit() < 0) return -1;
  // The file now holds what the window shows.
  EvalTclCommand(interp, ".plan.text edit modified 0");
  return 0;
}

bool CommitChange(Tcl_Interp* interp, PlanPtr changed, const std::string& text) {
  // Loss is measured on the current window text before anything changes, so "Cancel" leaves the
  // model and the text as they were.
  TextLoss loss = textloss(PlanWindowText(interp));
  if (loss.any() && !Prep().batch &&
      !GuiAskApplyAnyway(interp, TITLE_BASE,
                         "The plan text is written anew from its statements: the " + textlossphrase(loss) +
                             " of the text will be lost.")) {
    return false;
  }
  Prep().model = std::move(changed);
  DisplayPlan(interp, text);
  return true;
}

void ShowPlanTitle(Tcl_Interp* interp) {
  const std::string& name = Prep().planName;
  // For example, planName "a.plan" gives "Tessary Preparator: a.plan", and an empty name gives
  // "Tessary Preparator: no user plan".
  std::string title = std::string(TITLE_BASE) + ": " + (name.empty() ? "no user plan" : PrepNameToTcl(name));
  SetWindowTitle(interp, ".", title.c_str());
}

void ClearDialogFields(Tcl_Interp* interp) {
  for (const char* name : {"var_0", "var_1", "var_2", "var_3", "var_4", "var_name", "var_label", "var_type"}) {
    PrepSetVar(interp, name, "");
  }
}

void ShowTitleLabel(Tcl_Interp* interp, const char* dialog, const char* title) {
  std::string label = std::string(dialog) + ".text";
  EvalTclWords(interp, {"label", label, "-text", title, "-relief", "ridge", "-padx", "2m", "-pady", "2m", "-bd", "4"});
  EvalTclWords(interp, {"pack", label, "-side", "top", "-fill", "x", "-expand", "1"});
}

int PreparatorTclInit(Tcl_Interp** interp) {
  // Static so the table outlives this call.
  static const GuiCommand commands[] = {
      {"NewPlan", NewPlanCmd},
      {"OpenPlan", OpenPlanCmd},
      {"SavePlan", SavePlanCmd},
      {"SaveAsPlan", SaveAsPlanCmd},
      {"Generator", GeneratorCmd},
      {"PreparatorExit", PreparatorExitCmd},
      {"Parameters", ParametersCmd},
      {"Overlay", OverlayCmd},
      {"ParameterClear", ParameterClearCmd},
      {"ParameterFind", ParameterFindCmd},
      {"ParameterDelete", ParameterDeleteCmd},
      {"ParameterApply", ParameterApplyCmd},
      {"ParameterClose", ParameterCloseCmd},
      {"OverlayClear", OverlayClearCmd},
      {"OverlayApply", OverlayApplyCmd},
      {"OverlayClose", OverlayCloseCmd},
      {"SetParameter", SetParameterCmd},
      {"SetType", SetTypeCmd},
      {"SetDomain", SetDomainCmd},
      {"FocusChange", FocusChangeCmd},
      {"FocusParameters", FocusParametersCmd},
      {"FocusSave", FocusSaveCmd},
  };
  // The same title `ShowPlanTitle` gives while the plan name is empty.
  std::string title = std::string(TITLE_BASE) + ": no user plan";
  return GuiStartUp({PreparatorScript, "prep.tcl", title.c_str(), commands, true}, interp);
}

int PreparatorInit(Tcl_Interp** interp, bool batch) {
  if (PreparatorTclInit(interp) < 0) return -1;
  PrepState& state = Prep();
  // The state is filled only after Tcl started; on -1 it is left untouched.
  state.interp = *interp;
  state.batch = batch;
  state.planName.clear();
  ClearDialogFields(*interp);
  state.model.reset(planalloc());
  DisplayPlan(*interp, "");
  // The freshly shown empty plan counts as unmodified.
  EvalTclCommand(*interp, ".plan.text edit modified 0");
  return 0;
}

void PrepExit(Tcl_Interp* interp) {
  // The command that ends the program may run inside an evaluation that
  // holds no reference to the interpreter (a batch script's Generator):
  // preserved, its deletion waits, and the process ends before it.
  Tcl_Preserve(interp);
  Tcl_DeleteInterp(interp);
  // `Tcl_Exit` ends the process with status 0, so the preserved interpreter is never actually
  // freed here.
  Tcl_Exit(0);
}
