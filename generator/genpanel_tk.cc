#include "generator/genpanel_tk.h"

#include <algorithm>
#include <cstring>

#include "common/error.h"
#include "common/list.h"
#include "common/mem.h"
#include "generator/numtext.h"
#include "generator/typedvalues.h"
#include "generator/values.h"
#include "generator/valuetext.h"
#include "gui/tclglue.h"

namespace {

// Buttons in one row of a selection.
constexpr int BUTTONS_PER_ROW = 5;

std::string FramePath(const Parameter* parameter) { return std::string(".par.p_") + parameter->name; }

std::string GetWidgetName(const Parameter* parameter, const std::string& suffix) {
  return FramePath(parameter) + "." + suffix;
}

std::string VariableOf(const std::string& key) { return "var_" + key; }

std::string CheckKey(const Parameter* parameter, int index) {
  return std::string(parameter->name) + "(" + std::to_string(index) + ")";
}

// Generated commands go to Tcl as words (EvalTclWords), and texts from the
// plan as words or through variables.

// Runs the pending idle callbacks ("update idletasks"), so that the packer
// has computed the requested sizes of what was just built. Only those: an
// event handled here (a request sent to the application, a key or a click,
// a timer) would run a command against a panel that is half built.
void FlushIdleCallbacks() {
  while (Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
  }
}

void SetGlobal(Tcl_Interp* interp, const std::string& name, const std::string& value) {
  Tcl_SetVar(interp, name.c_str(), value.c_str(), TCL_GLOBAL_ONLY);
}

void ShowParameterValue(Tcl_Interp* interp, Parameter* parameter) {
  SetGlobal(interp, std::string("label_") + parameter->name, ParameterValueText(parameter));
}

void ShowJobCount(Plan* plan, Tcl_Interp* interp) { SetGlobal(interp, "_var_appvars", JobCountText(plan)); }

Tk_Window WindowOf(const ParameterView* view, const std::string& path) {
  Tk_Window window = Tk_NameToWindow(view->interp, path.c_str(), view->mainWindow);
  if (!window) Tcl_ResetResult(view->interp);
  return window;
}

// The padding around a packed frame (1m), in pixels.
int Padding(const ParameterView* view) {
  int pixels = 0;
  if (Tk_GetPixels(view->interp, view->mainWindow, "1m", &pixels) != TCL_OK) Tcl_ResetResult(view->interp);
  return pixels;
}

// Measures the widest and the tallest parameter frame once they are built.
void MeasureFrames(ParameterView* view) {
  int pad = 2 * Padding(view);
  for (const Parameter* parameter : view->displayed) {
    if (Tk_Window frame = WindowOf(view, FramePath(parameter))) {
      view->frameWidth = std::max(view->frameWidth, Tk_ReqWidth(frame) + pad);
      view->frameHeight = std::max(view->frameHeight, Tk_ReqHeight(frame) + pad);
    }
  }
}

// The main window's minimum size: the menu bar and the status line whole,
// and below them, beside the scrollbar, room for the widest and the tallest
// parameter frame, so that a page always shows a parameter whole.
void FitWindowMinimum(ParameterView* view) {
  Tk_Window bar = WindowOf(view, ".mbar");
  Tk_Window status = WindowOf(view, ".appvars");
  Tk_Window scroll = WindowOf(view, ".scroll");
  if (!bar || !status || !scroll) return;
  int width = std::max({Tk_ReqWidth(bar), Tk_ReqWidth(status), view->frameWidth + Tk_ReqWidth(scroll)});
  int height = Tk_ReqHeight(bar) + Tk_ReqHeight(status) + std::max(view->frameHeight, Tk_ReqHeight(scroll));
  SetWindowMinSize(view->interp, ".", width, height);
}

// --- building one parameter's frame -----------------------------------------

// Packs a part of a frame at side, filling x, with the panel's padding.
void PackFilling(Tcl_Interp* interp, const std::string& path, const char* side) {
  EvalTclWords(interp, {"pack", path, "-side", side, "-fill", "x", "-expand", "1", "-padx", "1m", "-pady", "1m"});
}

const char* TypeWord(int type) {
  switch (type) {
    case PAR_INTEGER:
      return "(integer)";
    case PAR_FLOAT:
      return "(float)";
    case PAR_LOGICAL:
      return "(logical)";
    case PAR_TEXT:
      return "(text)";
  }
  return "";
}

void CreateLabelRow(ParameterView* view, Parameter* parameter) {
  Tcl_Interp* interp = view->interp;
  std::string path = FramePath(parameter);
  std::string caption = std::string(parameter->label ? parameter->label : parameter->name) + " " +
                        TypeWord(parameter->type) + ":";
  EvalTclWords(interp, {"frame", path + ".label"});
  EvalTclWords(interp, {"label", path + ".label.label", "-text", caption});
  EvalTclWords(interp, {"label", path + ".label.text", "-textvariable", std::string("label_") + parameter->name});
  ShowParameterValue(interp, parameter);
  EvalTclWords(interp, {"label", path + ".label.fill", "-text", ""});
  EvalTclWords(interp, {"pack", path + ".label.label", path + ".label.text", "-side", "left", "-padx", "1m", "-pady",
                        "1m"});
  PackFilling(interp, path + ".label.fill", "left");
  PackFilling(interp, path + ".label", "top");
}

// An entry row: row is "value", "from", "to", "step" or "points"; the
// caption is also the attribute the setter gets. The entry shows initial,
// the text of what the plan holds: it is not stored again, so opening a
// plan never rounds a value to the digits its text shows.
void CreateEntryField(ParameterView* view, Parameter* parameter, const std::string& row, const std::string& key,
                      const std::string& caption, const std::string& initial, const char* width) {
  Tcl_Interp* interp = view->interp;
  std::string path = GetWidgetName(parameter, row);
  std::string variable = VariableOf(key);
  EvalTclWords(interp, {"label", path + ".label", "-justify", "left", "-text", caption, "-width", width});
  EvalTclWords(interp, {"entry", path + ".entry", "-relief", "sunken", "-bd", "2", "-textvariable", variable, "-width",
                        "5"});
  EvalTclWords(interp, {"pack", path + ".label", "-side", "left", "-padx", "1m", "-pady", "1m"});
  PackFilling(interp, path + ".entry", "right");
  if (!initial.empty()) SetGlobal(interp, variable, initial);
  view->entries[key] = {path + ".entry", initial};
  std::string set = " SetParameter " + key + " $" + variable + " ";
  EvalTclWords(interp, {"bind", path + ".entry", "<Return>", set});
  // Leaving the entry for another widget stores its text too.
  EvalTclWords(interp, {"bind", path + ".entry", "<FocusOut>", " if {\"%d\" == \"NotifyNonlinear\"}\t{" + set + "} "});
}

void CreateValueWidgets(ParameterView* view, Parameter* parameter) {
  CreateLabelRow(view, parameter);
  std::string path = FramePath(parameter);
  EvalTclWords(view->interp, {"frame", path + ".value"});
  const char* first = FirstValue(parameter);
  CreateEntryField(view, parameter, "value", parameter->name, "", first ? first : "", "0");
  PackFilling(view->interp, path + ".value", "top");
}

// The text of a bound or step as the plan holds it, empty when not given.
std::string BoundText(const Parameter* parameter, int flag, int intValue, double floatValue) {
  if (!(parameter->domainFlags & flag)) return "";
  char text[NUMTEXT_SIZE];
  if (parameter->type == PAR_FLOAT) numtext_float(text, floatValue);
  else numtext_int(text, intValue);
  return text;
}

std::string PointsText(const Parameter* parameter) {
  if (!(parameter->domainFlags & HAS_POINTS)) return "";
  return std::to_string(parameter->pointCount);
}

void CreateBoundRow(ParameterView* view, Parameter* parameter, const std::string& attribute,
                    const std::string& initial) {
  std::string path = GetWidgetName(parameter, attribute);
  EvalTclWords(view->interp, {"frame", path});
  CreateEntryField(view, parameter, attribute, std::string(parameter->name) + "(" + attribute + ")", attribute,
                   initial, "5");
  PackFilling(view->interp, path, "left");
}

// A range: from, to, and points when the plan gave points, else step. A
// random domain: from, to and points.
void CreateBoundWidgets(ParameterView* view, Parameter* parameter) {
  CreateLabelRow(view, parameter);
  const IntegerData& i = parameter->integer;
  const FloatData& f = parameter->floating;
  CreateBoundRow(view, parameter, "from", BoundText(parameter, HAS_FROM, i.fromValue, f.fromValue));
  CreateBoundRow(view, parameter, "to", BoundText(parameter, HAS_TO, i.toValue, f.toValue));
  if (parameter->domain == DOM_RANDOM || (parameter->domainFlags & HAS_POINTS)) {
    CreateBoundRow(view, parameter, "points", PointsText(parameter));
  } else {
    CreateBoundRow(view, parameter, "step", BoundText(parameter, HAS_STEP, i.stepValue, f.stepValue));
  }
}

std::string ButtonText(const Parameter* parameter, const void* cell) {
  char text[NUMTEXT_SIZE];
  switch (parameter->type) {
    case PAR_INTEGER:
      numtext_int(text, *static_cast<const int*>(cell));
      return text;
    case PAR_FLOAT:
      numtext_float(text, *static_cast<const double*>(cell));
      return text;
    case PAR_LOGICAL:
      return logicalname(*static_cast<const int*>(cell));
    default:
      break;
  }
  return static_cast<const char*>(cell);
}

std::string ButtonPath(const Parameter* parameter, int index) {
  return GetWidgetName(parameter, "frame" + std::to_string(index / BUTTONS_PER_ROW + 1) + ".button" +
                                      std::to_string(index));
}

// Radio buttons for "oneof", check buttons for "anyof", five to a row. A
// button stores its new state through its command, which runs after every
// change of it (a click, a key, an invoke).
void CreateSelectWidgets(ParameterView* view, Parameter* parameter) {
  Tcl_Interp* interp = view->interp;
  CreateLabelRow(view, parameter);
  std::string path = FramePath(parameter);
  bool oneof = parameter->selectMode == SEL_ONEOF;
  std::string radioVariable = VariableOf(parameter->name);
  auto packRow = [&](int index) {
    PackFilling(interp, path + ".frame" + std::to_string(index / BUTTONS_PER_ROW + 1), "top");
  };
  int index = 0;
  for (ListNode* node = list_firstnode(parameter->selectValues); node;
       node = list_nextnode(parameter->selectValues, node), ++index) {
    if (index % BUTTONS_PER_ROW == 0) {
      if (index > 0) packRow(index - 1);
      EvalTclWords(interp, {"frame", path + ".frame" + std::to_string(index / BUTTONS_PER_ROW + 1)});
    }
    const void* cell = list_nodedata(node);
    std::string button = ButtonPath(parameter, index);
    std::string number = std::to_string(index);
    bool selected = parameter->selectDefaults && list_find(parameter->selectDefaults, cell);
    if (oneof) {
      EvalTclWords(interp, {"radiobutton", button, "-text", ButtonText(parameter, cell), "-relief", "raised",
                            "-variable", radioVariable, "-value", number, "-width", "8", "-anchor", "w",
                            "-command", "SetParameter " + std::string(parameter->name) + " $" + radioVariable});
      if (selected) SetGlobal(interp, radioVariable, number);
    } else {
      std::string key = CheckKey(parameter, index);
      EvalTclWords(interp, {"checkbutton", button, "-text", ButtonText(parameter, cell), "-relief", "raised",
                            "-variable", VariableOf(key), "-width", "8", "-anchor", "w", "-command",
                            "SetParameter " + key + " $" + VariableOf(key)});
      SetGlobal(interp, VariableOf(key), selected ? "1" : "0");
    }
    EvalTclWords(interp, {"pack", button, "-side", "left", "-fill", "x", "-expand", "1"});
  }
  if (index == 0) return;
  for (int filler = index; filler % BUTTONS_PER_ROW != 0; ++filler) {
    std::string label = ButtonPath(parameter, filler);
    EvalTclWords(interp, {"label", label, "-text", "      ", "-relief", "flat", "-width", "8"});
    EvalTclWords(interp, {"pack", label, "-side", "left", "-fill", "x", "-expand", "1"});
  }
  packRow(index - 1);
}

// Builds the frame and gives its requested height.
int CreateParameterFrame(ParameterView* view, Parameter* parameter) {
  std::string path = FramePath(parameter);
  EvalTclWords(view->interp, {"frame", path, "-relief", "ridge", "-borderwidth", "3"});
  switch (parameter->domain) {
    case DOM_NONE:
    case DOM_CONSTANT:
      CreateValueWidgets(view, parameter);
      break;
    case DOM_RANGE:
    case DOM_RANDOM:
      CreateBoundWidgets(view, parameter);
      break;
    case DOM_SELECT:
      CreateSelectWidgets(view, parameter);
      break;
    default:
      error_report(ERR_NOTICE | ERR_GENERAL, "Unknown domain %d for parameter \"%s\"\n", parameter->domain,
                   parameter->name);
  }
  ShowParameterValue(view->interp, parameter);
  FlushIdleCallbacks();
  Tk_Window window = WindowOf(view, path);
  return window ? Tk_ReqHeight(window) : 0;
}

// --- the focus ring ---------------------------------------------------------

void SetWidgetText(char*& field, const std::string& text) {
  if (field) mem_free(MEM_TAG, field);
  field = text.empty() ? nullptr : copytext(text.c_str());
}

// Tab from a moves to b, Shift-Tab from b back to a. Tk's own traversal on
// "all" runs afterwards; when it lands on the scrollbar, the scrollbar gives
// the focus back to the widget FocusChange chose.
void BindTabPair(Tcl_Interp* interp, const std::string& a, const std::string& b) {
  EvalTclWords(interp, {"bind", a, "<<NextWindow>>", " FocusChange Tab " + a + " " + b + " "});
  EvalTclWords(interp, {"bind", b, "<<PrevWindow>>", " FocusChange Shift-Tab " + b + " " + a + " "});
}

void LinkParameters(Tcl_Interp* interp, const Parameter* p, const Parameter* q) {
  BindTabPair(interp, p->lastWidget, q->firstWidget);
}

// The focusable widgets of the displayed parameter at index, in Tab order:
// their first and last, the Tab pairs between them, and their owner. A
// selection without listed values has none and stays out of the ring.
void SetWidgets(ParameterView* view, int index) {
  Parameter* parameter = view->displayed[index];
  std::vector<std::string> widgets;
  switch (parameter->domain) {
    case DOM_NONE:
    case DOM_CONSTANT:
      widgets = {GetWidgetName(parameter, "value.entry")};
      break;
    case DOM_RANGE:
      widgets = {GetWidgetName(parameter, "from.entry"), GetWidgetName(parameter, "to.entry"),
                 GetWidgetName(parameter, parameter->domainFlags & HAS_POINTS ? "points.entry" : "step.entry")};
      break;
    case DOM_RANDOM:
      widgets = {GetWidgetName(parameter, "from.entry"), GetWidgetName(parameter, "to.entry"),
                 GetWidgetName(parameter, "points.entry")};
      break;
    case DOM_SELECT:
      for (int i = 0; i < list_count(parameter->selectValues); ++i) widgets.push_back(ButtonPath(parameter, i));
      break;
    default:
      error_report(ERR_FATAL | ERR_GENERAL, "Unknown domain %d for parameter \"%s\" in SetWidgets.\n",
                   parameter->domain, parameter->name);
  }
  SetWidgetText(parameter->firstWidget, widgets.empty() ? "" : widgets.front());
  SetWidgetText(parameter->lastWidget, widgets.empty() ? "" : widgets.back());
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    view->widgetOwner[widgets[i]] = index;
    if (i > 0) BindTabPair(view->interp, widgets[i - 1], widgets[i]);
  }
}

// --- paging -------------------------------------------------------------------

void SetParameterScrollbar(ParameterView* view) {
  if (view->page.panelHeight <= 0) return;
  char top[NUMTEXT_SIZE];
  char bottom[NUMTEXT_SIZE];
  numtext_float(top, PageTopFraction(view->page));
  numtext_float(bottom, PageBottomFraction(view->page));
  EvalTclWords(view->interp, {".scroll", "set", top, bottom});
}

void ShowParameterPage(ParameterView* view) {
  int end = PageLayOut(&view->page);
  for (int i = view->page.pageFirst; i < end; ++i) {
    EvalTclWords(view->interp,
                 {"pack", FramePath(view->displayed[i]), "-side", "top", "-fill", "x", "-padx", "1m", "-pady", "1m"});
  }
  SetParameterScrollbar(view);
}

void HideParameterPage(ParameterView* view) {
  for (int i = view->page.pageFirst; i < PagePackedEnd(view->page); ++i) {
    EvalTclWords(view->interp, {"pack", "forget", FramePath(view->displayed[i])});
  }
}

void MovePage(ParameterView* view, int first) {
  HideParameterPage(view);
  view->page.pageFirst = first;
  ShowParameterPage(view);
}

void FocusOn(ParameterView* view, const std::string& path) {
  if (!path.empty() && WindowOf(view, path)) EvalTclWords(view->interp, {"focus", path});
}

// Once the panel is built: when the focus is nowhere, or on a widget that
// is not shown, it goes to the first widget of the page. Scrolling and
// resizing never move the focus: what the user types goes to the widget
// they chose, shown or not.
void CheckFocus(ClientData data) {
  auto* view = static_cast<ParameterView*>(data);
  if (Tcl_Eval(view->interp, "focus") != TCL_OK) return;
  std::string focus = Tcl_GetStringResult(view->interp);
  Tcl_ResetResult(view->interp);
  if (!focus.empty()) {
    Tk_Window window = WindowOf(view, focus);
    if (window && Tk_IsMapped(window)) return;
  }
  int first = view->page.pageFirst;
  if (first < static_cast<int>(view->displayed.size()) && view->displayed[first]->firstWidget) {
    FocusOn(view, view->displayed[first]->firstWidget);
  }
}

void ScheduleFocusCheck(ParameterView* view) { Tcl_DoWhenIdle(CheckFocus, view); }

// The last displayed parameter in the focus ring.
const Parameter* LastInRing(const ParameterView* view) {
  for (auto p = view->displayed.rbegin(); p != view->displayed.rend(); ++p) {
    if ((*p)->lastWidget) return *p;
  }
  return nullptr;
}

// --- storing values -----------------------------------------------------------

CheckState CheckButtons(Tcl_Interp* interp) {
  return [interp](const Parameter* parameter, int index) {
    const char* state = Tcl_GetVar(interp, VariableOf(CheckKey(parameter, index)).c_str(), TCL_GLOBAL_ONLY);
    return state && strcmp(state, "1") == 0;
  };
}

// Stores value under key and refreshes the value text and the status line:
// false when the value was refused. An entry's text that is already stored
// is not stored again; one that is refused (the setter's warning says why)
// changes nothing, and the entry shows again the text it showed before.
bool SetParameterText(ParameterView* view, const char* key, const char* value) {
  auto entry = view->entries.find(key);
  if (entry != view->entries.end() && entry->second.stored == value) return true;
  bool stored = false;
  Parameter* parameter = SetParameterByKey(view->plan, key, value, CheckButtons(view->interp), &stored);
  if (!parameter) return false;
  if (entry != view->entries.end()) {
    if (stored) entry->second.stored = value;
    else SetGlobal(view->interp, VariableOf(key), entry->second.stored);
  }
  ShowParameterValue(view->interp, parameter);
  ShowJobCount(view->plan, view->interp);
  // The status line may have grown.
  FitWindowMinimum(view);
  return stored;
}

// What SetParameter gives for a value it did not store: nothing in a
// window, where the setter's warning shows; a failure in batch mode.
int Refused(const ParameterView* view, Tcl_Interp* interp, const char* key, const char* value) {
  if (!view->batch) return TCL_OK;
  std::string refused = std::string("The value \"") + value + "\" of \"" + key + "\" is not stored";
  Tcl_SetObjResult(interp, Tcl_NewStringObj(refused.c_str(), -1));
  return TCL_ERROR;
}

}  // namespace

void BuildParameterPanel(Plan* plan, Tcl_Interp* interp, ParameterView* view) {
  view->plan = plan;
  view->interp = interp;
  ShowJobCount(plan, interp);
  std::vector<int> heights;
  list_foreach(plan->parameters, [&](void* element) {
    auto* parameter = static_cast<Parameter*>(element);
    if (!parameter->display) return;
    view->displayed.push_back(parameter);
    heights.push_back(CreateParameterFrame(view, parameter));
  });
  for (std::size_t i = 0; i < view->displayed.size(); ++i) SetWidgets(view, static_cast<int>(i));
  if (view->displayed.empty()) {
    FitWindowMinimum(view);
    return;
  }

  // Close the ring over the parameters that have widgets.
  std::vector<const Parameter*> ring;
  for (const Parameter* parameter : view->displayed) {
    if (parameter->firstWidget) ring.push_back(parameter);
  }
  for (std::size_t i = 0; i < ring.size(); ++i) LinkParameters(interp, ring[i], ring[(i + 1) % ring.size()]);
  FlushIdleCallbacks();

  PageSetFrames(&view->page, std::move(heights));
  view->page.pageHeight = Tk_Height(view->mainWindow) - PAGE_MARGIN;
  ShowParameterPage(view);
  ShowJobCount(plan, interp);
  MeasureFrames(view);
  FitWindowMinimum(view);
  ScheduleFocusCheck(view);
}

int CommitFocusEntry(Tcl_Interp* interp, ParameterView* view) {
  if (Tcl_Eval(interp, "focus") != TCL_OK) return TCL_OK;
  std::string focus = Tcl_GetStringResult(interp);
  Tcl_ResetResult(interp);
  for (const auto& [key, entry] : view->entries) {
    if (entry.path != focus) continue;
    const char* variable = Tcl_GetVar(interp, VariableOf(key).c_str(), TCL_GLOBAL_ONLY);
    // A copy: a refused text is replaced in the variable.
    std::string text = variable ? variable : "";
    if (text.empty() || SetParameterText(view, key.c_str(), text.c_str())) return TCL_OK;
    return Refused(view, interp, key.c_str(), text.c_str());
  }
  return TCL_OK;
}

void ParametersConfigure(ClientData data, XEvent* event) {
  if (event->type != ConfigureNotify) return;
  auto* view = static_cast<ParameterView*>(data);
  if (!PageResize(&view->page, Tk_Height(view->mainWindow)) || view->page.paramCount <= 0) return;
  // The old page goes as it was laid out; the new one fills the new height.
  HideParameterPage(view);
  ShowParameterPage(view);
}

int ScrollParametersCmd(ClientData data, Tcl_Interp* /*interp*/, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  auto* view = static_cast<ParameterView*>(data);
  int first = PageScrollTarget(view->page, argc, argv);
  if (first != view->page.pageFirst) MovePage(view, first);
  return TCL_OK;
}

int SetParameterCmd(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  if (argc < 3 || !*argv[2]) return TCL_OK;
  auto* view = static_cast<ParameterView*>(data);
  return SetParameterText(view, argv[1], argv[2]) ? TCL_OK : Refused(view, interp, argv[1], argv[2]);
}

int FocusChangeCmd(ClientData data, Tcl_Interp* /*interp*/, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  auto* view = static_cast<ParameterView*>(data);
  if (argc < 4 || view->page.paramCount <= 0) return TCL_OK;
  const char* from = argv[2];
  view->focusName = argv[3];
  Tk_Window target = WindowOf(view, view->focusName);
  if (!target) return TCL_OK;
  auto owner = view->widgetOwner.find(view->focusName);
  int targetIndex = owner == view->widgetOwner.end() ? -1 : owner->second;
  if (strcmp(argv[1], "Shift-Tab") == 0) {
    if (Tk_IsMapped(target)) return TCL_OK;
    MovePage(view, PageShiftTabTarget(view->page, targetIndex));
  } else if (strcmp(argv[1], "Tab") == 0) {
    if (Tk_IsMapped(target) && Tk_Height(target) >= Tk_ReqHeight(target)) return TCL_OK;
    const Parameter* last = LastInRing(view);
    bool fromLastOfLast = last && strcmp(from, last->lastWidget) == 0;
    MovePage(view, PageTabTarget(view->page, fromLastOfLast, targetIndex));
  } else {
    return TCL_OK;
  }
  FocusOn(view, view->focusName);
  return TCL_OK;
}

int FocusScrollBarCmd(ClientData data, Tcl_Interp* /*interp*/, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  auto* view = static_cast<ParameterView*>(data);
  FocusOn(view, view->focusName);
  return TCL_OK;
}
