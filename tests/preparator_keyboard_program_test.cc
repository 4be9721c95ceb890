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
TEST(PreparatorByKeyboard, TheDialogsShowEveryFieldWhole) {
  START_X(x);
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  ASSERT_TRUE(StartOn(prep, ""));
  ASSERT_EQ(prep.Send(UNSHOWN).code, 0);
  ASSERT_EQ(prep.Send(".mbar.view.menu invoke 0; .mbar.view.menu invoke 1").code, 0);
  EXPECT_EQ(prep.Send("Unshown .overlay").result, "");
  EXPECT_EQ(prep.Send("winfo width .overlay").result, "600");
  EXPECT_EQ(prep.Send("Unshown .parameters").result, "");
  for (const char* domain : {"single", "range", "selectmany", "selectone", "random", "compute"}) {
    EXPECT_EQ(prep.Send(std::string("UserClick .parameters.type.float; UserClick .parameters.domain.type.") + domain +
                        "; Unshown .parameters")
                  .result,
              "")
        << domain;
  }
  // A range by points shows its Points field whole.
  EXPECT_EQ(prep.Send(".plan.text insert end {parameter p float range from 1 to 5 points 3;}; "
                      "set var_name p; ParameterFind; Unshown .parameters")
                .result,
            "");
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
  // every other line is written again from the fields.
  auto original = TaskLines(plan);
  ASSERT_EQ(prep.Send("UserClick .overlay.menu.apply").code, 0);
  EXPECT_EQ(TaskLines(prep.Text()), original);
  EXPECT_EQ(prep.process().Result().err,
            "*** User notice ***\nThe task \"rootfinish\" has lines that the Tasks dialog cannot show; it is kept "
            "as it is.\n");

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
