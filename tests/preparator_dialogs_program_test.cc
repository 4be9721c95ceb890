// The Preparator's Parameters and Tasks dialogs in the running program:
// their widgets, a plan built through them that equals the same plan typed
// and saved, and every refusal with its notice and the plan text unchanged.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/preparator.h"

namespace {

using testsupport::ChildResult;
using testsupport::PreparatorRun;
using testsupport::ReadFile;
using testsupport::TclWord;
using testsupport::XServer;

// The plan that the dialogs build below, as typed.
const char PLAN[] =
    "parameter n label \"Count\" integer range from 1 to 9 step 2;\n"
    "parameter x float select oneof 0.5 1.5 default 1.5;\n"
    "parameter s text default \"a b\";\n"
    "parameter c displayoff integer compute ((n)*(2))+(1);\n"
    "task rootstart\n\texecute prep.sh\nendtask\n"
    "task nodestart\n\tcopy in.dat node:in.dat\n\tcopy tmpl node:tmpl\nendtask\n"
    "task main\n\tnode:substitute node:tmpl node:input\n\tnode:execute solve $n $x\n"
    "\tcopy node:res.dat res.dat\nendtask\n";

TEST(PreparatorDialogs, DialogWindows) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  ASSERT_TRUE(prep.Start({}));
  ASSERT_EQ(prep.Send(".mbar.view.menu invoke 0; .mbar.view.menu invoke 1").code, 0);
  const char* probes[][2] = {
      {"wm title .parameters", "Preparation of Parameters"},
      {"pack slaves .parameters", ".parameters.text .parameters.menu .parameters.name .parameters.type"},
      {"list [.parameters.text cget -text] [.parameters.text cget -relief] [.parameters.text cget -bd]",
       "{Preparation of Parameters} ridge 4"},
      {"lmap b [pack slaves .parameters.menu] {list [$b cget -text] [$b cget -command]}",
       "{Clear ParameterClear} {Find ParameterFind} {Delete ParameterDelete} {Apply ParameterApply} "
       "{Close ParameterClose}"},
      // Apply keeps the focus it gets (a Tab onto it does not send it away).
      {"bind .parameters.menu.save <FocusIn>", ""},
      {"lmap w [pack slaves .parameters.name] {winfo class $w}", "Label Entry Label Entry"},
      {"list [.parameters.name.entry cget -textvariable] [.parameters.name.user cget -textvariable]",
       "var_name var_label"},
      {"lmap r {integer float text} {.parameters.type.$r cget -value}", "1 2 4"},
      {".parameters.type.float cget -command", "SetType 2"},
      {"wm title .overlay", "Preparation of Tasks"},
      {"lmap b [pack slaves .overlay.menu] {$b cget -text}", "Clear Apply Close"},
      {"lmap r {0 1 2 3 4} {.overlay.$r.label cget -text}",
       "{Preprocessing Command:} {Input Files:} {Main Task:} {Output Files:} {Postprocessing Command:}"},
      {"lmap r {0 4} {bind .overlay.$r.entry <Tab>}", "{FocusChange .overlay.1.entry} {FocusChange .overlay.0.entry}"},
      {"bind .overlay.0.entry <Shift-Tab>", "FocusChange .overlay.4.entry"},
  };
  for (auto& probe : probes) EXPECT_EQ(prep.Send(probe[0]).result, probe[1]) << probe[0];

  // Choosing a type offers its domains; choosing a domain shows its fields.
  const char* choices[][2] = {
      {"update; event generate .parameters.type.text <ButtonPress-1>; winfo children .parameters.domain.type",
       ".parameters.domain.type.name .parameters.domain.type.single .parameters.domain.type.selectmany "
       ".parameters.domain.type.selectone"},
      {"update; event generate .parameters.type.float <ButtonPress-1>; winfo children .parameters.domain.type",
       ".parameters.domain.type.name .parameters.domain.type.single .parameters.domain.type.range "
       ".parameters.domain.type.selectmany .parameters.domain.type.selectone .parameters.domain.type.random "
       ".parameters.domain.type.compute"},
      {"set var_from 7; update; event generate .parameters.domain.type.random <ButtonPress-1>; "
       "list $var_domain $var_from [winfo children .parameters.domain.default.random]",
       "5 {} {.parameters.domain.default.random.fromheader .parameters.domain.default.random.fromentry "
       ".parameters.domain.default.random.toheader .parameters.domain.default.random.toentry "
       ".parameters.domain.default.random.pointsheader .parameters.domain.default.random.pointsentry}"},
      {"SetDomain 6; winfo children .parameters.domain.default.select",
       ".parameters.domain.default.select.value .parameters.domain.default.select.default"},
      {"SetType 1; list $var_domain [winfo exists .parameters.domain.default]", "{} 0"},
  };
  for (auto& choice : choices) EXPECT_EQ(prep.Send(choice[0]).result, choice[1]) << choice[0];

  // The focus goes only to windows that exist.
  EXPECT_EQ(prep.Send("FocusChange .overlay.3.entry; focus -lastfor .overlay").result, ".overlay.3.entry");
  EXPECT_EQ(prep.Send("FocusChange .nowhere; FocusChange; FocusParameters; focus -lastfor .overlay").result,
            ".overlay.0.entry");
  EXPECT_EQ(prep.Send("OverlayClose; FocusSave; FocusParameters; winfo exists .overlay").result, "0");
  EXPECT_EQ(prep.Send("ParameterClose; NewPlan; winfo exists .parameters").result, "0");
  EXPECT_EQ(prep.process().Result().err, "");
}

// The dialogs write what the user could have typed: the plan built through
// them is saved with the same bytes as the typed one, numbers with a
// decimal point whatever the locale; a decimal comma is no part of a number.
TEST(PreparatorDialogs, APlanBuiltThroughTheDialogsEqualsTheTypedOne) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  ASSERT_TRUE(prep.Start({}, {"LC_ALL=de_DE.UTF-8"}));
  ASSERT_EQ(prep.Send(".plan.text insert end " + TclWord(PLAN) + "; SaveAsPlan typed.pln; NewPlan").code, 0);

  const char* steps[] = {
      "Parameters",
      "set var_name n; set var_label Count; update; event generate .parameters.type.integer <ButtonPress-1>",
      "update; event generate .parameters.domain.type.range <ButtonPress-1>",
      "set var_from 1; set var_to 9; set var_step 2; .parameters.menu.save invoke",
      "set var_name x; SetType 2; SetDomain 1; set var_single 1,5; ParameterApply",
      "set var_name x; SetType 2; SetDomain 7; set var_value {0.5 1.5}; set var_default 1.5; ParameterApply",
      "set var_name s; SetType 4; SetDomain 1; set var_single {a b}; ParameterApply",
      "set var_name c; SetType 1; SetDomain 8; set var_compute {n*2 + 1}; ParameterApply",
      // A wrong parameter made and deleted again.
      "set var_name w; SetType 1; ParameterApply; set var_name w; .parameters.menu.delete invoke",
      ".mbar.view.menu invoke 1",
      "set var_0 prep.sh; set var_1 {in.dat, input=tmpl}; set var_2 {solve $n $x}; set var_3 res.dat",
      ".overlay.menu.apply invoke",
      "SaveAsPlan built.pln",
  };
  for (const char* step : steps) EXPECT_EQ(prep.Send(step).code, 0) << step;
  EXPECT_EQ(ReadFile(prep / "built.pln"), PLAN);
  EXPECT_EQ(ReadFile(prep / "typed.pln"), PLAN);

  // Find brings a parameter back into the dialog; Apply unchanged keeps it
  // in its place.
  EXPECT_EQ(prep.Send("set var_name n; .parameters.menu.edit invoke; "
                      "list $var_label $var_type $var_domain $var_from $var_to $var_step "
                      "[winfo exists .parameters.domain.default.range.stepentry]")
                .result,
            "Count 1 3 1 9 2 1");
  EXPECT_EQ(prep.Send("ParameterApply; SavePlan; list $var_name $var_type").result, "{} {}");
  EXPECT_EQ(ReadFile(prep / "built.pln"), PLAN);
  // The Tasks dialog reads the tasks back into its fields.
  EXPECT_EQ(prep.Send("OverlayClose; OverlayClear; Overlay; list $var_0 $var_1 $var_2 $var_3 $var_4").result,
            "prep.sh {in.dat, input=tmpl} {solve $n $x} res.dat {}");
  EXPECT_EQ(prep.process().Result().err,
            "*** User notice ***\nString \"1,5\" is not a floating point number\n"
            "*** User notice ***\nParameter values were not saved.\nProbably the parameter description is incomplete\n");
}

// Every refusal of the dialogs: its notice, the plan text as it was, and a
// dialog that stays usable. Run as one batch script, case by case.
TEST(PreparatorDialogs, RefusalsGiveTheirNoticeAndChangeNothing) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  const std::string plan = "parameter a integer;\nparameter l logical default true;\nparameter c integer compute a;\n";
  // The notices of a plan text that does not parse.
#define BAD                                                                                                  \
  "Invalid plan construct in <character string>, line 4, character 9:\nparameter\n        ^--- Name expected\n" \
  "Error found in the plan text.\n"
  // A refusal fails the command in batch mode, with the result "COMMAND was
  // refused"; the script goes on here since each case is caught.
  struct Case {
    const char* script;
    const char* notices;
    const char* result = "ParameterApply was refused";
  } cases[] = {
      {"ParameterFind", "No name is being specified for the parameter\n", "ParameterFind was refused"},
      {"set var_name zz; ParameterFind", "Parameter \"zz\" is not found\n", "ParameterFind was refused"},
      {"set var_name zz; ParameterDelete", "Parameter \"zz\" is not found\n", "ParameterDelete was refused"},
      {"set var_name a; ParameterDelete",
       "Parameter \"a\" is used in the expression of parameter \"c\".\nDelete operation not attempted.\n",
       "ParameterDelete was refused"},
      {"set var_name n; set var_type {}; ParameterApply", "No type is being specified for the parameter\n"},
      {"set var_name l; ParameterFind; ParameterApply",
       "Parameter values were not saved.\nProbably the parameter description is incomplete\n"},
      {"set var_name {n m}; SetType 1; ParameterApply",
       "\"n m\" is not a valid name: a name is a letter or \"_\" followed by letters, digits and \"_\", at most 255 "
       "characters.\n"},
      {"set var_name n; set var_label \"two\\nlines\"; SetType 1; ParameterApply",
       "The field \"Label\" holds a line end; a field is one line.\n"},
      {"set var_name n; SetType 1; SetDomain 1; set var_single x; ParameterApply",
       "String \"x\" is not an integer\n"
       "Parameter values were not saved.\nProbably the parameter description is incomplete\n"},
      // A number is the whole field, in the C locale as in any other.
      {"set var_name n; SetType 2; SetDomain 3; set var_from 1,5; ParameterApply",
       "String \"1,5\" is not a floating point number\n"
       "Parameter values were not saved.\nProbably the parameter description is incomplete\n"},
      {"set var_name n; SetType 1; SetDomain 5; set var_points 3x; ParameterApply",
       "String \"3x\" is not an integer\n"
       "Parameter values were not saved.\nProbably the parameter description is incomplete\n"},
      {"set var_name n; SetType 2; SetDomain 3; set var_from 1e999; ParameterApply",
       "String \"1e999\" is not a floating point number\n"
       "Parameter values were not saved.\nProbably the parameter description is incomplete\n"},
      {"set var_name n; SetType 1; SetDomain 7; set var_value {1 2 3}; set var_default {2 3}; ParameterApply",
       "More than one value is specified for select oneof\n"
       "Parameter values were not saved.\nProbably the parameter description is incomplete\n"},
      {"set var_name n; SetType 4; SetDomain 6; set var_value {a \"b}; ParameterApply",
       "The field \"Values\" holds a double quote that is not closed.\n"
       "Parameter values were not saved.\nProbably the parameter description is incomplete\n"},
      {"set var_name n; SetType 1; SetDomain 8; set var_compute {a +}; ParameterApply",
       "Invalid plan construct in <character string>, line 1, character 3:\na +\n  ^--- name, number, '-', '!' or "
       "'(' expected\nIncorrect expression: a +\n"
       "Parameter values were not saved.\nProbably the parameter description is incomplete\n"},
      {"set var_name n; SetType 1; SetDomain 3; set var_step 0; ParameterApply",
       "Invalid plan construct in <character string>, line 4, character 33:\n"
       "parameter n integer range step 0;\n                                ^--- 'step' value must be "
       "different than 0\n"
       "Parameter values were not saved.\nProbably the parameter description is incomplete\n"},
      {"Overlay; set var_2 \"run\\nx\"; OverlayApply", "The field \"Main Task:\" holds a line end; a field is one line.\n",
       "OverlayApply was refused"},
      {"Overlay; set var_1 {\"in}; OverlayApply",
       "The field \"Input Files:\" holds a double quote that is not closed.\n", "OverlayApply was refused"},
      // Commands on a closed dialog do nothing.
      {"ParameterClose; set var_name a; SetType 4; ParameterApply; ParameterDelete; ParameterFind; ParameterClear; "
       "OverlayClose; set var_2 run; OverlayApply; OverlayClear; Parameters",
       "", ""},
      // A text that does not parse: every command that needs the model says
      // so and does nothing.
      {"Overlay; .plan.text insert end parameter; "
       "set failed [lmap command {ParameterFind ParameterDelete ParameterApply OverlayApply} {catch $command}]; "
       "ParameterClose; lappend failed [catch Parameters]; OverlayClose; lappend failed [catch Overlay]; "
       "lappend failed [winfo exists .parameters]; .plan.text delete {end - 10 chars} {end - 1 chars}; set failed",
       BAD "Find operation not attempted.\n" BAD "Delete operation not attempted.\n" BAD
       "Apply operation not attempted.\n" BAD "Apply operation not attempted.\n" BAD
       "Parameters dialog not opened.\n" BAD "Tasks dialog not opened.\n",
       "1 1 1 1 1 1 0"},
  };
  std::string script = "set plan " + TclWord(plan) + "\n.plan.text insert end $plan\nParameters\nset n 0\n";
  std::string expected;
  int n = 0;
  for (const Case& c : cases) {
    script += "ParameterClear; SetDomain {}\ncatch {" + std::string(c.script) +
              "} why\nputs stderr \"--- [incr n] [expr {[.plan.text get 1.0 {end - 1 chars}] eq $plan}] $why\"\n"
              "if {![winfo exists .parameters]} Parameters\n";
    expected += c.notices + std::string("--- ") + std::to_string(++n) + " 1 " + c.result + "\n";
  }
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  ChildResult result = prep.Batch(script);
  EXPECT_EQ(result.status, 0);
  // The notices without their header lines.
  std::string notices;
  for (size_t at = 0; at < result.err.size();) {
    size_t end = result.err.find('\n', at);
    std::string line = result.err.substr(at, end - at + 1);
    at = end + 1;
    if (line.rfind("*** ", 0) != 0) notices += line;
  }
  EXPECT_EQ(notices, expected);
#undef BAD
}

}  // namespace
