// The reports shown in the window, on a real X server, in forked children
// that start Tcl and Tk the way a windowed program does.
#include "gui/guinotice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/error.h"
#include "gui/guistart.h"
#include "tests/support/testsupport.h"
#include "tests/support/xserver.h"

namespace {

using testsupport::ChildResult;
using testsupport::RunChild;

// Report notice|warning TEXT: the report, as the programs make them.
int ReportCmd(ClientData, Tcl_Interp*, int argc, const char* argv[]) {
  if (argc == 3) error_report(argv[1][0] == 'w' ? ERR_WARNING | ERR_INPUT : ERR_NOTICE, "%s\n", argv[2]);
  return TCL_OK;
}

// FailWith TEXT: a command that reports why it fails and fails with the
// same text, as the Dispatcher's Start does.
int FailWithCmd(ClientData, Tcl_Interp* interp, int, const char* argv[]) {
  error_report(ERR_NOTICE | ERR_SYSTEM, "%s\n", argv[1]);
  Tcl_SetObjResult(interp, Tcl_NewStringObj(argv[1], -1));
  return TCL_ERROR;
}

// Inside: a command that reports after setting its result.
int InsideCmd(ClientData, Tcl_Interp* interp, int, const char*[]) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj("kept", -1));
  error_report(ERR_NOTICE, "reported inside\n");
  return TCL_OK;
}

const GuiCommand COMMANDS[] = {{"Report", ReportCmd}, {"FailWith", FailWithCmd}, {"Inside", InsideCmd}};

// Starts a program on x that shows its reports, evaluates each probe and
// prints its result on a line.
ChildResult ShowingReports(const testsupport::XServer& x, const std::vector<std::string>& probes) {
  return RunChild([&] {
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("XAUTHORITY", x.authority().c_str(), 1);
    error_seton(OUT_STDERR);
    Tcl_Interp* interp = nullptr;
    if (GuiStartUp({"", "t.tcl", "T", COMMANDS}, &interp) != 0) return;
    GuiShowReports(interp);
    for (const std::string& probe : probes) {
      int code = Tcl_Eval(interp, probe.c_str());
      printf("%s%s\n", code == TCL_OK ? "" : "error: ", Tcl_GetStringResult(interp));
    }
    fflush(stdout);
    _exit(0);
  });
}

const char SHOWN[] = "update; list [winfo exists .notice] [wm title .notice] [.notice.text get 1.0 end-1c]";

// One window at a time: reports made while it is open are added to it in
// order; OK closes it, and the next report opens it again.
TEST(GuiShowReports, ReportsGatherInOneWindowUntilItIsClosed) {
  START_X(x);
  ChildResult child = ShowingReports(
      x, {"winfo exists .notice", "Report notice {first, naming \"a.pln\"}", SHOWN,
          "Report warning {second}; Report warning {second}", SHOWN, "lsearch -all -inline [winfo children .] .notice*",
          ".notice.ok invoke; update; winfo exists .notice", "Report warning {line 1\nline 2}", SHOWN,
          // A long report keeps the window at 16 lines, scrolled to its own
          // first line.
          "Report notice [string repeat \"x\\n\" 40]; update; list [.notice.text cget -height] "
          "[.notice.text index @0,0]",
          // A line that wraps counts as the lines it shows: the window is
          // as tall, and its first line is seen.
          ".notice.ok invoke; update; Report notice \"Named in the first line: [string repeat {wrapped } 20]\"; "
          "update; list [.notice.text count -displaylines 1.0 end] [.notice.text cget -height] "
          "[.notice.text index @0,0]"});
  EXPECT_EQ(child.out,
            "0\n\n1 {User notice} {first, naming \"a.pln\"}\n\n"
            "1 {User notice} {first, naming \"a.pln\"\n\nsecond}\n.notice\n"
            "0\n\n1 Warning {line 1\nline 2}\n16 4.0\n3 3 1.0\n");
  EXPECT_EQ(child.err.rfind("*** User notice ***\nfirst, naming \"a.pln\"\n*** Warning - user input ***\nsecond\n", 0),
            0u)
      << child.err;
}

// A report made inside a command leaves its result alone: the window is
// made once the program is idle.
TEST(GuiShowReports, AReportInsideACommandKeepsItsResult) {
  START_X(x);
  ChildResult child = ShowingReports(x, {"Inside", SHOWN});
  EXPECT_EQ(child.out, "kept\n1 {User notice} {reported inside}\n");
}

// A command that fails in the background is a notice in the window and on
// standard error, not Tk's dialog; one whose result repeats the report it
// made is reported once.
TEST(GuiShowReports, BackgroundErrorsAreNotices) {
  START_X(x);
  ChildResult child = ShowingReports(
      x, {"after idle {FailWith {Unable to go.}}; after idle {error {Plain failure}}", SHOWN,
          "winfo exists .bgerrorDialog"});
  EXPECT_EQ(child.out.substr(child.out.find('\n')), "\n1 {User notice} {Unable to go.\n\nPlain failure}\n0\n");
  EXPECT_EQ(child.err,
            "*** User notice - operating system ***\nUnable to go.\n*** User notice ***\nPlain failure\n");
}

}  // namespace
