#include "gui/guinotice.h"

#include <poll.h>
#include <tk.h>

#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "gui/tclglue.h"

namespace {

// The message window: made with the first text, each further text added
// below the others after a blank line (one that repeats the text just
// added is not added again); a fatal report gives it its title. Fixed-width, so that the caret under a plan
// line points at its character; it wraps at 72 columns. As tall as its
// display lines, wrapped ones counted, 16 at most; it shows its first line,
// or when it holds more lines than that, the first line of the newest text.
// The count needs the text's width, which it has once it is laid out: it is
// taken again whenever the text is configured. It opens over the main
// window, below its menus. Its minimum size is the size it asks for, so
// that its text and its OK button always show.
const char NOTICE_SCRIPT[] = R"(namespace eval ::tessary {variable shown {}}
proc ::tessary::Notice {title text} {
    variable shown
    set w .notice
    if {[winfo exists $w]} {
        if {$text eq $shown} return
        if {$title eq "Fatal error"} {wm title $w $title}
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
        bind $w.text <Configure> [list ::tessary::FitNotice $w]
        pack $w.ok -side bottom -pady 2m
        pack $w.scroll -side right -fill y
        pack $w.text -side left -fill both -expand 1 -padx 2m -pady 2m
    }
    $w.text mark set newest end-1c
    $w.text mark gravity newest left
    $w.text insert end $text
    set shown $text
    $w.text configure -state disabled
    FitNotice $w
}
proc ::tessary::FitNotice {w} {
    if {[winfo width $w.text] > 1} {
        set lines [$w.text count -displaylines 1.0 end]
    } else {
        set lines [expr {int([$w.text index end-1c])}]
    }
    if {[$w.text cget -height] != min(16, $lines)} {
        $w.text configure -height [expr {min(16, $lines)}]
        after idle [list ::tessary::FitMinSize $w]
    }
    if {$lines <= 16} {
        $w.text yview moveto 0
    } else {
        $w.text yview newest
    }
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
    TryTclWords(interp, {"::tessary::Notice", title, text});
  }
  Tcl_RestoreInterpState(interp, saved);
}

// Whether the message window is open.
bool NoticeOpen(Tcl_Interp* interp, Tk_Window main) {
  Tk_Window notice = Tk_NameToWindow(interp, ".notice", main);
  Tcl_ResetResult(interp);
  return notice != nullptr;
}

// Handles the window events that come, and the idle callbacks (Tk's
// drawing), without waiting longer than a tenth of a second; nothing else
// of the program (a channel, a timer) runs.
void HandleWindowEvents(Display* display) {
  while (Tcl_DoOneEvent(TCL_WINDOW_EVENTS | TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
  }
  // Tk reads the display's connection as a file event: here it is read
  // without them.
  XFlush(display);
  if (XEventsQueued(display, QueuedAfterReading) > 0) return;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  poll(&connection, 1, 100);
  XEventsQueued(display, QueuedAfterReading);
}

// A fatal report made while the window is up is shown before the process
// ends: in the message window, after the reports not yet shown, and the
// program waits until the user has closed it. The message window holds the
// pointer, and closing the main window closes it, so no other command of
// the program runs meanwhile.
void ShowFatal(const std::string& text) {
  static bool shown = false;
  Reports& reports = State();
  if (shown || text.empty() || Tk_GetNumMainWindows() == 0) return;
  shown = true;
  Tcl_Interp* interp = reports.interp;
  Tk_Window main = Tk_MainWindow(interp);
  if (!main) return;
  if (reports.scheduled) Tcl_CancelIdleCall(ShowPending, nullptr);
  reports.pending.emplace_back("Fatal error", text);
  ShowPending(nullptr);
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  Tcl_Eval(interp, "wm protocol . WM_DELETE_WINDOW {destroy .notice}");
  Display* display = Tk_Display(main);
  bool held = false;
  while (Tk_GetNumMainWindows() > 0 && NoticeOpen(interp, main)) {
    // A window that is not mapped yet cannot hold the pointer.
    if (!held) held = Tcl_Eval(interp, "grab set .notice; focus .notice.ok") == TCL_OK;
    HandleWindowEvents(display);
  }
  Tcl_RestoreInterpState(interp, saved);
}

void Watch(int code, const char* text) {
  Reports& reports = State();
  std::string message = text;
  if (!message.empty() && message.back() == '\n') message.pop_back();
  if (code & ERR_FATAL) {
    ShowFatal(message);
    return;
  }
  reports.last = message;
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
