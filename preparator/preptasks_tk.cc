// The Tasks dialog: its widgets and commands. The fields are the Tcl globals
// var_0 ... var_4; reading and writing the tasks is taskdialog's.
#include <string>

#include "gui/tclglue.h"
#include "preparator/prepwindow_tk.h"
#include "preparator/taskdialog.h"

namespace {

// Every row and menu path below is built under this toplevel.
const char DIALOG[] = ".overlay";
const char TITLE[] = "Preparation of Tasks";

// Must agree with EntryPath and MakeOverlayEntry, which tie row N to var_N and to
// .overlay.N.entry.
std::string FieldVariable(int row) { return "var_" + std::to_string(row); }
std::string EntryPath(int row) { return ".overlay." + std::to_string(row) + ".entry"; }

TaskFields ReadFields(Tcl_Interp* interp) {
  TaskFields fields;
  // Reads every row, because all TASKFIELD_COUNT entries exist while the dialog is open.
  for (int row = 0; row < TASKFIELD_COUNT; ++row) fields[row] = PrepGetVar(interp, FieldVariable(row).c_str());
  return fields;
}

void MakeOverlayMenu(Tcl_Interp* interp) {
  EvalTclCommand(interp, "frame .overlay.menu -relief raised -bd 2");
  EvalTclCommand(interp, "button .overlay.menu.new -text Clear -command OverlayClear");
  EvalTclCommand(interp, "button .overlay.menu.apply -text Apply -command OverlayApply");
  EvalTclCommand(interp, "button .overlay.menu.close -text Close -command OverlayClose");
  EvalTclCommand(interp, "pack .overlay.menu.new .overlay.menu.apply -side left -padx 1m -pady 1m");
  EvalTclCommand(interp, "pack .overlay.menu.close -side right -padx 1m -pady 1m");
  EvalTclCommand(interp, "pack .overlay.menu -side top -fill x");
}

void MakeOverlayEntry(Tcl_Interp* interp, int row, const char* label) {
  std::string frame = ".overlay." + std::to_string(row);
  std::string entry = EntryPath(row);
  std::string variable = FieldVariable(row);
  EvalTclWords(interp, {"frame", frame});
  // The fixed label width of 25 lines up the entries of every row.
  EvalTclWords(interp, {"label", frame + ".label", "-text", label, "-anchor", "w", "-justify", "left", "-width", "25"});
  EvalTclWords(interp, {"entry", entry, "-relief", "sunken", "-bd", "2", "-textvariable", variable});
  EvalTclWords(interp, {"pack", frame + ".label", "-side", "left", "-padx", "1m", "-pady", "1m"});
  EvalTclWords(interp, {"pack", entry, "-side", "right", "-fill", "x", "-expand", "1", "-padx", "1m", "-pady", "1m"});
  EvalTclWords(interp, {"pack", frame, "-side", "top", "-fill", "x", "-expand", "1"});
  // Passes the row number and the entry's text at the moment the binding fires.
  std::string set = "SetParameter " + std::to_string(row) + " $" + variable;
  EvalTclWords(interp, {"bind", entry, "<Return>", set});
  EvalTclWords(interp, {"bind", entry, "<FocusOut>", "if {\"%d\" eq \"NotifyNonlinear\"} {" + set + "}"});
}

bool DialogOpen(Tcl_Interp* interp) { return WindowExists(interp, DIALOG); }

// Gives the focus to a window that exists.
void Focus(Tcl_Interp* interp, const std::string& path) {
  if (WindowExists(interp, path.c_str())) EvalTclWords(interp, {"focus", path});
}

}  // namespace

int OverlayCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  if (!PrepOpenDialog(interp, DIALOG, TITLE, "Tasks dialog not opened.\n")) return PrepRefused(interp, argv[0]);
  // 600 wide, and as high as its five rows ask, so that every field shows.
  EvalTclCommand(interp, "wm minsize .overlay 600 1");
  ShowTitleLabel(interp, DIALOG, TITLE);
  MakeOverlayMenu(interp);
  // The current variables are passed to ExtractOverlayFromScripts along with the model, and
  // whatever it leaves in fields is written back below.
  TaskFields fields = ReadFields(interp);
  ExtractOverlayFromScripts(Prep().model.get(), &fields);
  for (int row = 0; row < TASKFIELD_COUNT; ++row) {
    PrepSetVar(interp, FieldVariable(row).c_str(), fields[row]);
    MakeOverlayEntry(interp, row, TASKFIELD_LABELS[row]);
  }
  for (int row = 0; row < TASKFIELD_COUNT; ++row) {
    // The modulo makes Tab wrap around: the last row's next is row 0, and row 0's previous is the
    // last row.
    std::string next = EntryPath((row + 1) % TASKFIELD_COUNT);
    std::string previous = EntryPath((row + TASKFIELD_COUNT - 1) % TASKFIELD_COUNT);
    EvalTclWords(interp, {"bind", EntryPath(row), "<Tab>", "FocusChange " + next});
    EvalTclWords(interp, {"bind", EntryPath(row), "<Shift-Tab>", "FocusChange " + previous});
  }
  return TCL_OK;
}

int OverlayClearCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  if (!DialogOpen(interp)) return TCL_OK;
  // Only the variables are emptied; the model changes only through Apply.
  for (int row = 0; row < TASKFIELD_COUNT; ++row) PrepSetVar(interp, FieldVariable(row).c_str(), "");
  return TCL_OK;
}

int OverlayApplyCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  if (!DialogOpen(interp)) return TCL_OK;
  if (!PrepReparse(interp, "Apply operation not attempted.\n")) return PrepRefused(interp, argv[0]);
  PlanPtr changed;
  std::string text;
  // Any nonzero result refuses. Whether CommitChange then accepts, the fields keep their text.
  if (ApplyTasks(Prep().model.get(), ReadFields(interp), &changed, &text) != 0) return PrepRefused(interp, argv[0]);
  CommitChange(interp, std::move(changed), text);
  return TCL_OK;
}

int OverlayCloseCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  DestroyWindow(interp, DIALOG);
  return TCL_OK;
}

int FocusChangeCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  // A path naming no window is ignored by Focus.
  if (argc > 1) Focus(interp, argv[1]);
  return TCL_OK;
}

int FocusParametersCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  // The first task row.
  Focus(interp, EntryPath(0));
  return TCL_OK;
}

int FocusSaveCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  // The last task row.
  Focus(interp, EntryPath(TASKFIELD_COUNT - 1));
  return TCL_OK;
}
