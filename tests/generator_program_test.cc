// The Generator `ovtgenerator` as a whole program on an X server of the
// test's own, driven by batch scripts that type into its widgets, press its
// keys and invoke its buttons: its command line, its commands and their
// results, the parameter panel with its status line, paging and focus ring,
// the run and plan it writes (compared with the ones the library writes
// for the same values), and the programs it starts (stand-ins on PATH).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "generator/runfile.h"
#include "generator/typedvalues.h"
#include "generator/values.h"
#include "tests/support/background.h"
#include "tests/support/plan.h"
#include "tests/support/standin.h"
#include "tests/support/testsupport.h"
#include "tests/support/userinput.h"
#include "tests/support/xserver.h"

namespace {

using testsupport::Background;
using testsupport::ChildResult;
using testsupport::ReadFile;
using testsupport::StandIns;
using testsupport::TempDir;
using testsupport::TestPlan;
using testsupport::WriteFile;
using testsupport::XServer;

// What every batch script can use: note writes its words as a line of the
// file "notes"; enter gives an entry the focus, empties it and types the
// text key by key; press sends a key (Return, Tab, Shift-Tab) to the widget
// that has the focus.
const char PRELUDE[] = R"(
proc note {args} { set f [open notes a]; puts $f [join $args]; close $f }
proc press {key} { event generate [focus] <$key>; update }
proc enter {w text} {
    focus -force $w
    update
    $w delete 0 end
    foreach c [split $text ""] {
        switch -- $c {
            . { set k period } , { set k comma } - { set k minus } + { set k plus } " " { set k space }
            default { set k $c }
        }
        event generate $w <KeyPress> -keysym $k
    }
    update
}
)";

// A Generator on the test's X server, run in a directory of its own, with
// stand-ins for ovtdispatcher and ovtgenerator first on its PATH.
class Generator {
 public:
  explicit Generator(const XServer& x) : x_(x) {
    dir_.Chdir();
    standIns_.Add("ovtdispatcher");
    standIns_.Add("ovtgenerator");
  }

  StandIns& standIns() { return standIns_; }
  // The path of a stand-in, as a script names it.
  std::string StandIn(const std::string& name) const { return standIns_.bin() + "/" + name; }

  std::vector<std::string> Environment() const {
    std::vector<std::string> settings = x_.Environment();
    for (const std::string& setting : standIns_.Environment()) settings.push_back(setting);
    return settings;
  }

  // Runs the Generator, under the name "ovtgenerator", with the words and
  // extra environment settings; waits at most 60 s for its end.
  ChildResult Run(const std::vector<std::string>& words, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{"ovtgenerator"};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<std::string> settings = Environment();
    settings.insert(settings.end(), environment.begin(), environment.end());
    Background program(TESSARY_GENERATOR, argv, settings);
    EXPECT_TRUE(program.Wait(60)) << "the Generator did not end";
    return program.Result();
  }

  // Runs the Generator to a fatal end: the report shows in its message
  // window, which the test closes as a user does. Its status and output;
  // what the window showed in *shown.
  ChildResult RunToFatal(const std::vector<std::string>& words, std::string* shown) {
    std::vector<std::string> argv{"ovtgenerator"};
    argv.insert(argv.end(), words.begin(), words.end());
    Background program(TESSARY_GENERATOR, argv, Environment());
    *shown = testsupport::CloseFatalNotice(x_);
    EXPECT_TRUE(program.Wait(30)) << "the Generator did not end";
    return program.Result();
  }

  // Runs a batch script (after the prelude) as "-b job.tcl".
  ChildResult Batch(const std::string& script) {
    WriteFile("job.tcl", std::string(PRELUDE) + script);
    return Run({"-b", "job.tcl"});
  }

  // The lines the scripts noted, from the first; then forgets them.
  std::vector<std::string> Notes() {
    std::vector<std::string> lines = testsupport::Lines(ReadFile(dir_ / "notes"));
    unlink((dir_ / "notes").c_str());
    return lines;
  }

  // The programs the stand-ins recorded with their arguments, sorted (they
  // run at the same time); waits at most 10 s for count of them.
  std::vector<std::string> Records(std::size_t count) const { return standIns_.Records(count); }

  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  const XServer& x_;
  TempDir dir_;
  StandIns standIns_;
};


using testsupport::Contains;

// Every kind of displayed parameter, a hidden one, a computed one, tasks,
// settings and a configuration; a name with an upper-case first letter; a
// label and selection values with blanks, quotes, brackets, braces and
// dollar signs.
const char PLAN[] =
    "set nodefiles keep;\n"
    "parameter n label \"Count\" integer;\n"
    "parameter x label \"Say \\\"hi\\\" [now] $HOME {\" float range from 0 to 1 step 0.5;\n"
    "parameter k integer range from 0 to 10 points 3;\n"
    "parameter r integer random from 3 to 3 points 2;\n"
    "parameter flag logical default true;\n"
    "parameter mode text select oneof \"fast\" \"slow mode\" \"x{y $z\" default \"fast\";\n"
    "parameter Sizes integer select anyof 1 2 3 4 5 6 7 default 2;\n"
    "parameter hidden displayoff integer default 7;\n"
    "parameter c integer compute n * 2;\n"
    "parameter f float;\n"
    "parameter name text;\n"
    "task main\nexecute prog $n $name\nendtask\n"
    "configuration \"nodes.cfg\"\n";

TEST(GeneratorProgram, CommandLine) {
  START_X(x);
  Generator gen(x);
  ChildResult banner = gen.Run({"-v"});
  EXPECT_EQ(banner.status, 0);
  EXPECT_EQ(banner.out.rfind("Tessary Generator 0.9.0b for ", 0), 0u) << banner.out;
  EXPECT_TRUE(Contains(banner.out, "\nCreated ")) << banner.out;

  // After -t, -v is a plan name. A plan that cannot be read ends the
  // program, and the window shows why before it goes.
  std::string shown;
  ChildResult traced = gen.RunToFatal({"-t", "-v"}, &shown);
  EXPECT_EQ(traced.status, 1);
  EXPECT_TRUE(Contains(traced.err, "Unable to read user plan \"-v\": No such file or directory.\n")) << traced.err;
  EXPECT_TRUE(Contains(traced.err, "*** Fatal error - operating system ***\nUser plan not found\n"));
  EXPECT_EQ(shown, "Unable to read user plan \"-v\": No such file or directory.\n\nUser plan not found");

  ChildResult bare = gen.Run({"-b"});
  EXPECT_EQ(bare.status, 1);
  EXPECT_TRUE(Contains(bare.err, "Batch mode needs a Tcl script file after -b.\n")) << bare.err;

  // A batch script runs instead of the plan named after it, and ends the
  // program with status 0; -t traces the commands it calls. Without a plan
  // a value has nowhere to go: the script ends there with status 1.
  WriteFile("plan.pln", PLAN);
  WriteFile("job.tcl", std::string(PRELUDE) + "note [wm title .] [winfo exists .par.p_n]\nGeneratorExit\n");
  ChildResult batch = gen.Run({"-t", "-b", "job.tcl", "plan.pln"});
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(gen.Notes(), std::vector<std::string>{"Tessary Generator: no user plan 0"});
  EXPECT_EQ(batch.out, "");
  EXPECT_EQ(batch.err, "");
  WriteFile("job.tcl", "SetParameter n 3\nnote late\n");
  batch = gen.Run({"-t", "-b", "job.tcl", "plan.pln"});
  EXPECT_EQ(batch.status, 1) << batch.err;
  EXPECT_EQ(batch.out, "SetParameter n 3 \n");
  EXPECT_EQ(batch.err,
            "*** User notice ***\nUnable to find parameter \"n\" in SetParameter\n"
            "*** Fatal error - operating system ***\nThe value \"3\" of \"n\" is not stored\n");

  // A plan that does not parse ends the program after the parser's notice.
  WriteFile("bad.pln", "parameter n integer\n");
  ChildResult bad = gen.RunToFatal({"bad.pln"}, &shown);
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(Contains(bad.err, "Invalid plan construct in bad.pln, line ")) << bad.err;
  EXPECT_EQ(shown.rfind("Invalid plan construct in bad.pln, line ", 0), 0u) << shown;
  // So does one written with CR LF line ends, at its first line.
  WriteFile("crlf.pln", "parameter n integer;\r\ntask main\r\nexecute x\r\nendtask\r\n");
  ChildResult crlf = gen.RunToFatal({"crlf.pln"}, &shown);
  EXPECT_EQ(crlf.status, 1);
  EXPECT_TRUE(Contains(crlf.err, "Invalid plan construct in crlf.pln, line 1, character 21:\nparameter n integer;\n"
                                 "                    ^--- The line holds a carriage return (CR LF line ends?)\n"))
      << crlf.err;

  ChildResult failing = gen.Batch("error \"no such thing\"\n");
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(failing.err, "*** Fatal error - operating system ***\nno such thing\n");

  ChildResult blind = gen.Run({"plan.pln"}, {"DISPLAY"});
  EXPECT_EQ(blind.status, 1);
  EXPECT_EQ(blind.out, "");
  EXPECT_EQ(blind.err.rfind("Tcl_DStringFree done\n*** User notice", 0), 0u) << blind.err;
  EXPECT_TRUE(Contains(blind.err, "failed to initialize Tk\n")) << blind.err;
  EXPECT_TRUE(Contains(blind.err, "*** Fatal error - operating system ***\nprogram initialization failed.\n"));
}

// The window, opened on a plan named on the command line, with tracing.
TEST(GeneratorProgram, WindowWithAPlan) {
  START_X(x);
  Generator gen(x);
  WriteFile("plan.pln", PLAN);
  std::vector<std::string> argv{"ovtgenerator", "-t", "plan.pln", "extra"};
  Background program(TESSARY_GENERATOR, argv, gen.Environment());
  ASSERT_TRUE(x.WaitForApp("tk"));
  const char* probes[][2] = {
      {"wm title .", "Tessary Generator: plan.pln"},
      {"pack slaves .", ".mbar .appvars .scroll .par"},
      {"lmap i {0 1 2 3 4 5 6 7 8 9} {expr {[.mbar.file.menu type $i] eq {separator} ? {-} :"
       " [list [.mbar.file.menu entrycget $i -label] [.mbar.file.menu entrycget $i -command]]}}",
       "{Open... OpenPlan} - {{Save Plan} SavePlan} {{Save Plan As...} SaveAsPlan} - {{Save Run} SaveRun} "
       "{{Save Run As...} SaveAsRun} - {Dispatcher Dispatcher} {Exit GeneratorExit}"},
      {"set _var_appvars", "undefined variables: 3 (n, f, name),  jobs generated: 18"},
      {"winfo exists .par.p_hidden", "0"},
      {".par.p_x.label.label cget -text", "Say \"hi\" [now] $HOME { (float):"},
      {".par.p_mode.frame1.button2 cget -text", "x{y $z"},
      {"set label_mode", "1 value       fast"},
      {"SetParameter n 3; set label_n", "1 value       3"},
  };
  for (auto& probe : probes) {
    auto answer = x.Send("tk", probe[0]);
    EXPECT_EQ(answer.code, 0) << probe[0] << ": " << answer.result;
    EXPECT_EQ(answer.result, probe[1]) << probe[0];
  }
  x.Send("tk", "GeneratorExit", 10, true);
  ASSERT_TRUE(program.Wait(10));
  ChildResult result = program.Result();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "OpenPlan plan.pln \nSetParameter n 3 \n");
}

// The check buttons of Sizes after the script: 2 from the plan, 1 and 7
// invoked.
bool SizeChecked(const Parameter*, int index) { return index == 0 || index == 1 || index == 6; }

// Values typed and picked through the widgets; the status line after each
// change; the run and the plan written, which equal those the library
// writes for the same values, and which open again to the same run.
TEST(GeneratorProgram, TypedValuesGiveTheLibrarysRun) {
  START_X(x);
  Generator gen(x);
  WriteFile("plan.pln", PLAN);
  // A window tall enough for every panel.
  ChildResult typed = gen.Batch(R"(
OpenPlan plan.pln
wm geometry . 600x1000
update
note $_var_appvars
enter .par.p_n.value.entry 12
press Return
note $label_n | $_var_appvars
enter .par.p_x.step.entry 0.25
focus -force .par.p_k.points.entry
update
note $label_x
enter .par.p_k.points.entry 4
press Return
note $label_k | $_var_appvars
enter .par.p_flag.value.entry false
press Return
note $label_flag
.par.p_mode.frame1.button2 invoke
note $label_mode
.par.p_Sizes.frame1.button0 invoke
.par.p_Sizes.frame2.button6 invoke
note $label_Sizes | $_var_appvars
enter .par.p_f.value.entry 2.5
press Return
enter .par.p_name.value.entry "two words"
note $_var_appvars
SaveAsRun out.run
note [wm title .]
SaveAsPlan saved.pln
note [wm title .]
)");
  EXPECT_EQ(gen.Notes(), (std::vector<std::string>{
                             "undefined variables: 3 (n, f, name),  jobs generated: 18",
                             "1 value       12 | undefined variables: 2 (f, name),  jobs generated: 18",
                             "5 values      0 0.25 0.5 0.75 1",
                             "4 values      0 3 6 10 | undefined variables: 2 (f, name),  jobs generated: 40",
                             "1 value       false",
                             "1 value       x{y $z",
                             "3 values      1 2 7 | undefined variables: 2 (f, name),  jobs generated: 120",
                             "undefined variables: 1 (name),  jobs generated: 120",
                             "Tessary Generator: out.pln",
                             "Tessary Generator: saved.pln",
                         }));
  // The text typed last was stored by the save, which takes the entry that
  // has the focus first.
  ASSERT_EQ(typed.status, 0) << typed.err;
  EXPECT_EQ(typed.err, "");

  TestPlan plan(PLAN);
  const char* sets[][3] = {{"n", "", "12"},     {"x", "step", "0.25"}, {"k", "points", "4"},     {"flag", "", "false"},
                           {"mode", "", "2"},   {"Sizes", "0", "1"},   {"f", "", "2.5"},      {"name", "", "two words"}};
  for (auto& set : sets) ASSERT_TRUE(SetParameterValue(plan[set[0]], set[1], set[2], SizeChecked)) << set[0];
  CountJobs(plan.get());
  ASSERT_EQ(WriteRun(plan.get(), (gen / "library.run").c_str()), 0);
  ASSERT_EQ(SavePlanFile(plan.get(), (gen / "library.pln").c_str()), 0);
  EXPECT_EQ(ReadFile("out.run"), ReadFile("library.run"));
  EXPECT_EQ(ReadFile("saved.pln"), ReadFile("library.pln"));
  EXPECT_TRUE(Contains(ReadFile("out.run"), "\n119 4 3 1 2 \"24\"\n")) << ReadFile("out.run");

  ChildResult again = gen.Batch("OpenPlan saved.pln\nnote $_var_appvars\nSaveAsRun again.run\n");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(gen.Notes(), std::vector<std::string>{"jobs generated: 120"});
  EXPECT_EQ(ReadFile("again.run"), ReadFile("out.run"));
}

// Numbers typed into the panel are read whole, with a decimal point, in
// the C locale and in one with a decimal comma alike: "1,5", "1.2.3" and
// "3x" are refused with a notice naming them, never stored as 1, 1.2 or 3
// (in a batch script the refusal ends the script before anything is
// written).
TEST(GeneratorProgram, TypedNumbersAreReadWholeInEveryLocale) {
  START_X(x);
  Generator gen(x);
  WriteFile("plan.pln", "parameter f float;\nparameter k integer range from 0 to 10 points 2;\n");
  auto type = [&](const char* locale, const std::string& entry, const std::string& text) {
    WriteFile("job.tcl", std::string(PRELUDE) + "OpenPlan plan.pln\nupdate\nenter " + entry + " " + text +
                             "\npress Return\nnote $label_f | $label_k\nSaveAsRun out.run\n");
    return gen.Run({"-b", "job.tcl"}, {locale});
  };
  const char* const refused[][3] = {
      {".par.p_f.value.entry", "1,5", "String \"1,5\" is not a floating point number.\n"},
      {".par.p_f.value.entry", "1.2.3", "String \"1.2.3\" is not a floating point number.\n"},
      {".par.p_k.points.entry", "3x",
       "String \"3x\" is not an integer.\nThe string is being ignored. Please, type a new value.\n"},
  };
  for (const char* locale : {"LC_ALL=C", "LC_ALL=de_DE.UTF-8"}) {
    for (const auto& r : refused) {
      ChildResult typed = type(locale, r[0], r[1]);
      EXPECT_EQ(typed.status, 1) << locale << " " << r[1];
      EXPECT_EQ(typed.err.rfind(std::string("*** Warning - user input ***\n") + r[2], 0), 0u)
          << locale << " " << typed.err;
      EXPECT_EQ(access("out.run", F_OK), -1) << locale << " " << r[1];
    }
    ChildResult typed = type(locale, ".par.p_f.value.entry", "1.5");
    ASSERT_EQ(typed.status, 0) << locale << typed.err;
    EXPECT_EQ(gen.Notes(), (std::vector<std::string>{"1 value       1.5 | 2 values      0 10"})) << locale;
    EXPECT_EQ(typed.err, "") << locale;
    EXPECT_TRUE(Contains(ReadFile("out.run"), "variable f constant \"1.5\";\n")) << ReadFile("out.run");
    unlink("out.run");
  }
}

// Thirty parameters, a selection without values after them and a hidden
// one last, in a window whose page holds three and a half: the scrollbar
// moves the page by whole parameters (its end to the last full page), Tab
// and Shift-Tab page to their
// target and go round the ring (which leaves out the empty selection), and
// a taller window shows more. Each note gives the first parameter packed,
// how many are, the focus, the page's offset in parameters from the
// scrollbar, and whether the scrollbar's end is the page's.
TEST(GeneratorProgram, PagingAndTheFocusRing) {
  START_X(x);
  Generator gen(x);
  std::string plan;
  for (int i = 1; i <= 30; ++i) plan += "parameter v" + std::to_string(i) + " integer default " + std::to_string(i) + ";\n";
  plan += "parameter none text select oneof;\nparameter tail displayoff integer default 0;\n";
  WriteFile("thirty.pln", plan);
  ChildResult paged = gen.Batch(R"(
proc page {} {
    global h total
    lassign [.scroll get] top bottom
    set offset [expr {round($top * $total)}]
    set end [expr {min(1.0, double($offset + [winfo height .] - 80) / $total)}]
    note [lindex [pack slaves .par] 0] [llength [pack slaves .par]] [focus] | \
        [expr {$offset / $h}] [expr {abs($bottom - $end) < 1e-5}]
}
proc height {frames} {
    global h
    wm geometry . 600x[expr {80 + round($frames * $h)}]
    update
}
OpenPlan thirty.pln
set h [winfo reqheight .par.p_v1]
set total [expr {30 * $h + [winfo reqheight .par.p_none]}]
height 3.5
page
ScrollParameters yview scroll 1 units
update
page
ScrollParameters yview scroll -1 pages
ScrollParameters yview moveto 0.5
update
page
ScrollParameters yview moveto 1.0
update
page
note $label_none | [winfo children .par.p_none]
ScrollParameters yview moveto 0
update
focus -force .par.p_v3.value.entry
update
press Tab
page
press Shift-Tab
press Shift-Tab
press Shift-Tab
page
focus -force .par.p_v1.value.entry
update
press Shift-Tab
page
press Tab
page
height 6.5
page
)");
  EXPECT_EQ(gen.Notes(), (std::vector<std::string>{
                             ".par.p_v1 4  | 0 1",
                             ".par.p_v2 4  | 1 1",
                             ".par.p_v16 4  | 15 1",
                             ".par.p_v29 3  | 28 1",
                             "value is undefined | .par.p_none.label",
                             ".par.p_v2 4 .par.p_v4.value.entry | 1 1",
                             ".par.p_v1 4 .par.p_v1.value.entry | 0 1",
                             ".par.p_v30 2 .par.p_v30.value.entry | 29 1",
                             ".par.p_v1 4 .par.p_v1.value.entry | 0 1",
                             ".par.p_v1 7 .par.p_v1.value.entry | 0 1",
                         }));
  EXPECT_EQ(paged.status, 0) << paged.err;
}

// The commands' results through the program: a missing plan, undefined
// values, runs and plans saved under new names, the file prompt answered
// and closed, further plans in further Generators, and a failed save that
// ends the batch script and keeps the name.
TEST(GeneratorProgram, CommandsAndTheirResults) {
  START_X(x);
  Generator gen(x);
  // The check buttons of a and the entry of a_0 never share a variable.
  WriteFile("plan.pln",
            "parameter n integer;\nparameter m integer default 1;\n"
            "parameter a integer select anyof 1 2 default 1;\nparameter a_0 integer default 5;\n");
  ChildResult commands = gen.Batch(R"(
note [catch {OpenPlan missing.pln} msg] $msg | [wm title .]
note [catch SaveAsPlan msg] $msg
note [catch SaveRun msg] $msg
OpenPlan plan.pln
wm geometry . 600x1000
update
note [catch SaveRun msg] $msg
enter .par.p_a_0.value.entry 7
press Return
.par.p_a.frame1.button1 invoke
note $label_a | $label_a_0
SetParameter n 5
SaveAsRun r1.run
note [wm title .] [file exists r1.run] [file exists r1.pln]
SavePlan
note [file exists r1.pln]
after 100 { destroy .fileopen }
note [catch SaveAsPlan msg] $msg | [wm title .]
after 100 {
    if {![winfo viewable .fileopen.entry]} { tkwait visibility .fileopen.entry }
    focus -force .fileopen.entry
    foreach k {p r o m p t e d period p l n} { event generate .fileopen.entry <KeyPress> -keysym $k }
    event generate .fileopen.entry <Return>
}
note [catch SaveAsPlan msg] $msg | [wm title .] [file exists prompted.pln]
OpenPlan other.pln
NewPlan
enter .par.p_m.value.entry 9
SaveRun
note [wm title .]
SaveAsPlan missing/dir/x.pln
note not reached
)");
  EXPECT_EQ(commands.status, 1);
  EXPECT_EQ(gen.Notes(), (std::vector<std::string>{
                             "1 User plan not found | Tessary Generator: no user plan",
                             "1 No user plan to save",
                             "1 No name for the user plan has been specified",
                             "1 The generation of jobs has not been successful",
                             "2 values      1 2 | 1 value       7",
                             "Tessary Generator: r1.pln 1 0",
                             "1",
                             "0  | Tessary Generator: r1.pln",
                             "0  | Tessary Generator: prompted.pln 1",
                             "Tessary Generator: prompted.pln",
                         }));
  EXPECT_TRUE(Contains(commands.err, "Unable to read user plan \"missing.pln\": No such file or directory.\n")) << commands.err;
  EXPECT_TRUE(Contains(commands.err, "The number of undefined variables is 1.\nThe undefined variables are \"n\".\n"));
  EXPECT_TRUE(Contains(commands.err, "*** Fatal error - operating system ***\n"
                                     "Saving of user values has not been successful\n"));
  EXPECT_TRUE(Contains(ReadFile("prompted.run"), "variable m constant \"9\";")) << ReadFile("prompted.run");
  EXPECT_EQ(gen.Records(2), (std::vector<std::string>{"ovtgenerator", "ovtgenerator [other.pln]"}));
}

// The window as a user drives it with keys and the wheel: a plan opened
// from the menu that does not parse leaves the window as it was and says
// why in it; a refused typed value is shown in the window and its entry
// shows again what it showed; the wheel over the scrollbar, which asks for
// 5 units at a time, and over the panel moves by one parameter each way;
// the keys, the trough and the slider move the panel.
TEST(GeneratorProgram, WindowShowsItsNoticesAndKeepsItselfOnABadPlan) {
  START_X(x);
  Generator gen(x);
  WriteFile("bad.pln", "parameter n integer\nparameter m integer;\n");
  std::string plan = "parameter n integer;\n";
  for (int i = 1; i <= 20; ++i) plan += "parameter v" + std::to_string(i) + " integer default " + std::to_string(i) + ";\n";
  WriteFile("plan.pln", plan);
  Background program(TESSARY_GENERATOR, {"ovtgenerator"}, gen.Environment());
  ASSERT_TRUE(x.WaitForApp("tk"));
  ASSERT_EQ(x.Send("tk", PRELUDE).code, 0);
  auto send = [&](const std::string& script) { return x.Send("tk", script).result; };
  // File, Open... and the name typed into the prompt.
  auto open = [&](const std::string& name) {
    x.Post("tk", ".mbar.file.menu invoke 0");
    ASSERT_TRUE(x.Await("tk", "winfo exists .fileopen", "1"));
    send("enter .fileopen.entry " + name + "; event generate .fileopen.entry <Return>");
    ASSERT_TRUE(x.Await("tk", "winfo exists .fileopen", "0"));
  };

  open("bad.pln");
  EXPECT_TRUE(x.Await("tk", "string match *plan?file [" + std::string(testsupport::NOTICE_TEXT) + "]", "1"));
  EXPECT_EQ(send(testsupport::NOTICE_TEXT),
            "Invalid plan construct in bad.pln, line 2, character 1:\nparameter m integer;\n"
            "^--- Semicolon expected\n\nError found in the plan file");
  EXPECT_EQ(send("list [wm title .] [pack slaves .] [winfo exists .bgerrorDialog]"),
            "{Tessary Generator: no user plan} .mbar 0");
  EXPECT_EQ(send(testsupport::NOTICE_CLICK_OK), "0");

  // The window opens the next plan as if nothing had happened.
  open("plan.pln");
  ASSERT_TRUE(x.Await("tk", "wm title .", "Tessary Generator: plan.pln"));
  send("wm geometry . 600x300; update");
  EXPECT_EQ(send("set _var_appvars"), "undefined variables: 1 (n),  jobs generated: 1");

  // Typed with keys: a refused text, a good one, a refused one again.
  struct Typed {
    const char* text;
    const char* entry;
    const char* label;
    const char* notice;
  } typed[] = {
      {"12a", "", "value is undefined",
       "String \"12a\" is not an integer.\nThe string is being ignored. Please, type a new value."},
      {"12", "12", "1 value       12", ""},
      {"x", "12", "1 value       12",
       "String \"x\" is not an integer.\nThe string is being ignored. Please, type a new value."},
  };
  for (const Typed& t : typed) {
    send(std::string("enter .par.p_n.value.entry ") + t.text + "; press Return");
    EXPECT_TRUE(x.Await("tk", testsupport::NOTICE_TEXT, t.notice)) << t.text;
    EXPECT_EQ(send("set var_n"), t.entry) << t.text;
    EXPECT_EQ(send("set label_n"), t.label) << t.text;
    if (*t.notice) {
      EXPECT_EQ(send(testsupport::NOTICE_CLICK_OK), "0");
    }
  }

  // The wheel: button 5 down, button 4 up, one parameter each.
  const char WHEEL[] = "event generate .scroll <ButtonPress-%d> -x 2 -y 20; update; lindex [pack slaves .par] 0";
  char wheel[128];
  std::vector<std::string> firsts;
  for (int button : {5, 5, 4}) {
    snprintf(wheel, sizeof wheel, WHEEL, button);
    firsts.push_back(send(wheel));
  }
  EXPECT_EQ(firsts, (std::vector<std::string>{".par.p_v1", ".par.p_v2", ".par.p_v1"}));

  // The wheel over the panel itself, whatever is under the pointer; the
  // keys with the focus in an entry, where Home and End move the cursor and
  // Control-Home and Control-End the panel; a click in the trough and a
  // dragged slider. A page of 220 pixels shows two frames of 84 whole and
  // a third in part, which begins the next page; End shows the last page,
  // the last two.
  const std::string FIRST = "; update; lindex [pack slaves .par] 0";
  const std::string KEY = "event generate [focus] <KeyPress> -keysym ";
  const std::string TROUGH = "event generate .scroll <ButtonPress-1> -x 6 -y [expr {[winfo height .scroll] - 30}]; "
                             "event generate .scroll <ButtonRelease-1> -x 6 -y [expr {[winfo height .scroll] - 30}]";
  const std::string steps[][2] = {
      {"event generate .par.p_v1.value.entry <ButtonPress-5>", ".par.p_v2"},
      {"event generate .par.p_v2.label.text <ButtonPress-4>", ".par.p_v1"},
      {"event generate .par <ButtonPress-5>", ".par.p_v2"},
      {"event generate .par.p_v2.value.entry <ButtonPress-4>", ".par.p_v1"},
      {"focus -force .par.p_v1.value.entry; update; " + KEY + "Next", ".par.p_v3"},
      {KEY + "Next", ".par.p_v5"},
      {KEY + "Prior", ".par.p_v3"},
      {KEY + "End; " + KEY + "Home", ".par.p_v3"},
      {"event generate [focus] <Control-Key-End>", ".par.p_v19"},
      {"event generate [focus] <Control-Key-Home>", ".par.p_n"},
      {"focus -force .mbar; update; " + KEY + "End", ".par.p_v19"},
      {KEY + "Home", ".par.p_n"},
      {TROUGH, ".par.p_v2"},
      {TROUGH, ".par.p_v4"},
      // From the top, the slider dragged a third of the trough down.
      {KEY + "Home; update; event generate .scroll <ButtonPress-1> -x 6 -y 30; "
       "event generate .scroll <Motion> -x 6 -y [expr {30 + [winfo height .scroll] / 3}] -state 256; "
       "event generate .scroll <ButtonRelease-1> -x 6 -y [expr {30 + [winfo height .scroll] / 3}]",
       ".par.p_v7"},
  };
  for (const auto& step : steps) EXPECT_EQ(send(step[0] + FIRST), step[1]) << step[0];
  // In an entry End moves the cursor to the end of its text, not the panel.
  EXPECT_EQ(send("focus -force .mbar; update; " + KEY + "Home; update; focus -force .par.p_v1.value.entry; update; "
                 ".par.p_v1.value.entry icursor 0; " + KEY + "End" + FIRST +
                 "; list [focus] [.par.p_v1.value.entry index insert] [lindex [pack slaves .par] 0]"),
            ".par.p_v1.value.entry 1 .par.p_n");

  x.Send("tk", "GeneratorExit", 10, true);
  ASSERT_TRUE(program.Wait(10));
  ChildResult result = program.Result();
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(Contains(result.err, "Invalid plan construct in bad.pln, line 2")) << result.err;
  EXPECT_TRUE(Contains(result.err, "String \"12a\" is not an integer.\n")) << result.err;
}

// What the user types goes where they clicked, however the panel scrolls in
// between: the wheel over the panel, Page Down, a click in the scrollbar's
// trough, its slider dragged and Control-End. The entry clicked holds every
// key typed, and no other parameter changed. Each step notes the first
// parameter shown, so that the test knows the entry left the page.
TEST(GeneratorProgram, ScrollingNeverMovesTheFocus) {
  START_X(x);
  Generator gen(x);
  std::string plan = "parameter p01 integer default 1;\nparameter p02 integer range from 1 step 1;\n";
  for (int i = 3; i <= 25; ++i) {
    plan += "parameter p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " integer default " +
            std::to_string(i) + ";\n";
  }
  WriteFile("plan.pln", plan);
  Background program(TESSARY_GENERATOR, {"ovtgenerator", "plan.pln"}, gen.Environment());
  ASSERT_TRUE(x.WaitForApp("tk"));
  ASSERT_EQ(x.Send("tk", testsupport::USER_INPUT).code, 0);
  auto send = [&](const std::string& script) { return x.Send("tk", script).result; };
  ASSERT_EQ(send("wm geometry . 600x400; update; set _var_appvars"), "undefined variables: 1 (p02),  jobs generated: 1");
  const std::string SHOWN = "; update; lindex [pack slaves .par] 0";
  const std::string TROUGH = "UserClickAt .scroll 6 [expr {[winfo height .scroll] - 30}]";
  const std::string steps[][2] = {
      {"UserClick .par.p_p02.to.entry; UserKeys 3", ".par.p_p01"},
      {"UserWheel .par down; UserWheel .par.p_p03.value.entry down; UserWheel .par down; UserKeys 9", ".par.p_p04"},
      {"UserKeys {Next 1}", ".par.p_p07"},
      {TROUGH + "; UserKeys 7", ".par.p_p10"},
      {"UserDrag .scroll 6 [expr {int([lindex [.scroll get] 0] * [winfo height .scroll]) + 20}] 6 "
       "[expr {[winfo height .scroll] * 3 / 4}]; UserKeys 5",
       ".par.p_p18"},
      {"event generate [focus] <KeyPress> -keysym End -state 4; UserKeys 0", ".par.p_p23"},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(send(step[0] + SHOWN), step[1]) << step[0];
    EXPECT_EQ(send("focus"), ".par.p_p02.to.entry") << step[0];
  }
  EXPECT_EQ(send("UserKeys Return; list $var_p02(to) $label_p02 $_var_appvars"),
            "391750 {391750 values      1 2 3 ... 391748 391749 391750} {jobs generated: 391750}");
  for (int i = 1; i <= 25; ++i) {
    if (i == 2) continue;
    std::string name = std::string(i < 10 ? "p0" : "p") + std::to_string(i);
    EXPECT_EQ(send("list $var_" + name + " $label_" + name),
              std::to_string(i) + " {1 value       " + std::to_string(i) + "}")
        << name;
  }
  x.Send("tk", "GeneratorExit", 10, true);
  ASSERT_TRUE(program.Wait(10));
  EXPECT_EQ(program.Result().status, 0) << program.Result().err;
}

// However small the user makes the window, the menu bar, the status line,
// the scrollbar and the first parameter of the page show whole, whichever
// parameter that is; so do the message window and the file prompt.
TEST(GeneratorProgram, AtItsLeastTheWindowShowsEveryControl) {
  START_X(x);
  Generator gen(x);
  WriteFile("plan.pln",
            "parameter n label \"The number of throws in one series\" integer;\n"
            "parameter x float range from 0 to 1 step 0.5;\nparameter k integer range from 0 to 10 points 3;\n"
            "parameter r integer random from 3 to 9 points 2;\n"
            "parameter Sizes integer select anyof 1 2 3 4 5 6 7 default 2;\n"
            "parameter mode text select oneof \"fast\" \"slow\" default \"fast\";\n");
  Background program(TESSARY_GENERATOR, {"ovtgenerator", "plan.pln"}, gen.Environment());
  ASSERT_TRUE(x.WaitForApp("tk"));
  ASSERT_EQ(x.Send("tk", testsupport::CUT_CONTROLS).code, 0);
  auto send = [&](const std::string& script) { return x.Send("tk", script).result; };
  for (const char* first : {"p_n", "p_x", "p_k", "p_r", "p_Sizes", "p_mode"}) {
    EXPECT_EQ(send("CutControls . .mbar .appvars .scroll [lindex [pack slaves .par] 0]; lindex [pack slaves .par] 0"),
              std::string(".par.") + first);
    EXPECT_EQ(send("CutControls . .mbar .appvars .scroll [lindex [pack slaves .par] 0]"), "") << first;
    send("ScrollParameters yview scroll 1 units; update");
  }
  send("SetParameter n 12a");
  ASSERT_TRUE(x.Await("tk", "winfo ismapped .notice", "1"));
  EXPECT_EQ(send("CutControls .notice"), "");
  x.Post("tk", "SaveAsPlan");
  ASSERT_TRUE(x.Await("tk", "winfo ismapped .fileopen", "1"));
  EXPECT_EQ(send("CutControls .fileopen"), "");
  send("destroy .fileopen");
  x.Send("tk", "GeneratorExit", 10, true);
  ASSERT_TRUE(program.Wait(10));
}

// In batch mode a value, bound or key that SetParameter refuses fails the
// command, as does a refused text in the entry that a save commits first:
// the script ends there with status 1, and no run or plan is written.
TEST(GeneratorProgram, BatchModeEndsAtARefusedValue) {
  START_X(x);
  Generator gen(x);
  const std::string plan = "parameter n integer default 1;\nparameter y float range from 1 to 2 step 1;\n";
  struct Case {
    const char* script;
    const char* save;  // what the script does next, which never happens
    const char* notice;
    const char* result;
  } cases[] = {
      {"SetParameter y(to) 1,5", "SaveRun", "String \"1,5\" is not a floating point number.\n",
       "The value \"1,5\" of \"y(to)\" is not stored"},
      {"SetParameter n 12a", "SaveAsRun other.run", "String \"12a\" is not an integer.\n",
       "The value \"12a\" of \"n\" is not stored"},
      {"SetParameter m 3", "SavePlan", "Unable to find parameter \"m\" in SetParameter\n",
       "The value \"3\" of \"m\" is not stored"},
      {"SetParameter y(width) 3", "Dispatcher", "", "The value \"3\" of \"y(width)\" is not stored"},
      // A save takes the text in the entry with the focus first, and fails
      // when that is refused.
      {"enter .par.p_n.value.entry 2x", "SaveRun", "String \"2x\" is not an integer.\n",
       "The value \"2x\" of \"n\" is not stored"},
      {"enter .par.p_n.value.entry 2x", "Dispatcher", "String \"2x\" is not an integer.\n",
       "The value \"2x\" of \"n\" is not stored"},
      // Typed and entered: the entry's binding fails, which ends the script.
      {"enter .par.p_n.value.entry 2x; press Return", "SaveAsPlan other.pln", "String \"2x\" is not an integer.\n",
       "The value \"2x\" of \"n\" is not stored"},
  };
  WriteFile("plan.pln", plan);
  for (const Case& c : cases) {
    ChildResult result = gen.Batch(std::string("OpenPlan plan.pln\nupdate\n") + c.script + "\n" + c.save + "\n");
    EXPECT_EQ(result.status, 1) << c.script << "; " << c.save;
    EXPECT_TRUE(Contains(result.err, c.notice)) << c.script << "\n" << result.err;
    EXPECT_TRUE(Contains(result.err, std::string("*** Fatal error - operating system ***\n") + c.result + "\n"))
        << c.script << "\n" << result.err;
    EXPECT_EQ(ReadFile("plan.pln"), plan) << c.script << "; " << c.save;
    for (const char* written : {"plan.run", "other.run", "other.pln"}) {
      EXPECT_EQ(access(written, F_OK), -1) << c.script << "; " << c.save << ": " << written;
    }
  }
  EXPECT_EQ(gen.Records(0), std::vector<std::string>{});
}

// Save Plan writes the plan from its statements into the file it was
// opened from: when that drops the file's comment lines or include
// statements it asks first, and Cancel leaves the file byte for byte; a
// batch script never asks. A second Generator started from File, Open on
// a plan that cannot be read shows why in its window before it ends.
TEST(GeneratorProgram, SavePlanAsksFirstAndAFailedSecondStartShowsWhy) {
  START_X(x);
  Generator gen(x);
  gen.standIns().Remove("ovtgenerator");
  ASSERT_EQ(symlink(TESSARY_GENERATOR, (gen.standIns().bin() + "/ovtgenerator").c_str()), 0);
  const std::string plan =
      "# the sweep\nparameter n integer range from 1 to 3 step 1; # up to 3\ninclude \"more.pln\"\n"
      "task main\n# kept\nexecute run $n\nendtask\n";
  WriteFile("plan.pln", plan);
  WriteFile("more.pln", "parameter m float default 0.0;\n");
  WriteFile("plain.pln", "parameter n integer default 1;\n");
  Background program(TESSARY_GENERATOR, {"ovtgenerator", "plan.pln"}, gen.Environment());
  ASSERT_TRUE(x.WaitForApp("tk"));
  const char QUESTION[] =
      "The plan file \"plan.pln\" is written anew from the plan's statements: the 2 comment lines and 1 include "
      "statement it holds will be lost.";
  x.Post("tk", ".mbar.file.menu invoke {Save Plan}");
  EXPECT_EQ(testsupport::AnswerQuestion(x, false), QUESTION);
  EXPECT_EQ(ReadFile("plan.pln"), plan);
  x.Post("tk", ".mbar.file.menu invoke {Save Plan}");
  EXPECT_EQ(testsupport::AnswerQuestion(x, true), QUESTION);
  std::string saved = ReadFile("plan.pln");
  EXPECT_EQ(saved.find("include"), std::string::npos) << saved;
  EXPECT_TRUE(Contains(saved, "parameter m float default 0;\n")) << saved;
  EXPECT_TRUE(Contains(saved, "\n# kept\n")) << saved;
  // Saved as a file that holds nothing to lose: no question.
  EXPECT_EQ(x.Send("tk", "SaveAsPlan plain.pln; list [winfo exists .ask] [wm title .]").result,
            "0 {Tessary Generator: plain.pln}");

  x.Post("tk", ".mbar.file.menu invoke Open...");
  ASSERT_TRUE(x.Await("tk", "winfo exists .fileopen", "1"));
  x.Send("tk", "focus -force .fileopen.entry; update; set name nosuch.pln; event generate .fileopen.entry <Return>");
  EXPECT_EQ(testsupport::CloseFatalNotice(x, "tk #2"),
            "Unable to read user plan \"nosuch.pln\": No such file or directory.\n\nUser plan not found");
  for (int i = 0; i < 100 && x.Apps().size() > 1; ++i) usleep(100000);
  EXPECT_EQ(x.Apps(), std::vector<std::string>{"tk"});
  EXPECT_EQ(x.Send("tk", "wm title .").result, "Tessary Generator: plain.pln");
  x.Send("tk", "GeneratorExit", 10, true);
  ASSERT_TRUE(program.Wait(10));

  WriteFile("plan.pln", plan);
  ChildResult batch = gen.Batch("OpenPlan plan.pln\nSavePlan\n");
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(ReadFile("plan.pln"), saved);
}

// The Dispatcher command writes the run, starts the Dispatcher on it and
// ends the Generator; a Dispatcher that is missing or may not be executed
// is reported, and the Generator goes on.
TEST(GeneratorProgram, DispatcherTakesTheRun) {
  START_X(x);
  Generator gen(x);
  WriteFile("plan.pln", "parameter n integer range from 1 to 2 step 1;\n");
  const std::string dispatcher = gen.StandIn("ovtdispatcher");
  gen.standIns().Add("ovtdispatcher", testsupport::RECORDING_STAND_IN, 0644);
  const std::string script = "OpenPlan plan.pln\n"
                             "note [catch Dispatcher msg] $msg\n"
                             "file attributes {" + dispatcher + "} -permissions 0755\n"
                             "Dispatcher\n"
                             "note not reached\n";
  ChildResult refused = gen.Batch("file delete {" + dispatcher + "}\n" +
                                  "OpenPlan plan.pln\nnote [catch Dispatcher msg] $msg\n");
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(gen.Notes(), std::vector<std::string>{"1 The Dispatcher is not found"});
  EXPECT_EQ(refused.err, "*** User notice - operating system ***\nCannot find the Dispatcher \"ovtdispatcher\"\n");

  gen.standIns().Add("ovtdispatcher", testsupport::RECORDING_STAND_IN, 0644);
  ChildResult started = gen.Batch(script);
  EXPECT_EQ(started.status, 0) << started.err;
  EXPECT_EQ(gen.Notes(), std::vector<std::string>{"1 The Dispatcher is not executable"});
  EXPECT_TRUE(Contains(started.err, "The Dispatcher file \"ovtdispatcher\" does not have the permission to execute\n"))
      << started.err;
  EXPECT_EQ(gen.Records(1), std::vector<std::string>{"ovtdispatcher [plan.run]"});
  EXPECT_TRUE(Contains(ReadFile("plan.run"), "variable n index 0 list \"1\" \"2\";"));
}

}  // namespace
