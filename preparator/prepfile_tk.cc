// The file commands of the main window and the hand-over to the Generator.

#include <cerrno>
#include <cstring>

#include "common/error.h"
#include "common/fs.h"
#include "common/os.h"
#include "gui/guiask.h"
#include "gui/guistart.h"
#include "gui/tclglue.h"
#include "plan/textloss.h"
#include "preparator/prepwindow_tk.h"

namespace {

// The name the Generator command gives a plan that has none.
const char WORK_PLAN[] = "work.pln";

// The outcome of reading a plan file.
enum class Opened { DONE, KEPT, UNREADABLE, ENCODING };

// The name the command was given, or else the one the prompt returns (empty
// when the prompt was cancelled or closed): false when no prompt can be
// shown (one is open already), with the result that says so.
bool GetName(Tcl_Interp* interp, int argc, const char* argv[], const char* title, std::string* name) {
  if (argc > 1) {
    *name = PrepNameFromTcl(argv[1]);
    return true;
  }
  std::string typed;
  if (!GuiAskFileName(interp, title, "Plan name:", nullptr, &typed)) return false;
  *name = PrepNameFromTcl(typed.c_str());
  return true;
}

// The text of a plan file, read without waiting on anything that is not a
// regular file: false, with why in *reason, when it cannot be read.
bool ReadPlanFile(const std::string& name, std::string* text, std::string* reason) {
  if (readplantext(name.c_str(), text) == 0) return true;
  *reason = fs_readreason(errno);
  return false;
}

// The result of a plan file that cannot be read, naming it and why.
std::string Unreadable(const std::string& name, const std::string& reason) {
  return "Error while reading the input file \"" + name + "\": " + reason;
}

// Whether the user lets modified plan text go; in batch mode nobody is
// asked.
bool MayDiscard(Tcl_Interp* interp) {
  if (Prep().batch) return true;
  EvalTclCommand(interp, ".plan.text edit modified");
  bool modified = std::strcmp(Tcl_GetStringResult(interp), "1") == 0;
  Tcl_ResetResult(interp);
  if (!modified) return true;
  EvalTclWords(interp, {"tk_messageBox", "-type", "yesno", "-icon", "question", "-title", "Tessary Preparator",
                        "-message", "The plan text has changes that are not saved.\nDiscard them?"});
  bool discard = std::strcmp(Tcl_GetStringResult(interp), "yes") == 0;
  Tcl_ResetResult(interp);
  return discard;
}

void ClearWindow(Tcl_Interp* interp) {
  DestroyWindow(interp, ".parameters");
  DestroyWindow(interp, ".overlay");
  ClearDialogFields(interp);
}

// Reads and parses the plan file; once the user lets the text go, the
// window shows the file as it stands, under its name. A file that does not
// parse is shown too, after the parser's notice, so that the user can mend
// it there: the model is then empty, and every dialog refuses until the
// text parses. Why a file cannot be read goes to *reason.
Opened OpenPlanFile(Tcl_Interp* interp, const std::string& name, std::string* reason) {
  std::string text;
  if (!ReadPlanFile(name, &text, reason)) return Opened::UNREADABLE;
  // Text that is not UTF-8 would not come back with its bytes when saved.
  if (int line = Utf8BadLine(text)) {
    error_report(ERR_NOTICE, "The plan file \"%s\" is not UTF-8 text: line %d.\n", name.c_str(), line);
    return Opened::ENCODING;
  }
  PlanPtr parsed;
  int result = ParseScratchFile(name.c_str(), &parsed);
  if (result == SCRATCH_UNREADABLE) {
    *reason = "it cannot be opened";
    return Opened::UNREADABLE;
  }
  if (result == SCRATCH_SYNTAX) parsed.reset(planalloc());
  if (!MayDiscard(interp)) return Opened::KEPT;
  ClearWindow(interp);
  Prep().model = std::move(parsed);
  DisplayPlan(interp, text);
  EvalTclCommand(interp, ".plan.text edit modified 0");
  Prep().planName = name;
  ShowPlanTitle(interp);
  return Opened::DONE;
}

int SetResult(Tcl_Interp* interp, const char* text) {
  Tcl_SetResult(interp, const_cast<char*>(text), TCL_STATIC);
  return TCL_ERROR;
}

// Saves under name and makes it the plan's name: TCL_OK, or TCL_ERROR with
// the name and title as they were.
int SaveUnder(Tcl_Interp* interp, const std::string& name) {
  if (SavePlanText(interp, name) < 0) return SetResult(interp, "The plan has not been saved");
  Prep().planName = name;
  ShowPlanTitle(interp);
  return TCL_OK;
}

}  // namespace

int NewPlanCmd(ClientData, Tcl_Interp* interp, int, const char**) {
  if (!MayDiscard(interp)) return TCL_OK;
  ClearWindow(interp);
  ClearPlan(Prep().model.get());
  DisplayPlan(interp, "");
  EvalTclCommand(interp, ".plan.text edit modified 0");
  Prep().planName.clear();
  ShowPlanTitle(interp);
  return TCL_OK;
}

int OpenPlanCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  std::string name;
  if (!GetName(interp, argc, argv, "Opening a Plan", &name)) return TCL_ERROR;
  if (name.empty()) return TCL_OK;
  std::string reason;
  switch (OpenPlanFile(interp, name, &reason)) {
    case Opened::DONE:
    case Opened::KEPT:
      return TCL_OK;
    case Opened::UNREADABLE:
      Tcl_SetObjResult(interp, Tcl_NewStringObj(PrepNameToTcl(Unreadable(name, reason)).c_str(), -1));
      return TCL_ERROR;
    case Opened::ENCODING:
      return SetResult(interp, "Error found in the plan file");
  }
  return TCL_OK;
}

void PrepOpenFirst(Tcl_Interp* interp, const char* plan) {
  // The name as the command line gave its bytes.
  const char* words[] = {"OpenPlan", plan};
  TraceArgs(2, words);
  std::string reason;
  switch (OpenPlanFile(interp, plan, &reason)) {
    case Opened::DONE:
    case Opened::KEPT:
      return;
    case Opened::UNREADABLE:
      error_report(ERR_FATAL | ERR_SYSTEM, "%s\n", Unreadable(plan, reason).c_str());
      break;
    case Opened::ENCODING:
      // The notice has said what is wrong with the file.
      error_report(ERR_FATAL | ERR_FILE, "Error found in the plan file\n");
  }
}

int SavePlanCmd(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (Prep().planName.empty()) return SaveAsPlanCmd(data, interp, argc, argv);
  TraceArgs(argc, argv);
  return SaveUnder(interp, Prep().planName);
}

int SaveAsPlanCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  std::string name;
  if (!GetName(interp, argc, argv, "Saving a Plan", &name)) return TCL_ERROR;
  // A cancelled prompt saves nothing.
  if (name.empty()) return TCL_OK;
  return SaveUnder(interp, name);
}

int GeneratorCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  // A text that does not parse is not saved under any name.
  if (!PrepReparse(interp, "The plan has not been saved.\n")) return SetResult(interp, "The plan has not been saved");
  std::string name = Prep().planName;
  if (name.empty() && os_exists(WORK_PLAN) != 0) name = WORK_PLAN;
  if (name.empty()) {
    // An unnamed plan never overwrites a "work.pln" that is there: the user
    // names it, and batch mode cannot ask.
    if (Prep().batch) return SetResult(interp, "\"work.pln\" exists: the plan needs a name");
    if (!GetName(interp, 1, argv, "Saving a Plan", &name)) return TCL_ERROR;
    if (name.empty()) return SetResult(interp, "The plan has no name: the Generator is not started");
  }
  if (SaveUnder(interp, name) != TCL_OK) return TCL_ERROR;
  if (GuiLaunch(interp, "Generator", "ovtgenerator", name.c_str()) != TCL_OK) return TCL_ERROR;
  PrepExit(interp);
}

int PreparatorExitCmd(ClientData, Tcl_Interp* interp, int, const char**) {
  if (!MayDiscard(interp)) return TCL_OK;
  PrepExit(interp);
}
