// The Parameters dialog: its widgets and commands. The fields are the Tcl
// globals var_name ... var_compute; the parameter logic is paramdialog's.
#include <set>
#include <string>

#include "gui/tclglue.h"
#include "preparator/paramdialog.h"
#include "preparator/prepwindow_tk.h"

namespace {

// Every widget path in this file is built under this toplevel, and DialogOpen tests whether it
// exists.
const char DIALOG[] = ".parameters";
const char TITLE[] = "Preparation of Parameters";

// The fields and their variables.
struct FieldVar {
  // A pointer to a ParamFields member, paired with its Tcl global, so that ReadFields and
  // WriteFields can loop over one table instead of naming each field twice.
  std::string ParamFields::*field;
  const char* variable;
};
const FieldVar FIELD_VARS[] = {
    {&ParamFields::name, "var_name"},     {&ParamFields::label, "var_label"},
    {&ParamFields::type, "var_type"},     {&ParamFields::domain, "var_domain"},
    {&ParamFields::single, "var_single"}, {&ParamFields::from, "var_from"},
    {&ParamFields::to, "var_to"},         {&ParamFields::step, "var_step"},
    {&ParamFields::points, "var_points"}, {&ParamFields::value, "var_value"},
    {&ParamFields::defaults, "var_default"}, {&ParamFields::compute, "var_compute"},
};
// The variables a domain owns. SetDomainCmd empties all of them so that a newly chosen domain
// starts blank; var_type and var_domain are not among them.
const char* const DOMAIN_VARS[] = {"var_single", "var_from", "var_to", "var_step",
                                   "var_value", "var_default", "var_points", "var_compute"};

// The domain radio buttons in their order: code, widget name, text.
const struct {
  // The value the radio button stores in var_domain and passes to SetDomain; the button order here
  // is the order left to right.
  int code;
  const char* name;
  const char* text;
} DOMAINS[] = {
    {PDOM_SINGLE, "single", "single"},         {PDOM_RANGE, "range", "range"},
    {PDOM_SELECTANY, "selectmany", "select anyof"}, {PDOM_SELECTONE, "selectone", "select oneof"},
    {PDOM_RANDOM, "random", "random"},         {PDOM_COMPUTE, "compute", "compute"},
};

// The variables of the entries the dialog shows.
std::set<std::string> ShownEntries(Tcl_Interp* interp) {
  // Walks the widget tree breadth-first from the dialog and collects the -textvariable of every
  // Entry-class widget, returning them as a Tcl list.
  EvalTclCommand(interp,
                 "apply {{top} {set shown {}; set windows [list $top]; while {[llength $windows]} {"
                 "set windows [lassign $windows w]; lappend windows {*}[winfo children $w]; "
                 "if {[winfo class $w] eq {Entry}} {lappend shown [$w cget -textvariable]}}; return $shown}} "
                 ".parameters");
  int count = 0;
  const char** words = nullptr;
  std::set<std::string> shown;
  // If the result is not a well-formed list, the set stays empty, and ReadFields then takes only
  // var_type and possibly var_domain.
  if (Tcl_SplitList(interp, Tcl_GetStringResult(interp), &count, &words) == TCL_OK) {
    shown.insert(words, words + count);
    // Tcl_SplitList allocates the word array as one block, which Tcl_Free releases.
    Tcl_Free(reinterpret_cast<char*>(words));
  }
  // Resets the result so the list does not remain as the calling command's result.
  Tcl_ResetResult(interp);
  return shown;
}

// The fields as the dialog shows them: a domain only while its radio buttons
// are there, and a field only while its entry is, so that Apply never takes
// the text of a field the user cannot see.
ParamFields ReadFields(Tcl_Interp* interp) {
  std::set<std::string> shown = ShownEntries(interp);
  // True only while a type is chosen, because MakeDomainFrame builds this frame only then.
  bool domains = WindowExists(interp, ".parameters.domain.type");
  ParamFields fields;
  for (const FieldVar& var : FIELD_VARS) {
    std::string variable = var.variable;
    // Example: with a range by step, var_points has no entry, so fields.points stays empty even if
    // the variable still holds points that Find brought in earlier.
    bool visible = variable == "var_type" || (variable == "var_domain" ? domains : shown.count(variable) > 0);
    if (visible) fields.*var.field = PrepGetVar(interp, var.variable);
  }
  return fields;
}

void WriteFields(Tcl_Interp* interp, const ParamFields& fields) {
  // Writes all twelve variables, hidden fields included, so a field that Find leaves empty also
  // empties its variable.
  for (const FieldVar& var : FIELD_VARS) PrepSetVar(interp, var.variable, fields.*var.field);
}

// The type or domain code a variable holds: false for none.
bool Code(Tcl_Interp* interp, const char* variable, int* code) { return GetIntVar(interp, variable, code) == 0; }

bool DialogOpen(Tcl_Interp* interp) { return WindowExists(interp, DIALOG); }

// The dialog's minimum size follows the fields it shows now.
void FitDialog(Tcl_Interp* interp) {
  if (DialogOpen(interp)) EvalTclWords(interp, {"::tessary::FitMinSize", DIALOG});
}

// An entry on a field variable: Return, and leaving for another window,
// hand its text to SetParameter.
void Entry(Tcl_Interp* interp, const std::string& path, const char* variable) {
  // $variable is substituted when the binding fires, so the entry's text at that moment is passed;
  // SetParameterCmd, further down, ignores its arguments.
  std::string set = std::string("SetParameter 0 $") + variable;
  EvalTclWords(interp, {"entry", path, "-relief", "sunken", "-bd", "2", "-textvariable", variable});
  EvalTclWords(interp, {"bind", path, "<Return>", set});
  // Tk substitutes the FocusOut detail for %d. Only NotifyNonlinear, where focus moves to a window
  // that is neither an ancestor nor a descendant, runs the command.
  EvalTclWords(interp, {"bind", path, "<FocusOut>", "if {\"%d\" eq \"NotifyNonlinear\"} {" + set + "}"});
}

void Label(Tcl_Interp* interp, const std::string& path, const char* text, int width) {
  EvalTclWords(interp, {"label", path, "-text", text, "-width", std::to_string(width), "-anchor", "w", "-justify",
                        "left"});
}

void MakeParameterMenu(Tcl_Interp* interp) {
  EvalTclCommand(interp, "frame .parameters.menu -relief raised -bd 2");
  const char* buttons[][3] = {{"new", "Clear", "ParameterClear"},
                              {"edit", "Find", "ParameterFind"},
                              {"delete", "Delete", "ParameterDelete"},
                              {"save", "Apply", "ParameterApply"},
                              {"close", "Close", "ParameterClose"}};
  for (const auto& button : buttons) {
    std::string path = std::string(".parameters.menu.") + button[0];
    EvalTclWords(interp, {"button", path, "-text", button[1], "-command", button[2]});
    // Only Close goes to the right; the others line up from the left in the listed order.
    EvalTclWords(interp, {"pack", path, "-side", path.ends_with(".close") ? "right" : "left", "-padx", "1m", "-pady",
                          "1m"});
  }
  EvalTclCommand(interp, "pack .parameters.menu -side top -fill x");
}

// One field frame: a label and its entry on the variable, the entry filling
// x; the frame packed with side.
void SingleField(Tcl_Interp* interp, const std::string& frame, const char* text, int width, const char* variable) {
  EvalTclWords(interp, {"frame", frame});
  Label(interp, frame + ".header", text, width);
  Entry(interp, frame + ".entry", variable);
  EvalTclWords(interp, {"pack", frame + ".header", "-side", "left", "-padx", "1m", "-pady", "1m"});
  EvalTclWords(interp, {"pack", frame + ".entry", "-side", "left", "-fill", "x", "-expand", "1", "-padx", "1m", "-pady",
                        "1m"});
}

// The three entries of a range (from, to, step or points) or random (from,
// to, points), their labels wide enough for "Points:".
void BoundsFields(Tcl_Interp* interp, const std::string& frame, const char* last, const char* lastText,
                  const char* lastVar) {
  // Seven characters is the length of "Points:", the longest of the three labels.
  const int width = 7;
  EvalTclWords(interp, {"frame", frame});
  const char* parts[][3] = {{"from", "From:", "var_from"}, {"to", "To:", "var_to"}, {last, lastText, lastVar}};
  for (const auto& part : parts) {
    Label(interp, frame + "." + part[0] + "header", part[1], width);
    Entry(interp, frame + "." + part[0] + "entry", part[2]);
  }
  for (const auto& part : parts) {
    // This compares pointers. It matches because the third row holds last itself, not a copy of
    // its text.
    bool right = part[0] == last;
    std::string path = frame + "." + part[0];
    EvalTclWords(interp, {"pack", path + "header", "-side", "left", "-padx", "1m", "-pady", "1m"});
    // Only the last entry packs from the right, so the three entries share the row's width.
    EvalTclWords(interp, {"pack", path + "entry", "-side", right ? "right" : "left", "-fill", "x", "-expand", "1",
                          "-padx", "1m", "-pady", "1m"});
  }
}

// Packs a domain's frame at side, filling x.
void PackFilling(Tcl_Interp* interp, const std::string& path, const char* side) {
  EvalTclWords(interp, {"pack", path, "-side", side, "-fill", "x", "-expand", "1"});
}

void MakeDefaultFrame(Tcl_Interp* interp) {
  const std::string base = ".parameters.domain.default";
  // The frame is destroyed and rebuilt so that a new domain replaces the old domain's fields
  // rather than adding to them.
  DestroyWindow(interp, base.c_str());
  EvalTclWords(interp, {"frame", base});
  int domain;
  // Without a domain code, the new frame stays empty and unpacked.
  if (!Code(interp, "var_domain", &domain)) return;
  switch (domain) {
    case PDOM_SINGLE:
      SingleField(interp, base + ".single", "Single value:", 12, "var_single");
      PackFilling(interp, base + ".single", "left");
      break;
    case PDOM_RANGE:
      // A range that Find brought with points shows them where a range by
      // step shows its step.
      if (PrepGetVar(interp, "var_points").empty()) {
        BoundsFields(interp, base + ".range", "step", "Step:", "var_step");
      } else {
        BoundsFields(interp, base + ".range", "points", "Points:", "var_points");
      }
      PackFilling(interp, base + ".range", "left");
      break;
    case PDOM_RANDOM:
      BoundsFields(interp, base + ".random", "points", "Points:", "var_points");
      PackFilling(interp, base + ".random", "left");
      break;
    case PDOM_SELECTANY:
    case PDOM_SELECTONE:
      EvalTclWords(interp, {"frame", base + ".select"});
      // Width 8 fits "Default:", so both labels line up their entries.
      SingleField(interp, base + ".select.value", "Values:", 8, "var_value");
      SingleField(interp, base + ".select.default", "Default:", 8, "var_default");
      EvalTclWords(interp, {"pack", base + ".select.value", base + ".select.default", "-side", "top", "-fill", "x",
                            "-expand", "1"});
      PackFilling(interp, base + ".select", "top");
      break;
    case PDOM_COMPUTE:
      SingleField(interp, base + ".compute", "Expression:", 12, "var_compute");
      PackFilling(interp, base + ".compute", "left");
      break;
  }
  // Packed below the domain's radio buttons, which were packed first into the same parent.
  PackFilling(interp, base, "top");
}

void MakeDomainFrame(Tcl_Interp* interp) {
  // Destroying the domain frame also removes the field frame inside it.
  DestroyWindow(interp, ".parameters.domain");
  EvalTclCommand(interp, "frame .parameters.domain");
  int type;
  // Without a type, the frame stays empty and unpacked, and ReadFields then treats var_domain as
  // hidden.
  if (!Code(interp, "var_type", &type)) return;
  EvalTclCommand(interp, "frame .parameters.domain.type");
  Label(interp, ".parameters.domain.type.name", "Domain:", 8);
  EvalTclCommand(interp, "pack .parameters.domain.type.name -side left -padx 1m -pady 1m");
  for (const auto& domain : DOMAINS) {
    // A domain gets a button only when DomainOffered allows it for the chosen type.
    if (!DomainOffered(type, domain.code)) continue;
    std::string path = std::string(".parameters.domain.type.") + domain.name;
    std::string code = std::to_string(domain.code);
    // The command runs however the button is chosen: mouse or keyboard.
    EvalTclWords(interp, {"radiobutton", path, "-text", domain.text, "-variable", "var_domain", "-value", code,
                          "-relief", "raised", "-command", "SetDomain " + code});
    EvalTclWords(interp, {"pack", path, "-side", "left", "-padx", "1m", "-pady", "1m"});
  }
  EvalTclCommand(interp, "pack .parameters.domain.type -side top -fill x -expand 1");
  EvalTclCommand(interp, "pack .parameters.domain -side top -fill x -expand 1");
  int domain;
  // A domain code of 0 counts as none, so no field frame is built.
  if (Code(interp, "var_domain", &domain) && domain != 0) MakeDefaultFrame(interp);
}

void MakeNameTypeFrames(Tcl_Interp* interp) {
  EvalTclCommand(interp, "frame .parameters.name");
  Label(interp, ".parameters.name.nametext", "Name:", 8);
  Entry(interp, ".parameters.name.entry", "var_name");
  Label(interp, ".parameters.name.label", "Label:", 8);
  Entry(interp, ".parameters.name.user", "var_label");
  EvalTclCommand(interp, "pack .parameters.name.nametext -side left -padx 1m -pady 1m");
  EvalTclCommand(interp, "pack .parameters.name.entry -side left -fill x -expand 1 -padx 1m -pady 1m");
  EvalTclCommand(interp, "pack .parameters.name.label -side left -padx 1m -pady 1m");
  EvalTclCommand(interp, "pack .parameters.name.user -side left -fill x -expand 1 -padx 1m -pady 1m");
  EvalTclCommand(interp, "pack .parameters.name -side top -fill x -expand 1");

  EvalTclCommand(interp, "frame .parameters.type");
  Label(interp, ".parameters.type.name", "Type:", 8);
  EvalTclCommand(interp, "pack .parameters.type.name -side left -padx 1m -pady 1m");
  // The second value of each pair is the code stored in var_type and passed to SetType.
  const char* types[][2] = {{"integer", "1"}, {"float", "2"}, {"text", "4"}};
  for (const auto& type : types) {
    std::string path = std::string(".parameters.type.") + type[0];
    EvalTclWords(interp, {"radiobutton", path, "-text", type[0], "-variable", "var_type", "-value", type[1], "-relief",
                          "raised", "-command", std::string("SetType ") + type[1]});
    EvalTclWords(interp, {"pack", path, "-side", "left", "-padx", "1m", "-pady", "1m"});
  }
  EvalTclCommand(interp, "pack .parameters.type -side top -fill x -expand 1");
  int type;
  // A type code of 0 counts as none, so no domain frame is built.
  if (Code(interp, "var_type", &type) && type != 0) MakeDomainFrame(interp);
}

void RebuildFrames(Tcl_Interp* interp) {
  // Find and Delete change var_type and var_domain. Removing these three frames lets the rebuild
  // follow the new values, while the menu stays in place.
  for (const char* frame : {".parameters.name", ".parameters.type", ".parameters.domain"}) {
    DestroyWindow(interp, frame);
  }
  MakeNameTypeFrames(interp);
}

// Clear: no domain frame, no name, label or type. The domain's fields keep
// their text until a type or domain is chosen again.
void ClearParameter(Tcl_Interp* interp) {
  // The type frame stays, and its radio buttons show no choice once var_type is empty.
  DestroyWindow(interp, ".parameters.domain");
  for (const char* variable : {"var_name", "var_label", "var_type"}) PrepSetVar(interp, variable, "");
}

}  // namespace

int ParametersCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  // PrepRefused reports the refusal under the command's own name.
  if (!PrepOpenDialog(interp, DIALOG, TITLE, "Parameters dialog not opened.\n")) return PrepRefused(interp, argv[0]);
  ShowTitleLabel(interp, DIALOG, TITLE);
  // The menu is packed first so that it sits above the field frames.
  MakeParameterMenu(interp);
  MakeNameTypeFrames(interp);
  // Called last, so the minimum size reflects every frame built above.
  FitDialog(interp);
  return TCL_OK;
}

int ParameterClearCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  if (DialogOpen(interp)) ClearParameter(interp);
  FitDialog(interp);
  return TCL_OK;
}

int ParameterFindCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  if (!DialogOpen(interp)) return TCL_OK;
  // Reparsing first makes Find search the model as the text now stands; a text that does not parse
  // refuses the search.
  if (!PrepReparse(interp, "Find operation not attempted.\n")) return PrepRefused(interp, argv[0]);
  ParamFields fields = ReadFields(interp);
  if (FindParameter(Prep().model.get(), &fields) < 0) return PrepRefused(interp, argv[0]);
  // The found parameter replaces every field variable, and the rebuild then shows the frames for
  // its type and domain.
  WriteFields(interp, fields);
  RebuildFrames(interp);
  FitDialog(interp);
  return TCL_OK;
}

int ParameterDeleteCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  if (!DialogOpen(interp)) return TCL_OK;
  if (!PrepReparse(interp, "Delete operation not attempted.\n")) return PrepRefused(interp, argv[0]);
  PlanPtr changed;
  std::string text;
  // DeleteParameter works on the fields shown and returns a changed model and text. The current
  // model is replaced only when CommitChange accepts them.
  if (DeleteParameter(Prep().model.get(), ReadFields(interp), &changed, &text) < 0) {
    return PrepRefused(interp, argv[0]);
  }
  // When the change is not committed, the fields keep what the user typed.
  if (!CommitChange(interp, std::move(changed), text)) return TCL_OK;
  for (const char* variable : {"var_name", "var_label", "var_type"}) PrepSetVar(interp, variable, "");
  RebuildFrames(interp);
  FitDialog(interp);
  return TCL_OK;
}

int ParameterApplyCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  if (!DialogOpen(interp)) return TCL_OK;
  if (!PrepReparse(interp, "Apply operation not attempted.\n")) return PrepRefused(interp, argv[0]);
  PlanPtr changed;
  std::string text;
  if (ApplyParameter(Prep().model.get(), ReadFields(interp), &changed, &text) < 0) {
    return PrepRefused(interp, argv[0]);
  }
  // The fields are cleared only after a committed change, so a refused Apply leaves the input to
  // be corrected.
  if (CommitChange(interp, std::move(changed), text)) ClearParameter(interp);
  FitDialog(interp);
  return TCL_OK;
}

int ParameterCloseCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  // The field variables are Tcl globals and survive closing. Reopening therefore rebuilds the type
  // and domain frames from the values left in them.
  DestroyWindow(interp, DIALOG);
  return TCL_OK;
}

int SetParameterCmd(ClientData, Tcl_Interp*, int, const char**) { return TCL_OK; }

int SetTypeCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  if (argc != 2 || !DialogOpen(interp)) return TCL_OK;
  // The domain is emptied first, so MakeDomainFrame offers the new type's domains without a field
  // frame.
  PrepSetVar(interp, "var_domain", "");
  // Set here as well as by the radio button, so the command also works when called from a script.
  Tcl_SetVar(interp, "var_type", argv[1], TCL_GLOBAL_ONLY);
  MakeDomainFrame(interp);
  FitDialog(interp);
  return TCL_OK;
}

int SetDomainCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  if (argc != 2 || !DialogOpen(interp)) return TCL_OK;
  for (const char* variable : DOMAIN_VARS) PrepSetVar(interp, variable, "");
  Tcl_SetVar(interp, "var_domain", argv[1], TCL_GLOBAL_ONLY);
  // Without the domain's radio buttons there is no field frame to fill.
  if (WindowExists(interp, ".parameters.domain")) MakeDefaultFrame(interp);
  FitDialog(interp);
  return TCL_OK;
}
