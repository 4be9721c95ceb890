// The Preparator `ovtpreparator` as a whole program: its command line, its
// window, the plan text saved as the window shows it, the file commands and
// their prompts, and the hand-over to the Generator (a stand-in that records
// how it was started).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/preparator.h"

namespace {

using testsupport::ChildResult;
using testsupport::PreparatorRun;
using testsupport::ReadFile;
using testsupport::TclWord;
using testsupport::XServer;

const char NOTICE[] = "*** User notice ***\n";

// A plan that parses, with everything that is Tcl syntax, a character
// beyond ASCII, comments, and no line end after its last line.
const std::string TRICKY_PLAN =
    "# unbalanced { [ \" $x \\\n"
    "parameter a label \"x {y [z] $w \\\\\" integer default 1;\n"
    "\n"
    "parameter b text default \"}ü\";   # trailing\n"
    "task main\n"
    "   node:execute run {a} $b [c]\n"
    "endtask";

TEST(Preparator, CommandLine) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-v", "plan.pln"}, 0, "Tessary Preparator 0.9.0b for ", ""},
      {{"-b"}, 1, "", "*** Fatal error - user input ***\nBatch mode needs a Tcl script file after -b.\n"},
      {{"-b", "missing.tcl"}, 1, "", "*** Fatal error - operating system ***\ncouldn't read file \"missing.tcl\": no such file or directory\n"},
  };
  for (const Case& c : cases) {
    PreparatorRun prep(x, TESSARY_PREPARATOR);
    prep.Launch(c.words);
    ASSERT_TRUE(prep.process().Wait(30)) << c.words[0];
    ChildResult result = prep.process().Result();
    EXPECT_EQ(result.status, c.status) << c.words[0];
    EXPECT_EQ(result.out.substr(0, c.out.size()), c.out) << c.words[0];
    EXPECT_EQ(result.err, c.err) << c.words[0];
  }
}

// A plan named on the command line that cannot be read ends the program,
// and the window shows why, naming the file and the reason, before it goes.
// "-v" counts only as the first word: here it is a plan file's name.
TEST(Preparator, AFirstPlanThatCannotBeReadIsShownBeforeTheEnd) {
  START_X(x);
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  prep.Launch({"-t", "-v"});
  EXPECT_EQ(testsupport::CloseFatalNotice(x),
            "Error while reading the input file \"-v\": No such file or directory");
  ASSERT_TRUE(prep.process().Wait(30));
  ChildResult result = prep.process().Result();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "*** Fatal error - operating system ***\n"
            "Error while reading the input file \"-v\": No such file or directory\n");
}

TEST(Preparator, WindowMenusAndTheFirstPlanNamed) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  testsupport::WriteFile(prep / "first.pln", "parameter a integer;\n");
  ASSERT_TRUE(prep.Start({"-t", "first.pln", "second.pln"}));
  const char* probes[][2] = {
      {"wm title .", "Tessary Preparator: first.pln"},
      {"pack slaves .", ".mbar .plan"},
      {"list [.mbar cget -relief] [.mbar cget -bd] [pack slaves .mbar]", "raised 2 {.mbar.file .mbar.view}"},
      {"lmap m {.mbar.file .mbar.view} {list [$m cget -text] [$m cget -underline] [$m cget -menu]}",
       "{File 0 .mbar.file.menu} {View 0 .mbar.view.menu}"},
      {"set m .mbar.file.menu; list [$m cget -tearoff] [lmap i {0 1 2 3 4 5 6} {$m type $i}]",
       "0 {command command command command separator command command}"},
      {"set m .mbar.file.menu; lmap i {0 1 2 3 5 6} {list [$m entrycget $i -label] [$m entrycget $i -command]}",
       "{New NewPlan} {Open... OpenPlan} {Save SavePlan} {{Save As...} SaveAsPlan} {Generator Generator} "
       "{Exit PreparatorExit}"},
      {"set m .mbar.view.menu; lmap i {0 1} {list [$m entrycget $i -label] [$m entrycget $i -command]}",
       "{Parameters Parameters} {Tasks Overlay}"},
      {"pack slaves .plan", ".plan.scroll .plan.text"},
      {".plan.text get 1.0 end", "parameter a integer;\n\n"},
  };
  for (auto& probe : probes) EXPECT_EQ(prep.Send(probe[0]).result, probe[1]) << probe[0];
  // The trace shows the command words of every traced command.
  EXPECT_EQ(prep.Send("NewPlan; SavePlan x.pln; OpenPlan x.pln").code, 0);
  prep.Post("PreparatorExit");
  ASSERT_TRUE(prep.process().Wait(10));
  ChildResult result = prep.process().Result();
  EXPECT_EQ(result.status, 0);
  // SavePlan of an unnamed plan is SaveAsPlan, with the same words.
  EXPECT_EQ(result.out, "OpenPlan first.pln \nSavePlan x.pln \nOpenPlan x.pln \n");
}

// Save writes the text character for character as the window shows it, and
// opening and saving it again changes no byte: comments, blank lines,
// blanks, braces and the missing last line end all stay.
TEST(Preparator, ThePlanTextIsSavedAsTheWindowShowsIt) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  ASSERT_TRUE(prep.Start({}, {"LANG=C.UTF-8"}));
  ASSERT_EQ(prep.Send(".plan.text insert end " + TclWord(TRICKY_PLAN)).code, 0);
  EXPECT_EQ(prep.Send("SaveAsPlan one.pln; wm title .").result, "Tessary Preparator: one.pln");
  EXPECT_EQ(ReadFile(prep / "one.pln"), TRICKY_PLAN);

  testsupport::WriteFile(prep / "two.pln", TRICKY_PLAN + "\n\n");
  EXPECT_EQ(prep.Send("OpenPlan two.pln; SavePlan; wm title .").result, "Tessary Preparator: two.pln");
  EXPECT_EQ(ReadFile(prep / "two.pln"), TRICKY_PLAN + "\n\n");

  // An empty text is an empty plan, saved as an empty file.
  EXPECT_EQ(prep.Send("NewPlan; wm title .").result, "Tessary Preparator: no user plan");
  EXPECT_EQ(prep.Send("SaveAsPlan empty.pln").code, 0);
  EXPECT_EQ(ReadFile(prep / "empty.pln"), "");
  // A configuration statement saves any number of times, and a second plan
  // opens after a first that had one.
  testsupport::WriteFile(prep / "config.pln", "configuration \"nodes\"\nparameter a integer;\n");
  EXPECT_EQ(prep.Send("OpenPlan config.pln; SavePlan; SavePlan; OpenPlan one.pln; wm title .").result,
            "Tessary Preparator: one.pln");
  EXPECT_EQ(ReadFile(prep / "config.pln"), "configuration \"nodes\"\nparameter a integer;\n");
  EXPECT_EQ(prep.process().Result().err, "");
}

// Plan text is UTF-8 whatever the locale: shown as its characters, saved
// with its bytes, typed characters beyond Latin-1 included; a file that is
// not UTF-8 is not opened.
TEST(Preparator, PlanTextIsUtf8WhateverTheLocale) {
  START_X(x);
  // Gr\u00f6\u00dfe, the euro sign and a character beyond the 16-bit range.
  const std::string plan =
      "# Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80\n"
      "parameter g label \"Gr\xc3\xb6\xc3\x9f" "e in \xe2\x82\xac\" text default \"\xc3\xbc\";\n";
  for (const char* locale : {"LC_ALL=C", "LC_ALL=de_DE.UTF-8"}) {
    PreparatorRun prep(x, TESSARY_PREPARATOR);
    testsupport::WriteFile(prep / "utf8.pln", plan);
    testsupport::WriteFile(prep / "latin1.pln", "parameter a integer;\n# Gr\xf6\xdf" "e\n");
    ASSERT_TRUE(prep.Start({"utf8.pln"}, {locale})) << locale;
    EXPECT_EQ(prep.Send("expr {[.plan.text get 1.0 {1.0 + 9 chars}] eq \"# Gr\\u00f6\\u00dfe \\u20ac\"}").result, "1")
        << locale;
    EXPECT_EQ(prep.Send("SavePlan; SaveAsPlan copy.pln").code, 0);
    EXPECT_EQ(ReadFile(prep / "utf8.pln"), plan) << locale;
    EXPECT_EQ(ReadFile(prep / "copy.pln"), plan) << locale;
    // Typed text, and text a dialog writes (the user lets the comments go).
    ASSERT_EQ(prep.Send(".plan.text insert end \"# \\u20ac\\n\"; Overlay; set var_2 \"r\\u00e9sum\\u00e9 \\u20ac\"").code,
              0);
    prep.Post("OverlayApply");
    EXPECT_NE(testsupport::AnswerQuestion(x, true), "") << locale;
    ASSERT_EQ(prep.Send(".plan.text insert 1.0 \"# \\u20ac\\n\"; SavePlan").code, 0);
    EXPECT_EQ(ReadFile(prep / "copy.pln"),
              "# \xe2\x82\xac\n"
              "parameter g label \"Gr\xc3\xb6\xc3\x9f" "e in \xe2\x82\xac\" text default \"\xc3\xbc\";\n"
              "task main\n\tnode:execute r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac\nendtask\n")
        << locale;
    auto open = prep.Send("OpenPlan latin1.pln");
    EXPECT_EQ(open.result, "Error found in the plan file") << locale;
    EXPECT_EQ(prep.Send("wm title .").result, "Tessary Preparator: copy.pln") << locale;
    EXPECT_EQ(prep.process().Result().err,
              "*** User notice ***\nThe plan file \"latin1.pln\" is not UTF-8 text: line 2.\n")
        << locale;
  }
}

TEST(Preparator, ASaveThatFailsKeepsTheFileTheNameAndTheTitle) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  testsupport::WriteFile(prep / "kept.pln", "parameter a integer;\n");
  ASSERT_TRUE(prep.Start({"kept.pln"}));
  ASSERT_EQ(prep.Send(".plan.text insert end {parameter}").code, 0);
  auto save = prep.Send("SavePlan");
  EXPECT_EQ(save.code, 1);
  EXPECT_EQ(save.result, "The plan has not been saved");
  mkdir((prep / "dir").c_str(), 0755);
  ASSERT_EQ(prep.Send(".plan.text delete {end - 10 chars} end").code, 0);
  EXPECT_EQ(prep.Send("SaveAsPlan missing/x.pln").code, 1);
  EXPECT_EQ(prep.Send("SaveAsPlan dir").code, 1);
  EXPECT_EQ(prep.Send("wm title .").result, "Tessary Preparator: kept.pln");
  EXPECT_EQ(ReadFile(prep / "kept.pln"), "parameter a integer;\n");
  std::string err = prep.process().Result().err;
  EXPECT_EQ(err.find(std::string(NOTICE) + "Invalid plan construct"), std::string::npos);
  EXPECT_NE(err.find("Error found in the plan text.\nThe plan has not been saved.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Unable to open file \"missing/x.pln\" for writing.\n"), std::string::npos) << err;
}

// A file that cannot be read, or whose bytes the editor cannot show, leaves
// the window as it was: its text, name, title and dialogs; the program goes
// on, and the result names the file and why.
TEST(Preparator, ABadFileOpenedKeepsTheWindow) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  testsupport::WriteFile(prep / "mine.pln", "parameter a integer;\n");
  mkfifo((prep / "fifo.pln").c_str(), 0644);
  // The parser would read the text only up to the NUL byte.
  const char nul[] = "parameter a integer;\n# \0\nparameter b integer;\n";
  testsupport::WriteFile(prep / "nul.pln", std::string(nul, sizeof nul - 1));
  ASSERT_TRUE(prep.Start({"mine.pln"}));
  ASSERT_EQ(prep.Send(".plan.text insert end {# typed}; Parameters; Overlay").code, 0);
  const char* files[][2] = {
      {"missing.pln", "Error while reading the input file \"missing.pln\": No such file or directory"},
      {"fifo.pln", "Error while reading the input file \"fifo.pln\": it is not a regular file"},
      {".", "Error while reading the input file \".\": it is not a regular file"},
      {"nul.pln", "Error found in the plan file"}};
  for (auto& file : files) {
    auto open = prep.Send(std::string("OpenPlan ") + file[0]);
    EXPECT_EQ(open.code, 1) << file[0];
    EXPECT_EQ(open.result, file[1]) << file[0];
    EXPECT_EQ(prep.Text(), "parameter a integer;\n# typed") << file[0];
    EXPECT_EQ(prep.Send("list [wm title .] [winfo exists .parameters] [winfo exists .overlay]").result,
              "{Tessary Preparator: mine.pln} 1 1")
        << file[0];
  }
  EXPECT_TRUE(prep.process().Running());
  EXPECT_EQ(prep.process().Result().err, "*** User notice ***\nThe plan file \"nul.pln\" is not UTF-8 text: line 2.\n");
}

// A plan that does not parse opens into the editor with the parser's
// notice, on the command line and from the menu, so that the user mends it
// where it is; the dialogs refuse until it parses.
TEST(Preparator, APlanThatDoesNotParseOpensForMending) {
  START_X(x);
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  const std::string typo = "parameter a integer default 1;\nparamter b integer default 1;\n";
  testsupport::WriteFile(prep / "b.pln", typo);
  testsupport::WriteFile(prep / "c.pln", "parameter c integer;\nparameter c integer;\n");
  ASSERT_TRUE(prep.Start({"b.pln"}));
  EXPECT_EQ(prep.Text(), typo);
  EXPECT_EQ(prep.Send("wm title .").result, "Tessary Preparator: b.pln");
  std::string shown;
  EXPECT_TRUE(x.Await("tk", testsupport::NOTICE_TEXT,
                      "Invalid plan construct in b.pln, line 2, character 1:\nparamter b integer default 1;\n"
                      "^--- Unknown statement", 10, &shown)) << shown;
  EXPECT_EQ(prep.Send(testsupport::NOTICE_CLICK_OK).result, "0");

  // A dialog refuses, naming the fault again.
  prep.Post(".mbar.view.menu invoke Tasks");
  EXPECT_TRUE(x.Await("tk", testsupport::NOTICE_TEXT,
                      "Invalid plan construct in <character string>, line 2, character 1:\n"
                      "paramter b integer default 1;\n^--- Unknown statement\n\n"
                      "Error found in the plan text.\nTasks dialog not opened."));
  EXPECT_EQ(prep.Send("winfo exists .overlay").result, "0");
  EXPECT_EQ(prep.Send(testsupport::NOTICE_CLICK_OK).result, "0");

  // The user types the missing letter; then the dialog opens and the file
  // saves.
  ASSERT_EQ(prep.Send("focus -force .plan.text; .plan.text mark set insert 2.5; "
                      "event generate .plan.text <KeyPress> -keysym e; update")
                .code,
            0);
  EXPECT_EQ(prep.Send("Overlay; winfo exists .overlay").result, "1");
  EXPECT_EQ(prep.Send("SavePlan").code, 0);
  EXPECT_EQ(ReadFile(prep / "b.pln"), "parameter a integer default 1;\nparameter b integer default 1;\n");

  // From the menu the same: the text, name and title of the file.
  EXPECT_EQ(prep.Send("OpenPlan c.pln").code, 0);
  EXPECT_EQ(prep.Text(), "parameter c integer;\nparameter c integer;\n");
  EXPECT_EQ(prep.Send("list [wm title .] [winfo exists .overlay]").result, "{Tessary Preparator: c.pln} 0");
  EXPECT_TRUE(x.Await("tk", testsupport::NOTICE_TEXT,
                      "Invalid plan construct in c.pln, line 2, character 11:\nparameter c integer;\n"
                      "          ^--- Parameter name already defined"));
}

TEST(Preparator, FilePromptsGiveTheNameTypedOrNone) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  testsupport::WriteFile(prep / "p.pln", "parameter p integer;\n");
  ASSERT_TRUE(prep.Start({}));
  prep.Post("OpenPlan");
  ASSERT_TRUE(prep.WaitFor("[winfo exists .fileopen.entry]"));
  EXPECT_EQ(prep.Send("list [wm title .fileopen] [winfo class .fileopen] [.fileopen.label cget -text]").result,
            "{Opening a Plan} {Opening a Plan} {Plan name:}");
  // A second prompt cannot open while one is there.
  auto second = prep.Send("SaveAsPlan");
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.result, "Another file name prompt is open: answer or close it first.");
  ASSERT_EQ(prep.Send("set name p.pln; eval [bind .fileopen.entry <Return>]").code, 0);
  ASSERT_TRUE(prep.WaitFor("[wm title .] eq {Tessary Preparator: p.pln}"));
  EXPECT_EQ(prep.Send("set name").result, "");

  // A prompt closed without Return gives no name, not the one before.
  prep.Post("SaveAsPlan");
  ASSERT_TRUE(prep.WaitFor("[winfo exists .fileopen.entry]"));
  EXPECT_EQ(prep.Send("wm title .fileopen").result, "Saving a Plan");
  ASSERT_EQ(prep.Send("destroy .fileopen").code, 0);
  prep.Post("OpenPlan");
  ASSERT_TRUE(prep.WaitFor("[winfo exists .fileopen.entry]"));
  ASSERT_EQ(prep.Send("eval [bind .fileopen.entry <Return>]").code, 0);
  ASSERT_TRUE(prep.WaitFor("![winfo exists .fileopen]"));
  EXPECT_EQ(prep.Send("wm title .").result, "Tessary Preparator: p.pln");
  EXPECT_EQ(prep.Text(), "parameter p integer;\n");
  EXPECT_EQ(testsupport::Entries(prep / ""), std::vector<std::string>{"p.pln"});
}

TEST(Preparator, NewOpenAndExitAskBeforeUnsavedTextIsLost) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  testsupport::WriteFile(prep / "p.pln", "parameter p integer;\n");
  ASSERT_TRUE(prep.Start({"p.pln"}));
  // Unchanged text goes without a question.
  EXPECT_EQ(prep.Send("OpenPlan p.pln; NewPlan; .plan.text insert end {# mine}; winfo exists .__tk__messagebox").result,
            "0");
  for (const char* command : {"NewPlan", "OpenPlan p.pln", "PreparatorExit", "wm protocol . WM_DELETE_WINDOW"}) {
    std::string script = command;
    if (script.rfind("wm protocol", 0) == 0) script = "eval [" + script + "]";
    prep.Post(script);
    ASSERT_TRUE(prep.WaitFor("[winfo exists .__tk__messagebox.no]")) << command;
    ASSERT_EQ(prep.Send(".__tk__messagebox.no invoke").code, 0);
    ASSERT_TRUE(prep.WaitFor("![winfo exists .__tk__messagebox]")) << command;
    EXPECT_EQ(prep.Text(), "# mine") << command;
  }
  prep.Post("PreparatorExit");
  ASSERT_TRUE(prep.WaitFor("[winfo exists .__tk__messagebox.yes]"));
  x.Send("tk", ".__tk__messagebox.yes invoke", 10, true);
  ASSERT_TRUE(prep.process().Wait(10));
  EXPECT_EQ(prep.process().Result().status, 0);
}

// The Generator command saves the plan, starts the Generator on it by the
// path found on PATH and ends the Preparator.
TEST(Preparator, TheGeneratorCommandHandsThePlanOver) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  struct Case {
    std::string setup;  // before the Generator command
    std::string file;   // the plan file written
    std::string record;
  } cases[] = {
      {"", "work.pln", "ovtgenerator [work.pln]"},
      {"SaveAsPlan {my plan.pln}", "my plan.pln", "ovtgenerator [my plan.pln]"},
      {"SaveAsPlan -dash.pln", "-dash.pln", "ovtgenerator [./-dash.pln]"},
  };
  for (const Case& c : cases) {
    PreparatorRun prep(x, TESSARY_PREPARATOR);
    ASSERT_TRUE(prep.Start({}));
    ASSERT_EQ(prep.Send(".plan.text insert end " + TclWord(TRICKY_PLAN) + "; " + c.setup).code, 0);
    ASSERT_EQ(prep.Send(".plan.text insert end {\n# more}").code, 0);
    prep.Post("Generator");
    ASSERT_TRUE(prep.process().Wait(10)) << c.file;
    EXPECT_EQ(prep.process().Result().status, 0);
    EXPECT_EQ(ReadFile(prep / c.file), TRICKY_PLAN + "\n# more");
    EXPECT_EQ(prep.standIns().Records(1), std::vector<std::string>{c.record});
  }
}

// The real Generator takes the plan over and shows its parameters.
TEST(Preparator, TheRealGeneratorShowsTheHandedOverPlan) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  prep.standIns().Remove("ovtgenerator");
  ASSERT_EQ(symlink(TESSARY_GENERATOR, (prep.standIns().bin() + "/ovtgenerator").c_str()), 0);
  ASSERT_TRUE(prep.Start({}));
  ASSERT_EQ(prep.Send(".plan.text insert end " + TclWord(TRICKY_PLAN)).code, 0);
  prep.Post("Generator");
  ASSERT_TRUE(prep.process().Wait(10));
  EXPECT_EQ(prep.process().Result().status, 0);
  EXPECT_EQ(ReadFile(prep / "work.pln"), TRICKY_PLAN);
  // The Generator's window is the one application left on the server.
  std::vector<std::string> apps;
  for (int i = 0; i < 200 && apps.size() != 1; ++i) {
    apps = x.Apps();
    if (apps.size() != 1) usleep(50000);
  }
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(x.Send(apps[0], "wm title .").result, "Tessary Generator: work.pln");
  EXPECT_EQ(x.Send(apps[0], "set _var_appvars").result, "jobs generated: 1");
  EXPECT_EQ(x.Send(apps[0], ".par.p_a.label.label cget -text").result, "x {y [z] $w \\ (integer):");
  x.Send(apps[0], "GeneratorExit", 10, true);
  for (int i = 0; i < 200 && !x.Apps().empty(); ++i) usleep(50000);
  EXPECT_TRUE(x.Apps().empty());
}

TEST(Preparator, WhenTheGeneratorCannotStartThePreparatorStays) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  testsupport::WriteFile(prep / "work.pln", "# someone's\n");
  ASSERT_TRUE(prep.Start({}));
  ASSERT_EQ(prep.Send(".plan.text insert end {parameter}").code, 0);
  // A text that does not parse is not saved, and nothing starts.
  auto start = prep.Send("Generator");
  EXPECT_EQ(start.code, 1);
  EXPECT_EQ(start.result, "The plan has not been saved");
  // An unnamed plan never overwrites "work.pln": the user names it.
  ASSERT_EQ(prep.Send(".plan.text insert end { a integer;}").code, 0);
  prep.Post("Generator");
  ASSERT_TRUE(prep.WaitFor("[winfo exists .fileopen.entry]"));
  prep.standIns().Remove("ovtgenerator");
  ASSERT_EQ(prep.Send("set name mine.pln; eval [bind .fileopen.entry <Return>]").code, 0);
  ASSERT_TRUE(prep.WaitFor("[wm title .] eq {Tessary Preparator: mine.pln}"));
  EXPECT_EQ(ReadFile(prep / "mine.pln"), "parameter a integer;");
  prep.standIns().Add("ovtgenerator", testsupport::RECORDING_STAND_IN, 0644);
  start = prep.Send("Generator");
  EXPECT_EQ(start.code, 1);
  EXPECT_EQ(start.result, "The Generator is not executable");
  EXPECT_EQ(ReadFile(prep / "work.pln"), "# someone's\n");
  EXPECT_EQ(prep.standIns().Records(0), std::vector<std::string>{});
  EXPECT_TRUE(prep.process().Running());
  std::string err = prep.process().Result().err;
  EXPECT_NE(err.find("Error found in the plan text.\nThe plan has not been saved.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Cannot find the Generator \"ovtgenerator\"\n"), std::string::npos) << err;
  EXPECT_NE(err.find("The Generator file \"ovtgenerator\" does not have the permission to execute\n"),
            std::string::npos)
      << err;
}

TEST(Preparator, BatchModeNeverAsksAndEndsWithTheScript) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  testsupport::WriteFile(prep / "work.pln", "# someone's\n");
  ChildResult result = prep.Batch(
      ".plan.text insert end {parameter a integer;}\n"
      "NewPlan\n"
      "puts [list [.plan.text get 1.0 {end - 1 chars}] [catch Generator message] $message]\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "{} 1 {\"work.pln\" exists: the plan needs a name}\n");
  EXPECT_EQ(ReadFile(prep / "work.pln"), "# someone's\n");
  EXPECT_EQ(result.err, "");
  // The Generator command hands the plan over and ends the script there.
  result = prep.Batch(".plan.text insert end {parameter a integer;}\nSaveAsPlan p.pln\nGenerator\nputs late\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(prep.standIns().Records(1), std::vector<std::string>{"ovtgenerator [p.pln]"});
  // A failing script ends with status 1.
  result = prep.Batch("SavePlan /nonexistent/dir/x.pln\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("*** Fatal error - operating system ***\nThe plan has not been saved\n"), std::string::npos) << result.err;
}

// In batch mode a dialog command that refuses what its fields or the plan
// text hold fails: the script ends there with status 1, its notice says why,
// and the plan file is not written from what was refused.
TEST(Preparator, BatchModeEndsAtARefusedField) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  const std::string plan = "parameter a integer;\n";
  struct Case {
    const char* script;  // run with the dialogs open on plan.pln
    const char* notice;
    const char* result;
  } cases[] = {
      {"set var_name f; set var_type 2; SetType 2; set var_domain 1; SetDomain 1; set var_single 1.5x; ParameterApply",
       "String \"1.5x\" is not a floating point number\n", "ParameterApply was refused"},
      {"set var_name missing; ParameterFind", "Parameter \"missing\" is not found\n", "ParameterFind was refused"},
      {"set var_name missing; ParameterDelete", "Parameter \"missing\" is not found\n", "ParameterDelete was refused"},
      {".plan.text insert end {parameter}; set var_name a; ParameterFind", "Find operation not attempted.\n",
       "ParameterFind was refused"},
      {"set var_1 a=; OverlayApply", "a=", "OverlayApply was refused"},
      {".plan.text insert end {parameter}; OverlayClose; Overlay", "Tasks dialog not opened.\n",
       "Overlay was refused"},
  };
  for (const Case& c : cases) {
    testsupport::WriteFile(prep / "plan.pln", plan);
    ChildResult result = prep.Batch(std::string("OpenPlan plan.pln\nParameters\nOverlay\n") + c.script +
                                    "\nSavePlan\nputs saved\n");
    EXPECT_EQ(result.status, 1) << c.script;
    EXPECT_EQ(result.out, "") << c.script;
    EXPECT_TRUE(testsupport::Contains(result.err, c.notice)) << c.script << "\n" << result.err;
    EXPECT_TRUE(testsupport::Contains(result.err, std::string("*** Fatal error - operating system ***\n") + c.result))
        << c.script << "\n" << result.err;
    EXPECT_EQ(ReadFile(prep / "plan.pln"), plan) << c.script;
  }
}

// A menu entry whose command finds the text does not parse says so in the
// window, with the parser's notice, besides standard error; a menu command
// that fails shows its result there, not in Tk's application-error dialog.
TEST(Preparator, NoticesShowInTheWindow) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  PreparatorRun prep(x, TESSARY_PREPARATOR);
  ASSERT_TRUE(prep.Start({}));
  ASSERT_EQ(prep.Send(".plan.text insert end {parameter a integer}").code, 0);
  prep.Post(".mbar.view.menu invoke 0");
  std::string last;
  EXPECT_TRUE(x.Await("tk", testsupport::NOTICE_TEXT,
                      "Invalid plan construct in <character string>, line 1, character 19:\nparameter a integer\n"
                      "                  ^--- Semicolon expected\n\n"
                      "Error found in the plan text.\nParameters dialog not opened.", 10, &last)) << last;
  EXPECT_EQ(prep.Send("winfo exists .parameters").result, "0");
  EXPECT_EQ(prep.Send(testsupport::NOTICE_CLICK_OK).result, "0");

  prep.Post(".mbar.file.menu invoke 1");
  ASSERT_TRUE(prep.WaitFor("[winfo exists .fileopen.entry]"));
  ASSERT_EQ(prep.Send("set name missing.pln; eval [bind .fileopen.entry <Return>]").code, 0);
  EXPECT_TRUE(x.Await("tk", testsupport::NOTICE_TEXT,
                      "Error while reading the input file \"missing.pln\": No such file or directory"));
  EXPECT_EQ(prep.Send("winfo exists .bgerrorDialog").result, "0");
  std::string err = prep.process().Result().err;
  EXPECT_NE(err.find("Error found in the plan text.\nParameters dialog not opened.\n"), std::string::npos) << err;
}

}  // namespace
