#include "gui/guinotice.h"

#include <tk.h>

#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "gui/tclglue.h"

namespace {

// The message window: made with the first text, each further text added
// below the others after a blank line (one that repeats the text just
// added is not added again). Fixed-width, so that the caret under a plan
// line points at its character; as tall as its lines, 16 at most, and
// scrolled to the newest. It opens over the main window, below its menus.
const char NOTICE_SCRIPT[] = R"(namespace eval ::tessary {variable shown {}}
proc ::tessary::Notice {title text} {
    variable shown
    set w .notice
    if {[winfo exists $w]} {
        if {$text eq $shown} return
        $w.text configure -state normal
        $w.text insert end "\n\n"
    } else {
        toplevel $w
        wm title $w $title
        wm transient $w .
        wm geometry $w +[expr {[winfo rootx .] + 40}]+[expr {[winfo rooty .] + 40}]
        text $w.text -width 72 -height 1 -wrap word -font TkFixedFont -relief flat \
            -highlightthickness 0 -yscrollcommand [list $w.scroll set]
        scrollbar $w.scroll -command [list $w.text yview]
        button $w.ok -text OK -width 8 -default active -command [list destroy $w]
        bind $w <Return> [list $w.ok invoke]
        bind $w <Escape> [list $w.ok invoke]
        pack $w.ok -side bottom -pady 2m
        pack $w.scroll -side right -fill y
        pack $w.text -side left -fill both -expand 1 -padx 2m -pady 2m
    }
    $w.text insert end $text
    set shown $text
    $w.text configure -height [expr {min(16, int([$w.text index end-1c]))}] -state disabled
    $w.text see end
}
interp bgerror {} ::tessary::BackgroundError
)";

struct Reports {
  Tcl_Interp* interp = nullptr;
  // Reported and not yet shown: the window's title and the text.
  std::vector<std::pair<std::string, std::string>> pending;
  bool scheduled = false;
  // The text of the latest report, without its final newline.
  std::string last;
};

Reports& State() {
  static Reports reports;
  return reports;
}

// Shown when the program is idle: a report can come from anywhere (inside a
// command that has set its result, inside a channel handler), and the
// window is made outside of it. The interpreter's result is kept.
void ShowPending(ClientData) {
  Reports& reports = State();
  reports.scheduled = false;
  std::vector<std::pair<std::string, std::string>> pending = std::move(reports.pending);
  reports.pending.clear();
  if (Tk_GetNumMainWindows() == 0) return;
  Tcl_Interp* interp = reports.interp;
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  for (const auto& [title, text] : pending) {
    Tcl_Obj* words[] = {Tcl_NewStringObj("::tessary::Notice", -1), Tcl_NewStringObj(title.c_str(), -1),
                        Tcl_NewStringObj(text.c_str(), -1)};
    for (Tcl_Obj* word : words) Tcl_IncrRefCount(word);
    Tcl_EvalObjv(interp, 3, words, TCL_EVAL_GLOBAL);
    for (Tcl_Obj* word : words) Tcl_DecrRefCount(word);
  }
  Tcl_RestoreInterpState(interp, saved);
}

void Watch(int code, const char* text) {
  if (code & ERR_FATAL) return;
  Reports& reports = State();
  reports.last = text;
  if (!reports.last.empty() && reports.last.back() == '\n') reports.last.pop_back();
  if (reports.last.empty() || Tk_GetNumMainWindows() == 0) return;
  reports.pending.emplace_back(code & ERR_WARNING ? "Warning" : "User notice", reports.last);
  if (!reports.scheduled) {
    Tcl_DoWhenIdle(ShowPending, nullptr);
    reports.scheduled = true;
  }
}

// The handler of background errors: the failed command's result as a
// notice, unless it only repeats the report made just before (alone, or
// after a heading such as "User run not found: ").
int BackgroundErrorCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string message = objc > 1 ? Tcl_GetString(objv[1]) : "";
  const std::string& last = State().last;
  bool repeats = !last.empty() && message.ends_with(last);
  if (!message.empty() && !repeats) error_report(ERR_NOTICE, "%s\n", message.c_str());
  Tcl_ResetResult(interp);
  return TCL_OK;
}

}  // namespace

void GuiShowReports(Tcl_Interp* interp) {
  State().interp = interp;
  Tcl_CreateObjCommand(interp, "::tessary::BackgroundError", BackgroundErrorCmd, nullptr, nullptr);
  EvalTclCommand(interp, NOTICE_SCRIPT);
  Tcl_ResetResult(interp);
  error_setwatch(Watch);
}
