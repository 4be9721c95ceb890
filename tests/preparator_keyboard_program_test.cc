// The Preparator's dialogs driven as a user drives them, with keys and
// clicks: radio buttons chosen with the keyboard act as with the mouse and
// Apply writes only what the dialog shows; the Tasks dialog shows all five
// fields and keeps whole the tasks it cannot show.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/preparator.h"
#include "tests/support/userinput.h"

namespace {

using testsupport::PreparatorRun;
using testsupport::ReadFile;

// The keysyms that type text into the focused entry.
std::string Typed(const std::string& text) {
  std::string keys;
  for (char c : text) {
    if (!keys.empty()) keys += ' ';
    switch (c) {
      case ' ':
        keys += "space";
        break;
      case ',':
        keys += "comma";
        break;
      case '=':
        keys += "equal";
        break;
      default:
        keys += c;
    }
  }
  return "UserKeys {" + keys + "}";
}

// Starts the Preparator on a plan file holding text (none when empty),
// ready for keys and clicks.
bool StartOn(PreparatorRun& prep, const std::string& text) {
  std::vector<std::string> words;
  if (!text.empty()) {
    testsupport::WriteFile(prep / "plan.pln", text);
    words.push_back("plan.pln");
  }
  return prep.Start(words) && prep.Send(testsupport::USER_INPUT).code == 0;
}

TEST(PreparatorByKeyboard, RadioButtonsActTheSameByKeyboardAsByMouse) {
  START_X(x);
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  const std::string plan = "parameter r1 integer range from 1 to 10 step 2;\n";
  ASSERT_TRUE(StartOn(prep, plan));
  ASSERT_EQ(prep.Send(".mbar.view.menu invoke 0; UserClick .parameters.name.entry").code, 0);
  // Find r1, Clear, a new name, Tab, Tab, space on "integer", Apply: only
  // the name and the type are shown, and only they are written.
  EXPECT_EQ(prep.Send(Typed("r1") + "; UserClick .parameters.menu.edit; list $var_domain $var_step").result, "3 2");
  EXPECT_EQ(prep.Send("UserClick .parameters.menu.new; UserClick .parameters.name.entry; " + Typed("kb2") +
                      "; UserKeys {Tab Tab}; focus")
                .result,
            ".parameters.type.integer");
  EXPECT_EQ(prep.Send("UserKeys space; list $var_type $var_domain [winfo children .parameters.domain.type]").result,
            "1 {} {.parameters.domain.type.name .parameters.domain.type.single .parameters.domain.type.range "
            ".parameters.domain.type.selectmany .parameters.domain.type.selectone .parameters.domain.type.random "
            ".parameters.domain.type.compute}");
  ASSERT_EQ(prep.Send("UserClick .parameters.menu.save").code, 0);
  EXPECT_EQ(prep.Text(), plan + "parameter kb2 integer;\n");

  // Find r1, rename it, Tab to "random", space, Apply: the random domain
  // with the empty fields it shows, no step carried over.
  ASSERT_EQ(prep.Send("UserClick .parameters.name.entry; " + Typed("r1") + "; UserClick .parameters.menu.edit").code,
            0);
  EXPECT_EQ(prep.Send("UserClick .parameters.name.entry; UserKeys {End BackSpace BackSpace}; " + Typed("kb5") +
                      "; UserKeys {Tab Tab Tab Tab Tab Tab Tab Tab Tab}; focus")
                .result,
            ".parameters.domain.type.random");
  EXPECT_EQ(prep.Send("UserKeys space; list $var_domain $var_from [winfo children .parameters.domain.default]").result,
            "5 {} .parameters.domain.default.random");
  ASSERT_EQ(prep.Send("UserClick .parameters.menu.save").code, 0);
  EXPECT_EQ(prep.Text(), plan + "parameter kb2 integer;\nparameter kb5 integer random;\n");

  // The mouse does the same: a click on "float", then on "select oneof".
  EXPECT_EQ(prep.Send("UserClick .parameters.type.float; UserClick .parameters.domain.type.selectone; "
                      "list $var_type $var_domain [winfo children .parameters.domain.default.select]")
                .result,
            "2 7 {.parameters.domain.default.select.value .parameters.domain.default.select.default}");
  EXPECT_EQ(prep.process().Result().err, "");
}

// A range by points shows its Points field, Apply keeps the points; fields
// the dialog does not show are never written.
TEST(PreparatorByKeyboard, ApplyWritesOnlyWhatTheDialogShows) {
  START_X(x);
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  const std::string plan = "parameter p integer range from 1 to 9 points 3;\n";
  ASSERT_TRUE(StartOn(prep, plan));
  EXPECT_EQ(prep.Send(".mbar.view.menu invoke 0; update; UserClick .parameters.name.entry; " + Typed("p") +
                      "; UserClick .parameters.menu.edit; "
                      "lmap w [winfo children .parameters.domain.default.range] {$w cget -textvariable}")
                .result,
            "{} var_from {} var_to {} var_points");
  ASSERT_EQ(prep.Send("UserClick .parameters.menu.save").code, 0);
  EXPECT_EQ(prep.Text(), plan);
  // Choosing "range" again offers a step; the points are gone with it.
  ASSERT_EQ(prep.Send("UserClick .parameters.name.entry; " + Typed("p") + "; UserClick .parameters.menu.edit; "
                      "UserClick .parameters.domain.type.range; UserClick .parameters.domain.default.range.fromentry; " +
                      Typed("2") + "; UserClick .parameters.menu.save")
                .code,
            0);
  EXPECT_EQ(prep.Text(), "parameter p integer range from 2;\n");
  // Cleared, the domain and its fields are hidden: a type set without its
  // radio button writes no domain.
  ASSERT_EQ(prep.Send("set var_name p; ParameterFind; ParameterClear; set var_name q; set var_type 1; "
                      "UserClick .parameters.menu.save")
                .code,
            0);
  EXPECT_EQ(prep.Text(), "parameter p integer range from 2;\nparameter q integer;\n");
}

// Each task's lines, by task name, without the tabs and blanks that lead
// them.
std::map<std::string, std::vector<std::string>> TaskLines(const std::string& text) {
  std::map<std::string, std::vector<std::string>> tasks;
  std::istringstream lines(text);
  std::string line;
  std::string task;
  while (std::getline(lines, line)) {
    std::string body = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
    if (body.rfind("task ", 0) == 0) {
      task = body.substr(5);
    } else if (body == "endtask") {
      task.clear();
    } else if (!task.empty()) {
      tasks[task].push_back(body);
    }
  }
  return tasks;
}

// What a dialog does not show whole, as a list: a toplevel smaller than it
// asks to be, an entry that is not on the screen, a label too narrow for
// its text.
const char UNSHOWN[] = R"tcl(
proc Unshown {top} {
    update
    set unshown {}
    if {[winfo height $top] < [winfo reqheight $top] || [winfo width $top] < [winfo reqwidth $top]} {
        lappend unshown $top
    }
    set windows [list $top]
    while {[llength $windows]} {
        set windows [lassign $windows w]
        lappend windows {*}[winfo children $w]
        switch [winfo class $w] {
            Entry {if {![winfo viewable $w]} {lappend unshown $w}}
            Label {
                set frame [expr {[winfo pixels $w [$w cget -padx]] + [$w cget -bd] + [$w cget -highlightthickness]}]
                if {[winfo width $w] < [font measure [$w cget -font] [$w cget -text]] + 2 * $frame} {
                    lappend unshown $w
                }
            }
        }
    }
    return $unshown
}
)tcl";

// Both dialogs show all their fields: the Parameters dialog with every
// domain's fields, the Tasks dialog all five rows.
// Also at their least: the main window, and the dialogs whatever fields
// they show, cannot be made so small that a control is cut off.
TEST(PreparatorByKeyboard, TheDialogsShowEveryFieldWhole) {
  START_X(x);
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  ASSERT_TRUE(StartOn(prep, ""));
  ASSERT_EQ(prep.Send(UNSHOWN).code, 0);
  ASSERT_EQ(prep.Send(testsupport::CUT_CONTROLS).code, 0);
  EXPECT_EQ(prep.Send("CutControls .").result, "");
  ASSERT_EQ(prep.Send(".mbar.view.menu invoke 0; .mbar.view.menu invoke 1").code, 0);
  EXPECT_EQ(prep.Send("Unshown .overlay").result, "");
  EXPECT_EQ(prep.Send("winfo width .overlay").result, "600");
  EXPECT_EQ(prep.Send("CutControls .overlay").result, "");
  EXPECT_EQ(prep.Send("winfo width .overlay").result, "600");
  EXPECT_EQ(prep.Send("Unshown .parameters; CutControls .parameters").result, "");
  for (const char* domain : {"single", "range", "selectmany", "selectone", "random", "compute"}) {
    EXPECT_EQ(prep.Send(std::string("UserClick .parameters.type.float; UserClick .parameters.domain.type.") + domain +
                        "; Unshown .parameters")
                  .result,
              "")
        << domain;
    EXPECT_EQ(prep.Send("CutControls .parameters").result, "") << domain;
  }
  // A range by points shows its Points field whole.
  EXPECT_EQ(prep.Send(".plan.text insert end {parameter p float range from 1 to 5 points 3;}; "
                      "set var_name p; ParameterFind; Unshown .parameters")
                .result,
            "");
  EXPECT_EQ(prep.Send("CutControls .parameters").result, "");
}

// A dialog's change that would drop the comments or include statements of
// the plan text asks first; Cancel leaves the text, the dialog's fields and
// the file as they were, byte for byte.
TEST(PreparatorByKeyboard, AChangeThatLosesCommentsAsksFirst) {
  START_X(x);
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  const std::string plan = ReadFile(EXAMPLE_PLAN);
  ASSERT_TRUE(StartOn(prep, plan));
  ASSERT_EQ(prep.Send(".mbar.view.menu invoke 1; .mbar.view.menu invoke 0; update").code, 0);
  const std::string question =
      "The plan text is written anew from its statements: the 12 comment lines of the text will be lost.";
  const std::string changes[][2] = {
      {"UserClick .overlay.menu.apply", ""},
      {"UserClick .parameters.name.entry; " + Typed("speed") + "; UserClick .parameters.menu.edit; "
       "UserClick .parameters.domain.default.single.entry; UserKeys {End BackSpace BackSpace BackSpace BackSpace}; " +
       Typed("50") + "; UserClick .parameters.menu.save",
       "50"},
      {"UserClick .parameters.menu.delete", "50"},
  };
  for (const auto& change : changes) {
    prep.Post(change[0]);
    EXPECT_EQ(testsupport::AnswerQuestion(x, false), question) << change[0];
    EXPECT_EQ(prep.Text(), plan) << change[0];
    EXPECT_EQ(prep.Send("update; list $var_name [expr {[info exists var_single] ? $var_single : {}}]").result,
              change[1].empty() ? "{} {}" : "speed " + change[1])
        << change[0];
  }
  EXPECT_EQ(ReadFile(prep / "plan.pln"), plan);
  // Only the Tasks dialog's notice, which came with its question.
  EXPECT_EQ(prep.Send(testsupport::NOTICE_TEXT).result,
            "The task \"rootfinish\" has lines that the Tasks dialog cannot show; it is kept as it is.");

  // "Apply anyway": the text is written from the statements, the changed
  // parameter in its place; the file changes when the user saves.
  prep.Post("UserClick .parameters.menu.save");
  EXPECT_EQ(testsupport::AnswerQuestion(x, true), question);
  std::string text = prep.Text();
  EXPECT_EQ(text.find('#'), std::string::npos) << text;
  EXPECT_NE(text.find("parameter speed label \"Launch speed (m/s)\" float default 50;\n"), std::string::npos) << text;
  EXPECT_EQ(ReadFile(prep / "plan.pln"), plan);

  // An include statement is named too; once nothing is lost, no question.
  testsupport::WriteFile(prep / "inc.pln", "parameter i integer default 1;\n");
  ASSERT_EQ(prep.Send(".plan.text edit modified 0; NewPlan; .plan.text insert end {include \"inc.pln\"\n}; "
                      "Overlay; set var_2 run")
                .code,
            0);
  prep.Post("OverlayApply");
  EXPECT_EQ(testsupport::AnswerQuestion(x, true),
            "The plan text is written anew from its statements: the 1 include statement of the text will be lost.");
  EXPECT_EQ(prep.Send("set var_2 run2; OverlayApply; list [winfo exists .ask] [.plan.text get 1.0 end-1c]").result,
            "0 {parameter i integer default 1;\ntask main\n\tnode:execute run2\nendtask\n}");
}

// Batch mode never asks: a dialog's change rebuilds the text from its
// statements, comments and include statements going.
TEST(PreparatorByKeyboard, BatchModeAppliesWithoutAsking) {
  START_X(x);
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  testsupport::WriteFile(prep / "plan.pln", "# mine\nparameter a integer default 1;\n");
  testsupport::ChildResult result = prep.Batch("OpenPlan plan.pln\nOverlay\nset var_2 run\nOverlayApply\n"
                                               "puts [.plan.text get 1.0 end-1c]\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "parameter a integer default 1;\ntask main\n\tnode:execute run\nendtask\n\n");
  EXPECT_EQ(result.err, "");
}

// With both dialogs open, the Parameters dialog's Apply reached with
// Shift-Tab keeps the focus, and space applies the parameter; nothing is
// typed into the Tasks dialog.
TEST(PreparatorByKeyboard, ApplyReachedByKeyboardKeepsTheFocus) {
  START_X(x);
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  ASSERT_TRUE(StartOn(prep, "parameter a integer;\n"));
  ASSERT_EQ(prep.Send(".mbar.view.menu invoke 1; .mbar.view.menu invoke 0; update").code, 0);
  ASSERT_EQ(prep.Send("UserClick .parameters.name.entry; " + Typed("b") + "; UserClick .parameters.type.integer").code,
            0);
  EXPECT_EQ(prep.Send("focus -force .parameters.menu.close; update; event generate [focus] <Shift-Tab>; update; focus")
                .result,
            ".parameters.menu.save");
  // A button pressed with space acts a moment later.
  ASSERT_EQ(prep.Send("UserKeys space").code, 0);
  EXPECT_TRUE(prep.WaitFor("[.plan.text get 1.0 end-1c] eq \"parameter a integer;\\nparameter b integer;\\n\""))
      << prep.Text();
  EXPECT_EQ(prep.Send("list [focus] $var_4").result, ".parameters.menu.save {}");
}

// A Tasks field that cannot be written refuses the whole Apply with a
// notice naming the entry; the other fields write nothing either.
TEST(PreparatorByKeyboard, TheTasksDialogWritesAllItsFieldsOrNone) {
  START_X(x);
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  const std::string plan = "task main\n\tnode:execute old\nendtask\n";
  ASSERT_TRUE(StartOn(prep, plan));
  ASSERT_EQ(prep.Send(".mbar.view.menu invoke 1; update").code, 0);
  ASSERT_EQ(prep.Send("UserClick .overlay.1.entry; " + Typed("a, b=") + "; UserClick .overlay.2.entry; " +
                      "UserKeys {End BackSpace BackSpace BackSpace}; " + Typed("new") +
                      "; UserClick .overlay.4.entry; " + Typed("post") +
                      "; UserClick .overlay.menu.apply")
                .code,
            0);
  EXPECT_TRUE(x.Await("tk", testsupport::NOTICE_TEXT,
                      "The entry \"b=\" of the field \"Input Files:\" lacks a file name."));
  EXPECT_EQ(prep.Text(), plan);
  // A Postprocessing Command of blanks counts as empty: no task for it.
  ASSERT_EQ(prep.Send("set var_1 a; set var_4 {   }; UserClick .overlay.menu.apply").code, 0);
  EXPECT_EQ(prep.Text(), "task nodestart\n\tcopy a node:a\nendtask\ntask main\n\tnode:execute new\nendtask\n");
}

TEST(PreparatorByKeyboard, TheTasksDialogKeepsTheTasksItCannotShow) {
  START_X(x);
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  const std::string plan = ReadFile(EXAMPLE_PLAN);
  ASSERT_NE(plan, "");
  ASSERT_TRUE(StartOn(prep, plan));
  ASSERT_EQ(prep.Send(".mbar.view.menu invoke 1; update").code, 0);
  // Tab from the fourth field reaches the fifth, and what is typed there
  // goes into it.
  const std::string fields = "list $var_0 $var_1 $var_2 $var_3 $var_4";
  std::string before = prep.Send(fields).result;
  EXPECT_EQ(before,
            "{cc -O2 -o flight flight.c -lm} {flight, input=flight.in} {./flight input > result} "
            "{results/$nnn=result} {env LC_ALL=C sort -k2,2g -k1,1n results/* >> table.txt}");
  EXPECT_EQ(prep.Send("UserClick .overlay.3.entry; UserKeys Tab; focus").result, ".overlay.4.entry");
  EXPECT_EQ(prep.Send("UserKeys {End space}; " + fields).result,
            before.substr(0, before.size() - 1) + " }");

  // Apply keeps rootfinish, whose two lines one field cannot show, whole;
  // every other line is written again from the fields, once the user lets
  // the plan's comments go. The notice that says so shows from its first
  // line, as tall as its wrapped lines.
  auto original = TaskLines(plan);
  prep.Post("UserClick .overlay.menu.apply");
  EXPECT_EQ(testsupport::AnswerQuestion(x, true),
            "The plan text is written anew from its statements: the 12 comment lines of the text will be lost.");
  const char KEPT[] = "The task \"rootfinish\" has lines that the Tasks dialog cannot show; it is kept as it is.";
  EXPECT_TRUE(x.Await("tk", testsupport::NOTICE_TEXT, KEPT));
  EXPECT_EQ(prep.Send("update; set t .notice.text; list [$t count -displaylines 1.0 end] [$t cget -height] "
                      "[$t index @0,0] [expr {[llength [$t bbox 1.0]] == 4}]")
                .result,
            "2 2 1.0 1");
  EXPECT_EQ(TaskLines(prep.Text()), original);
  EXPECT_EQ(prep.Text().find('#'), std::string::npos);
  EXPECT_EQ(prep.process().Result().err, std::string("*** User notice ***\n") + KEPT + "\n");
  EXPECT_EQ(prep.Send(testsupport::NOTICE_CLICK_OK).result, "0");

  // A "," where an output file's name is due is refused; nothing changes.
  std::string text = prep.Text();
  ASSERT_EQ(prep.Send("UserClick .overlay.2.entry; UserKeys Tab; " + Typed("x=, y") + "; UserClick .overlay.menu.apply")
                .code,
            0);
  EXPECT_EQ(prep.Send("set var_3").result, "x=, y");
  EXPECT_EQ(prep.Text(), text);
  std::string err = prep.process().Result().err;
  EXPECT_NE(err.find("The field \"Output Files:\" has a \",\" or \"=\" where a file name is due in:\nx=, y\n"),
            std::string::npos)
      << err;
}

}  // namespace
