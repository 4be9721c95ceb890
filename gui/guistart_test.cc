// The start-up sequence on a real X server, in forked children that start
// Tcl and Tk the way a windowed program does.
#include "gui/guistart.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <unistd.h>

#include "common/error.h"
#include "gui/guiask.h"
#include "gui/libfs.h"
#include "gui/tclglue.h"
#include "tests/support/testsupport.h"
#include "tests/support/xserver.h"

namespace {

using testsupport::ChildResult;
using testsupport::RunChild;
using testsupport::XServer;

int EchoCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  Tcl_SetObjResult(interp, Tcl_NewIntObj(argc));
  return argv[0] ? TCL_OK : TCL_ERROR;
}

const GuiCommand COMMANDS[] = {{"First", EchoCmd}, {"Second", EchoCmd}};

// Ask ?BACK?: GuiAskFileName with a title that Tcl would substitute: "1
// NAME", or "0 RESULT" when it refuses.
int AskCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  std::string name;
  bool asked = GuiAskFileName(interp, "Open [exit 3] $x", "Name:", argc > 1 ? argv[1] : nullptr, &name);
  std::string answer = std::to_string(asked) + " " + (asked ? name : Tcl_GetStringResult(interp));
  Tcl_SetObjResult(interp, Tcl_NewStringObj(answer.c_str(), -1));
  return TCL_OK;
}

// Runs the start-up of program in a child, on x when given (else with no
// DISPLAY), then evaluates each probe and prints its result on a line.
ChildResult StartUp(const XServer* x, const GuiProgram& program, const std::vector<std::string>& probes,
                    const std::function<void(Tcl_Interp*)>& before = {}) {
  return RunChild([&] {
    if (x) {
      setenv("DISPLAY", x->display().c_str(), 1);
      setenv("XAUTHORITY", x->authority().c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
    error_seton(OUT_STDERR);
    Tcl_Interp* interp = nullptr;
    int started = GuiStartUp(program, &interp);
    printf("started %d\n", started);
    if (started != 0) return;
    if (before) before(interp);
    for (const std::string& probe : probes) {
      int code = Tcl_Eval(interp, probe.c_str());
      printf("%s%s\n", code == TCL_OK ? "" : "error: ", Tcl_GetStringResult(interp));
    }
    fflush(stdout);
    _exit(0);  // leaves the display to the server's end
  });
}

TEST(GuiStartUp, MakesTheMainWindowRunsTheScriptSetsTheTitleAndRegistersTheCommands) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  GuiProgram program{"frame .f -width 10\nwm title . {from the script}\nproc Hello {} {return hi}", "t.tcl",
                     "Test Program: no user plan", COMMANDS};
  ChildResult child = StartUp(&x, program,
                              {"tk appname", "winfo class .", "wm title .", "winfo children .", "Hello",
                               "First a b", "Second", "info library",
                               // the procedures of the compiled-in scripts exist from the start
                               "lsort [info procs tk_*]", "info procs bgerror", "info procs ::tk::TearOffMenu",
                               "tcl_wordBreakAfter {ab cd} 0"});
  EXPECT_EQ(child.err, "");
  EXPECT_EQ(child.out,
            "started 0\ntk\nTk\nTest Program: no user plan\n.f\nhi\n3\n1\n" + std::string(LIBFS_ROOT) +
                "/tcl8.6\n"
                "tk_bindForTraversal tk_bisque tk_chooseColor tk_chooseDirectory tk_dialog tk_focusFollowsMouse "
                "tk_focusNext tk_focusPrev tk_getOpenFile tk_getSaveFile tk_menuBar tk_menuSetFocus "
                "tk_messageBox tk_optionMenu tk_popup tk_setPalette tk_textCopy tk_textCut tk_textPaste\n"
                "bgerror\n::tk::TearOffMenu\n2\n");
}

TEST(GuiStartUp, WithoutATitleTheScriptsTitleStays) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  ChildResult child = StartUp(&x, {"wm title . {Script Title}", "t.tcl", nullptr, {}}, {"wm title ."});
  EXPECT_EQ(child.out, "started 0\nScript Title\n");
}

TEST(GuiStartUp, TitlesReachTkLiterally) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  const char* titles[] = {"plan [exit 3].pln", "$env(HOME) \"quoted\" {brace", "back\\slash ; next", ""};
  ChildResult child = StartUp(&x, {"", "t.tcl", nullptr, {}}, {}, [&](Tcl_Interp* interp) {
    for (const char* title : titles) {
      SetWindowTitle(interp, ".", title);
      Tcl_Eval(interp, "wm title .");
      printf("[%s]\n", Tcl_GetStringResult(interp));
    }
    printf("code %d\n", SetWindowTitle(interp, ".nowhere", "x"));
  });
  EXPECT_EQ(child.out,
            "started 0\n[plan [exit 3].pln]\n[$env(HOME) \"quoted\" {brace]\n[back\\slash ; next]\n[]\ncode 1\n");
}

TEST(GuiStartUp, AFailingWindowScriptIsReportedWithItsName) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  ChildResult child = StartUp(&x, {"frame .f\nnosuchcommand", "gen.tcl", "T", COMMANDS}, {});
  EXPECT_EQ(child.out, "started -1\n");
  EXPECT_EQ(child.err,
            "*** User notice ***\nUnable to evaluate Tcl script \"gen.tcl\"\n"
            "Tcl error: invalid command name \"nosuchcommand\"\n");
}

// The file-name prompt of the three programs, answered from inside its own
// wait: Return gives the name typed; a prompt closed without Return gives no
// name, neither the one accepted before nor the one left typed in it; a
// second prompt fails and leaves the open one as it was; the focus goes
// back to the window that had it, or to the one named, when it still exists.
TEST(GuiStartUp, TheFileNamePromptGivesTheNameTypedOrNone) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  // Has the open prompt run then, with typed in its entry, before Return.
  auto answered = [](const std::string& typed, const std::string& then, const std::string& call) {
    return "after idle {.fileopen.entry insert 0 " + typed + "; " + then + "; eval [bind .fileopen.entry <Return>]}; " +
           call;
  };
  ChildResult child = StartUp(
      &x, {"entry .e\nbutton .b\npack .e .b", "t.tcl", nullptr, {}, true},
      {"focus -force .e; update; focus",
       answered("typed.pln", "", "list [GetFileName {Opening a Plan} {Plan name:}] [focus] $filename $name"),
       "after idle {.fileopen.entry insert 0 abandoned; destroy .fileopen}; list [GetFileName T P] [focus]",
       "after idle {set seen [.fileopen.entry get]; eval [bind .fileopen.entry <Return>]}; "
       "list [GetFileName T P] $seen",
       answered("first.pln", "set second [catch {GetFileName Other Q} msg]; set title [wm title .fileopen]",
                "list [GetFileName T P] $second $msg $title"),
       "after idle {destroy .fileopen}; GetFileName T P .b; focus",
       "after idle {destroy .b .fileopen}; list [GetFileName T P] [winfo exists .b]"},
      // A prompt that is never answered ends the child instead of the test.
      [](Tcl_Interp*) { alarm(20); });
  EXPECT_EQ(child.err, "");
  EXPECT_EQ(child.out,
            "started 0\n.e\ntyped.pln .e typed.pln {}\n{} .e\n{} {}\n"
            "first.pln 1 {window name \"fileopen\" already exists in parent} T\n.b\n{} 0\n");
}

// The programs' way to the prompt: the title reaches it literally, the name
// typed comes back, a prompt closed gives none, and a second prompt is
// refused with a result that says why.
TEST(GuiStartUp, AskingForAFileNameGoesThroughThePrompt) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  const GuiCommand ask[] = {{"Ask", AskCmd}};
  ChildResult child = StartUp(
      &x, {"button .b\npack .b", "t.tcl", nullptr, ask, true},
      {"after idle {set title [wm title .fileopen]; set name a.pln; eval [bind .fileopen.entry <Return>]}; "
       "list [Ask] $title",
       "after idle {destroy .fileopen}; Ask",
       "after idle {set second [Ask]; eval [bind .fileopen.entry <Return>]}; list [Ask .b] $second [focus -lastfor .]"},
      [](Tcl_Interp*) { alarm(20); });
  EXPECT_EQ(child.err, "");
  EXPECT_EQ(child.out,
            "started 0\n{1 a.pln} {Open [exit 3] $x}\n1 \n"
            "{1 } {0 Another file name prompt is open: answer or close it first.} .b\n");
}

TEST(GuiStartUp, WithoutADisplayTkFailsAfterItsMessage) {
  ChildResult child = StartUp(nullptr, {"", "t.tcl", nullptr, {}}, {});
  EXPECT_EQ(child.out, "started -1\n");
  EXPECT_EQ(child.err,
            "Tcl_DStringFree done\n*** User notice - operating system ***\nfailed to initialize Tk\n"
            "no display name and no $DISPLAY environment variable\n");
}

// Started in a locale with a decimal comma, the program still formats and
// reads numbers with the decimal point, in C and in Tcl.
TEST(GuiStartUp, NumbersKeepTheDecimalPointInADecimalCommaLocale) {
  if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/install-deps makes it)";
  setlocale(LC_ALL, "C");
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  ChildResult child = RunChild([&] {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("XAUTHORITY", x.authority().c_str(), 1);
    Tcl_Interp* interp = nullptr;
    if (GuiStartUp({"", "t.tcl", nullptr, {}}, &interp) != 0) return;
    Tcl_Eval(interp, "expr {1.5 + 1}");
    printf("%.1f %g %s %s\n", 0.5, 2.25, Tcl_GetStringResult(interp), std::strtod("0.75", nullptr) == 0.75 ? "read" : "misread");
    fflush(stdout);
    _exit(0);
  });
  EXPECT_EQ(child.out, "0.5 2.25 2.5 read\n") << child.err;
}

}  // namespace
