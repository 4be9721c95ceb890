// The Dispatcher `ovtdispatcher` as a whole program on an X server of the
// test's own, looked into through Tk's send: its command line and start-up
// failures, its window and File menu, runs that cannot be opened from the
// menu, the job canvas of a thousand jobs and its scrolling, the start in a
// decimal-comma locale, and a run on node hosts with the real daemons drawn
// cell by cell to its end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/background.h"
#include "tests/support/dispatch.h"
#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"
#include "tests/support/xserver.h"

namespace {

using testsupport::Background;
using testsupport::ChildResult;
using testsupport::JobLine;
using testsupport::NodeHosts;
using testsupport::NodeLine;
using testsupport::TempDir;
using testsupport::WriteFile;
using testsupport::XServer;

using testsupport::Contains;

// A run of jobs "0" to "jobs - 1", each with the value "vI" of n, whose main
// task is task.
std::string RunText(int jobs, const std::string& task = "execute true\n") {
  return testsupport::RunFile(jobs).Task("main", task).Text();
}

// Every cell's images, in cell order: the images of the items at the
// cell's centre, one when the cell is drawn right.
std::string CellImages(int jobs) {
  std::string columns = std::to_string(jobs < 20 ? jobs : 20);
  return "set cells {}; for {set i 0} {$i < " + std::to_string(jobs) +
         "} {incr i} {set x [expr {$i % " + columns + " * 24 + 14}]; set y [expr {$i / " + columns +
         " * 24 + 14}]; lappend cells [lmap t [.job find overlapping $x $y $x $y] {.job itemcget $t -image}]}; "
         "set cells";
}

// A Dispatcher on the test's X server, run in a directory of its own with
// the daemons' directory first on PATH.
class Dispatcher {
 public:
  explicit Dispatcher(const XServer& x, const std::string& daemons = "") : x_(x), daemons_(daemons) {}

  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> settings = x_.Environment();
    settings.push_back("PATH=" + (daemons_.empty() ? "" : daemons_ + ":") + "/usr/bin:/bin");
    settings.insert(settings.end(), extra.begin(), extra.end());
    return settings;
  }

  // Runs the Dispatcher to its end (60 s at most).
  ChildResult Run(const std::vector<std::string>& words, const std::vector<std::string>& environment = {}) {
    Background program(OVTDISPATCHER, Argv(words), Environment(environment), InDirectory());
    EXPECT_TRUE(program.Wait(60)) << "the Dispatcher did not end";
    return program.Result();
  }

  // Runs the Dispatcher to a fatal end: the report shows in its message
  // window, which the test closes as a user does. Its status and output;
  // what the window showed in *shown.
  ChildResult RunToFatal(const std::vector<std::string>& words, std::string* shown) {
    Background program(OVTDISPATCHER, Argv(words), Environment(), InDirectory());
    *shown = testsupport::CloseFatalNotice(x_);
    EXPECT_TRUE(program.Wait(30)) << "the Dispatcher did not end";
    return program.Result();
  }

  // Starts the Dispatcher and waits until its window answers.
  bool Start(const std::vector<std::string>& words, const std::vector<std::string>& environment = {}) {
    program_ =
        std::make_unique<Background>(OVTDISPATCHER, Argv(words), Environment(environment), InDirectory());
    return x_.WaitForApp("tk") && x_.Send("tk", "update").code == 0;
  }

  std::string Send(const std::string& script) const {
    testsupport::SendResult answer = x_.Send("tk", script, 30);
    return answer.code == 0 ? answer.result : "error: " + answer.result;
  }
  void Post(const std::string& script) const { x_.Post("tk", script); }
  // Waits at most seconds until the script gives expected; a failure shows
  // the last answer.
  testing::AssertionResult Await(const std::string& script, const std::string& expected,
                                 double seconds = 10) const {
    std::string last;
    if (x_.Await("tk", script, expected, seconds, &last)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << script << " gave \"" << last << "\", not \"" << expected << "\"";
  }

  // Ends it with DispatcherExit: its status and output.
  ChildResult Exit() {
    Post("DispatcherExit");
    return Ended(30);
  }
  // Waits at most seconds for its end: its status and output.
  ChildResult Ended(double seconds) {
    EXPECT_TRUE(program_->Wait(seconds)) << "the Dispatcher did not end";
    return program_->Result();
  }
  pid_t pid() const { return program_->pid(); }

  // What the running Dispatcher has written so far.
  std::string Output() const {
    ChildResult now = program_->Result();
    return now.out + now.err;
  }

  std::string operator/(const std::string& name) const { return dir_ / name; }
  const std::string& path() const { return dir_.path(); }

 private:
  // In its directory, and in a session of its own: its process group is
  // the one a terminal's Ctrl-C would reach.
  std::function<void()> InDirectory() const {
    return [this] {
      setsid();
      if (chdir(dir_.path().c_str()) != 0) _exit(126);
    };
  }
  static std::vector<std::string> Argv(const std::vector<std::string>& words) {
    std::vector<std::string> argv{"ovtdispatcher"};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
  }

  const XServer& x_;
  std::string daemons_;
  TempDir dir_;
  std::unique_ptr<Background> program_;
};


TEST(DispatcherWindow, CommandLineAndFailedStarts) {
  START_X(x);
  Dispatcher disp(x);
  ChildResult banner = disp.Run({"-v"});
  EXPECT_EQ(banner.status, 0);
  EXPECT_EQ(banner.out.rfind("Tessary Dispatcher 0.9.0b for ", 0), 0u) << banner.out;
  EXPECT_TRUE(Contains(banner.out, "\nCreated ")) << banner.out;

  ChildResult blind = disp.Run({}, {"DISPLAY"});
  EXPECT_EQ(blind.status, 1);
  EXPECT_EQ(blind.out, "");
  EXPECT_TRUE(Contains(blind.err, "Tcl_DStringFree done\n*** User notice - operating system ***\nfailed to initialize Tk\n"))
      << blind.err;
  EXPECT_TRUE(Contains(blind.err, "*** Fatal error - operating system ***\nprogram initialization failed.\n"));

  // On the command line a run that cannot be read ends the program, and
  // the window shows why before it goes.
  std::string shown;
  ChildResult missing = disp.RunToFatal({"none.run", "ignored"}, &shown);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "*** User notice - file system ***\nUnable to read user run \"none.run\": No such file or directory.\n"
            "*** Fatal error - operating system ***\nUser run not found\n");
  EXPECT_EQ(shown, "Unable to read user run \"none.run\": No such file or directory.\n\nUser run not found");

  WriteFile(disp / "bad.run", "indexcount 1\njobs\n0 0\n");
  ChildResult bad = disp.RunToFatal({"bad.run"}, &shown);
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(Contains(bad.err, "Invalid plan construct in bad.run, line ")) << bad.err;
  EXPECT_EQ(shown.rfind("Invalid plan construct in bad.run, line ", 0), 0u) << shown;

  WriteFile(disp / "nodeless.run", RunText(2) + "configuration \"nodelist\"\n");
  ChildResult nodeless = disp.RunToFatal({"nodeless.run"}, &shown);
  EXPECT_EQ(nodeless.status, 1);
  EXPECT_TRUE(Contains(nodeless.err, "Cannot read the configuration of nodes from file \"nodelist\".")) << nodeless.err;
  EXPECT_TRUE(Contains(shown, "Cannot read the configuration of nodes from file \"nodelist\".")) << shown;
}

// Without a run, the window is its menu bar; runs that cannot be read,
// named to OpenRun or typed into its prompt, leave it so; a good one is
// drawn, and then nothing more is opened.
TEST(DispatcherWindow, MenuAndRunsOpenedFromIt) {
  START_X(x);
  Dispatcher disp(x);
  WriteFile(disp / "bad.run", RunText(2) + "jobs\n");
  WriteFile(disp / "nodeless.run", RunText(2) + "configuration \"nodelist\"\n");
  WriteFile(disp / "good.run", RunText(3));
  WriteFile(disp / "other.run", RunText(5));
  WriteFile(disp / "tessary.nodes", "");
  ASSERT_TRUE(disp.Start({}));

  const char* probes[][2] = {
      {"wm title .", "Tessary Dispatcher: no user run"},
      {"pack slaves .", ".mbar"},
      {"lmap i {0 1 2 3} {expr {[.mbar.file.menu type $i] eq {separator} ? {-} :"
       " [list [.mbar.file.menu entrycget $i -label] [.mbar.file.menu entrycget $i -command]]}}",
       "{Open... OpenRun} {Start StartRun} - {Exit DispatcherExit}"},
      {".mbar.file cget -text", "File"},
      {"lmap i {wait exec done fail} {list [image type $i] [image width $i] [image height $i]}",
       "{bitmap 24 24} {bitmap 24 24} {bitmap 24 24} {bitmap 24 24}"},
      {"list [.job cget -xscrollincrement] [.job cget -yscrollincrement]", "24 24"},
      {"catch StartRun m; set m", "There is no run specified."},
      {"ScrollJobs yview scroll 1 units", ""},
      // Each says why, naming the file and the line at fault.
      {"catch {OpenRun none.run} m; set m", "User run not found: Unable to read user run \"none.run\": No such file or directory."},
      {"catch {OpenRun bad.run} m; set m",
       "User run not found: Invalid plan construct in bad.run, line 10, character 1:\njobs\n^--- The jobs are "
       "already defined"},
      {"catch {OpenRun nodeless.run} m; set m",
       "User run not found: Cannot read the configuration of nodes from file \"nodelist\".\nPlease, check the "
       "file."},
      {"list [wm title .] [pack slaves .]", "{Tessary Dispatcher: no user run} .mbar"},
  };
  for (auto& probe : probes) EXPECT_EQ(disp.Send(probe[0]), probe[1]) << probe[0];

  // Open... asks for the name; a prompt closed without one opens nothing.
  disp.Post(".mbar.file.menu invoke 0");
  ASSERT_TRUE(disp.Await("winfo exists .fileopen", "1"));
  EXPECT_EQ(disp.Send("list [wm title .fileopen] [winfo class .fileopen] [.fileopen.label cget -text]"),
            "{Reading a Run} {Reading a Run} {Run name:}");
  disp.Send("destroy .fileopen");
  EXPECT_TRUE(disp.Await("list [winfo exists .fileopen] [wm title .] [focus -lastfor .]", "0 {Tessary Dispatcher: no user run} .mbar"));
  // Nothing to say about it either.
  EXPECT_EQ(disp.Send("update; string match *OpenRun* [" + std::string(testsupport::NOTICE_TEXT) + "]"), "0");

  // A name typed there that names no run leaves the window as it was, and
  // the next one opens.
  const char TYPE[] = "focus -force .fileopen.entry; update; set name %s; event generate .fileopen.entry <Return>";
  for (const char* name : {"none.run", "good.run"}) {
    disp.Post(".mbar.file.menu invoke 0");
    ASSERT_TRUE(disp.Await("winfo exists .fileopen", "1")) << name;
    char type[256];
    snprintf(type, sizeof type, TYPE, name);
    disp.Send(type);
    ASSERT_TRUE(disp.Await("winfo exists .fileopen", "0")) << name;
  }
  EXPECT_TRUE(disp.Await("wm title .", "Tessary Dispatcher: good.run"));
  const std::string loaded[][2] = {
      {"pack slaves .", ".mbar .jobvars .servervars .xscroll .yscroll .job"},
      {"lmap i [.job find all] {list [.job coords $i] [.job itemcget $i -image]}",
       "{{14.0 14.0} wait} {{38.0 14.0} wait} {{62.0 14.0} wait}"},
      {"list $var_jobvars $var_servervars [.jobvars cget -textvariable] [.servervars cget -textvariable]",
       "{" + JobLine(3, 0, 0) + "} {" + NodeLine(0, 0, 0) + "} var_jobvars var_servervars"},
      // One run per Dispatcher: a further Open does nothing.
      {"OpenRun other.run; list [wm title .] [llength [.job find all]]", "{Tessary Dispatcher: good.run} 3"},
      // A run without nodes does not start; the window stays.
      {"catch StartRun m; set m", "Unable to start the run."},
      {"set var_jobvars", JobLine(3, 0, 0)},
  };
  for (auto& probe : loaded) EXPECT_EQ(disp.Send(probe[0]), probe[1]) << probe[0];

  ChildResult ended = disp.Exit();
  EXPECT_EQ(ended.status, 0);
  EXPECT_TRUE(Contains(ended.err, "Unable to read user run \"none.run\": No such file or directory.\n")) << ended.err;
  EXPECT_TRUE(Contains(ended.err, "Invalid plan construct in bad.run, line ")) << ended.err;
  EXPECT_TRUE(Contains(ended.err, "Unable to open file \"nodelist\".\n")) << ended.err;
  EXPECT_TRUE(Contains(ended.err, "The run has no nodes to execute its jobs on.\n"
                                  "*** User notice - operating system ***\nUnable to start the run.\n"))
      << ended.err;
  EXPECT_EQ(testsupport::Occurrences(ended.err, "Unable to read user run"), 2) << ended.err;
}

// The first canvas row in view (the canvas scrolls by whole cells), and
// whether the last job's cell shows whole in the canvas.
const char FIRST_ROW[] =
    "update; set o [expr {[.job cget -borderwidth] + [.job cget -highlightthickness]}]; "
    "expr {int([.job canvasy $o]) / 24}";
const char LAST_CELL_SHOWN[] =
    "update; set o [expr {[.job cget -borderwidth] + [.job cget -highlightthickness]}]; "
    "set left [.job canvasx $o]; set top [.job canvasy $o]; "
    "lassign [.job bbox [lindex [.job find all] end]] x0 y0 x1 y1; "
    "expr {$x0 >= $left && $y0 >= $top && $x1 <= $left + [winfo width .job] - 2 * $o && "
    "$y1 <= $top + [winfo height .job] - 2 * $o}";

// A run of 300 jobs (rows 0 to 15, the last job in row 14): every cell
// drawn, and the view moved by the user's means: the wheel over the
// canvas, the scrollbar's arrow, trough and slider, and the keys. Its end
// shows the last job's cell at the default size and at others.
TEST(DispatcherWindow, BigRunsScrollByTheUsersMeansToTheirLastRow) {
  START_X(x);
  Dispatcher disp(x);
  WriteFile(disp / "t.run", RunText(300));
  WriteFile(disp / "tessary.nodes", "");
  ASSERT_TRUE(disp.Start({"t.run"}));
  const std::string drawn[][2] = {
      {"llength [.job find all]", "300"},
      {"lsort -unique [" + CellImages(300) + "]", "wait"},
      {"list [.job coords [lindex [.job find all] 20]] [.job coords [lindex [.job find all] end]]",
       "{14.0 38.0} {470.0 350.0}"},
  };
  for (auto& probe : drawn) EXPECT_EQ(disp.Send(probe[0]), probe[1]) << probe[0];
  // 600 x 370 shows every column and 10 of the 16 rows.
  ASSERT_TRUE(disp.Await("update; list [.xscroll get] [.yscroll get]", "{0.0 1.0} {0.0 0.6}"));

  // Wheel clicks over the canvas, as the X server sends them: one row each,
  // however far the wheel asks; to the end and no further.
  auto wheel = [&](int button, int times) {
    std::string script;
    for (int i = 0; i < times; ++i) {
      script += "event generate .job <ButtonPress-" + std::to_string(button) + "> -x 200 -y 100 -warp 1; update; ";
    }
    return disp.Send(script + FIRST_ROW);
  };
  EXPECT_EQ(wheel(5, 1), "1");
  EXPECT_EQ(wheel(4, 1), "0");
  EXPECT_EQ(wheel(5, 20), "6");
  EXPECT_EQ(disp.Send(LAST_CELL_SHOWN), "1");
  EXPECT_EQ(disp.Send(".yscroll get"), "0.4 1.0");
  // The scrollbar's arrow at the end moves nothing.
  EXPECT_EQ(disp.Send("eval [.yscroll cget -command] scroll 1 units; " + std::string(FIRST_ROW)), "6");

  // The keys, wherever the focus is in the window: Home, End, and pages of
  // the rows shown whole (5 in a window 250 pixels high).
  ASSERT_EQ(disp.Send("wm geometry . 600x250; update; .yscroll get"), "0.4 0.6666666666666666");
  auto key = [&](const std::string& widget, const std::string& name) {
    return disp.Send("focus -force " + widget + "; update; event generate " + widget + " <KeyPress> -keysym " +
                     name + "; " + FIRST_ROW);
  };
  EXPECT_EQ(key(".mbar", "Home"), "0");
  EXPECT_EQ(key(".mbar", "Next"), "5");
  EXPECT_EQ(key(".mbar.file", "Next"), "10");
  EXPECT_EQ(key(".mbar", "Prior"), "5");
  // A scrollbar with the focus pages once, not twice.
  EXPECT_EQ(key(".yscroll", "Next"), "10");
  EXPECT_EQ(key(".mbar", "End"), "11");
  EXPECT_EQ(disp.Send(LAST_CELL_SHOWN), "1");

  // A click in the trough above or below the slider moves a page.
  auto trough = [&](const std::string& where, const char* part) {
    std::string y = disp.Send("expr {" + where + "}");
    EXPECT_EQ(disp.Send(".yscroll identify 6 " + y), part);
    return disp.Send("event generate .yscroll <ButtonPress-1> -x 6 -y " + y +
                     "; event generate .yscroll <ButtonRelease-1> -x 6 -y " + y + "; " + FIRST_ROW);
  };
  EXPECT_EQ(trough("[winfo height .yscroll] / 2 - 40", "trough1"), "6");
  EXPECT_EQ(trough("[winfo height .yscroll] / 2 - 40", "trough1"), "1");
  EXPECT_EQ(trough("[winfo height .yscroll] - 20", "trough2"), "6");

  // Dragging the slider moves the view with it: from the top, down by as
  // many rows as the slider moved over the trough.
  key(".mbar", "Home");
  std::string moved = disp.Send(
      "set y [expr {[winfo height .yscroll] / 8}]; "
      "event generate .yscroll <ButtonPress-1> -x 6 -y $y; event generate .yscroll <Motion> -x 6 -y [expr {$y + 30}] "
      "-state 256; event generate .yscroll <ButtonRelease-1> -x 6 -y [expr {$y + 30}]; "
      "list [expr {round([.yscroll delta 0 30] * 15)}] [" + std::string(FIRST_ROW) + "]");
  std::string rows = moved.substr(0, moved.find(' '));
  EXPECT_NE(rows, "0") << moved;
  EXPECT_EQ(moved, rows + " " + rows);

  // As narrow as it goes and higher: the wheel with Shift moves sideways,
  // and the end of both ways shows the last cell; a window made larger at
  // the end keeps it in view.
  EXPECT_EQ(disp.Send("wm geometry . 1x370; update; list [lindex [.xscroll get] 0] [expr {[lindex [.xscroll get] 1] < 1}]"),
            "0.0 1");
  EXPECT_EQ(disp.Send("for {set i 0} {$i < 20} {incr i} {event generate .job <Shift-ButtonPress-5> -x 10 -y 10}; "
                      "update; lindex [.xscroll get] 1"),
            "1.0");
  key(".mbar", "End");
  EXPECT_EQ(disp.Send(LAST_CELL_SHOWN), "1");
  EXPECT_EQ(disp.Send("wm geometry . 600x500; update; " + std::string(LAST_CELL_SHOWN)), "1");
  EXPECT_EQ(disp.Send(".yscroll get"), "0.0 1.0");

  EXPECT_EQ(disp.Send("catch {ScrollJobs zview scroll 1 units} m; set m"),
            "Usage: ScrollJobs xview|yview moveto|scroll ...");

  // Scrolling by the wheel, the keys and the trough leaves the focus where
  // it was; at its least the window shows its menu, both status lines, the
  // scrollbars and a cell whole.
  EXPECT_EQ(disp.Send("focus -force .mbar.file; update; event generate .job <ButtonPress-5> -x 10 -y 10; "
                      "event generate [focus] <KeyPress> -keysym Next; event generate .yscroll <ButtonPress-1> -x 6 "
                      "-y [expr {[winfo height .yscroll] - 20}]; event generate .yscroll <ButtonRelease-1> -x 6 "
                      "-y [expr {[winfo height .yscroll] - 20}]; update; focus"),
            ".mbar.file");
  ASSERT_EQ(disp.Send(testsupport::CUT_CONTROLS), "");
  EXPECT_EQ(disp.Send("CutControls ."), "");
  EXPECT_EQ(disp.Exit().status, 0);
}

TEST(DispatcherWindow, StartsAndScrollsInADecimalCommaLocale) {
  if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/install-deps makes it)";
  setlocale(LC_ALL, "C");
  START_X(x);
  Dispatcher disp(x);
  WriteFile(disp / "t,1.run", RunText(1000));
  WriteFile(disp / "tessary.nodes", "");
  ASSERT_TRUE(disp.Start({"t,1.run"}, {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"}));
  EXPECT_EQ(disp.Send("list [wm title .] [expr {1.5 + 1}] [::msgcat::mclocale]"),
            "{Tessary Dispatcher: t,1.run} 2.5 de_de");
  EXPECT_TRUE(disp.Await(".yscroll get", "0.0 0.18"));
  EXPECT_EQ(disp.Send("ScrollJobs yview scroll 1 units; .yscroll get"), "0.02 0.2");
  EXPECT_EQ(disp.Send("catch {ScrollJobs yview moveto 0,5}; .yscroll get"), "0.02 0.2");
  EXPECT_EQ(disp.Send("ScrollJobs yview moveto 0.5; .yscroll get"), "0.5 0.68");
  EXPECT_EQ(disp.Exit().status, 0);
}

// Records every image drawn on the canvas from now on as "X Y IMAGE" in
// ::drawn; DrawnAt gives the images drawn at a cell's centre, in order.
const char RECORD_DRAWS[] =
    "set drawn {}; proc record {command op} {if {[lindex $command 1] eq {create}} "
    "{lappend ::drawn [lmap i {3 4 6} {lindex $command $i}]}}; trace add execution .job enter record";
std::string DrawnAt(int x, int y) {
  return "lmap d $drawn {if {[lrange $d 0 1] ne {" + std::to_string(x) + " " + std::to_string(y) +
         "}} continue; lindex $d 2}";
}

// Waits for the end of a started run of jobs on nodes (the status lines
// count every job, node control has stopped), then ends the Dispatcher and
// checks that the run cleaned up: the node statistics, no task file, no
// job manager left. What the Dispatcher wrote.
ChildResult ExpectRunEnded(Dispatcher& disp, int jobs, int nodes) {
  EXPECT_TRUE(disp.Await("list $var_jobvars $var_servervars",
                         "{" + JobLine(0, 0, jobs) + "} {" + NodeLine(0, 0, nodes) + "}", 60))
      << disp.Output();
  EXPECT_EQ(disp.Send("catch StartRun m; set m"), "Unable to start the run.");
  ChildResult ended = disp.Exit();
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(testsupport::StatisticsTotal(ended.out), jobs) << ended.out;
  EXPECT_FALSE(testsupport::Exists(disp / "tasks.tmp"));
  EXPECT_TRUE(testsupport::WaitNoProcessIn(disp.path(), 10000));
  return ended;
}

// One node in the node file, run by the stand-ins of the node manager and
// the job managers, whose behaviour files (name, text) are written to a
// directory of their own (standin, or one in the Dispatcher's): the setting
// that names it.
std::string OneStandInNode(Dispatcher& disp, const std::vector<std::pair<std::string, std::string>>& files,
                           std::string standin = "") {
  if (standin.empty()) standin = disp / "standin";
  mkdir(standin.c_str(), 0700);
  for (const auto& [name, text] : files) WriteFile(standin + "/" + name, text);
  WriteFile(disp / "tessary.nodes", "127.0.0.1 user pw0\n");
  chmod((disp / "tessary.nodes").c_str(), 0600);
  return "STANDIN_DIR=" + standin;
}

// Against stand-ins of the node manager and the job managers on one node:
// a job sent back by its busy node is drawn waiting in its cell again and
// then done, a failed job and one whose job manager is lost are drawn
// failed, and the status lines count them all at the end.
TEST(DispatcherWindow, CellsFollowTheJobsThroughRequeueAndLoss) {
  START_X(x);
  Dispatcher disp(x, STANDIN_BIN);
  std::string standin = OneStandInNode(disp, {{"behave.0", "admit\nexit 2\n---\nadmit\nexit 0\n"},
                                              {"behave.1", "admit\nexit 1\n"},
                                              {"behave.2", "admit\nlose\n"}});
  WriteFile(disp / "t.run", RunText(4));
  ASSERT_TRUE(disp.Start({"t.run"}, {standin}));
  EXPECT_EQ(disp.Send(RECORD_DRAWS), "");
  EXPECT_EQ(disp.Send("StartRun"), "");
  EXPECT_TRUE(disp.Await(CellImages(4), "done fail fail done", 30)) << disp.Output();
  // Job 0 went back to waiting in its own cell before it ran again.
  std::string cell0 = disp.Send(DrawnAt(14, 14));
  EXPECT_TRUE(Contains(cell0, "wait exec")) << cell0;
  EXPECT_EQ(cell0.substr(cell0.rfind(' ') + 1), "done") << cell0;
  EXPECT_EQ(disp.Send(DrawnAt(38, 14)), "exec fail");
  ChildResult ended = ExpectRunEnded(disp, 4, 1);
  EXPECT_TRUE(Contains(ended.out, "job 0 postponed - node is busy")) << ended.out;
}

// The node manager dies while a job runs, and the run finishes at once: the
// job's manager, which would send the job back later, is ended with it, and
// the job ends failed, drawn and counted so, not waiting in a run that is
// over; every node is down then.
TEST(DispatcherWindow, JobRunningWhenTheNodeManagerDiesEndsFailed) {
  START_X(x);
  Dispatcher disp(x, STANDIN_BIN);
  std::string standin =
      OneStandInNode(disp, {{"behave.0", "sleep 1500\nsend busy\nexit 2\n"}, {"manager", "die 500\n"}});
  WriteFile(disp / "t.run", RunText(1));
  ASSERT_TRUE(disp.Start({"t.run"}, {standin}));
  EXPECT_EQ(disp.Send("StartRun"), "");
  EXPECT_TRUE(disp.Await("list $var_jobvars $var_servervars", "{" + JobLine(0, 0, 1) + "} {" + NodeLine(0, 0, 1) + "}",
                         30))
      << disp.Output();
  EXPECT_EQ(disp.Send(CellImages(1)), "fail");
  EXPECT_TRUE(Contains(disp.Output(), "Root finished - node statistics:")) << disp.Output();
  disp.Send(testsupport::NOTICE_CLICK_OK);
  EXPECT_EQ(disp.Exit().status, 0);
  EXPECT_TRUE(testsupport::WaitNoProcessIn(disp.path(), 10000));
}

// The run's directory on a small file system that is full for a while: the
// jobs whose job files cannot be written there fail after their three
// tries, the window says why, and it goes on dispatching: once there is
// room again the other jobs are done, and the run ends with every job
// drawn and counted.
TEST(DispatcherWindow, AFullDiskFailsJobsAndTheWindowGoesOn) {
  constexpr int JOBS = 5;
  START_X(x);
  Dispatcher disp(x, STANDIN_BIN);
  testsupport::SmallDisk disk(disp.path(), 1 << 20);
  ASSERT_TRUE(disk.ready()) << disk.error();
  TempDir records;  // the stand-ins', elsewhere
  std::string standin = OneStandInNode(disp, {{"behave.0", "admit\nsleep 1000\nexit 0\n"}}, records.path());
  WriteFile(disp / "t.run", RunText(JOBS));
  ASSERT_TRUE(disp.Start({"t.run"}, {standin}));
  EXPECT_EQ(disp.Send("StartRun"), "");
  // The disk fills up while job 0 runs; room comes back once a job has
  // failed, while the next is being tried.
  for (int wait = 0; wait < 300 && !testsupport::Exists(records / "ran"); wait++) usleep(100000);
  ASSERT_TRUE(disk.Fill(disp / "filler"));
  EXPECT_TRUE(disp.Await("set var_jobvars", JobLine(JOBS - 2, 0, 2), 30)) << disp.Output();
  EXPECT_TRUE(disp.Await("string match {*No space left on device*} [" + std::string(testsupport::NOTICE_TEXT) + "]",
                         "1"))
      << disp.Output();
  disk.Free();
  EXPECT_TRUE(disp.Await("set var_jobvars", JobLine(0, 0, JOBS), 60)) << disp.Output();
  std::vector<std::string> cells = testsupport::Lines(disp.Send("join [" + CellImages(JOBS) + "] \\n"));
  ASSERT_EQ(cells.size(), static_cast<std::size_t>(JOBS));
  EXPECT_EQ(cells[0], "done");
  ChildResult ended = disp.Exit();
  EXPECT_EQ(ended.status, 0) << ended.err;
  int failed = static_cast<int>(std::count(cells.begin(), cells.end(), "fail"));
  EXPECT_GE(failed, 1);
  EXPECT_EQ(testsupport::Occurrences(ended.out, "it could not be started\n"), failed) << ended.out;
  // Jobs were done after one had failed.
  std::size_t failure = ended.out.find("it could not be started\n");
  EXPECT_NE(ended.out.find("finished successfully", failure), std::string::npos) << ended.out;
  EXPECT_EQ(testsupport::StatisticsTotal(ended.out), JOBS - failed) << ended.out;
  for (const std::string& name : testsupport::Entries(disp.path())) EXPECT_NE(name.rfind(".ov", 0), 0u) << name;
  EXPECT_TRUE(testsupport::WaitNoProcessIn(disp.path(), 10000));
}

// Every notice shows in the window, besides standard error: Start without
// a run, and from the menu (not Tk's application-error dialog); a run whose
// node fails to start ends with the jobs that were not run counted and
// drawn failed, and its notice; a second Start says why it is refused.
TEST(DispatcherWindow, NoticesShowInTheWindow) {
  START_X(x);
  Dispatcher disp(x, STANDIN_BIN);
  std::string standin = OneStandInNode(disp, {{"node.0", "fail\n"}});
  WriteFile(disp / "t.run", RunText(3));
  ASSERT_TRUE(disp.Start({}, {standin}));
  const char START[] = ".mbar.file.menu invoke 1";

  disp.Post(START);
  EXPECT_TRUE(disp.Await(testsupport::NOTICE_TEXT, "There is no run specified."));
  EXPECT_EQ(disp.Send("winfo exists .bgerrorDialog"), "0");
  EXPECT_EQ(disp.Send(testsupport::NOTICE_CLICK_OK), "0");

  EXPECT_EQ(disp.Send("OpenRun t.run"), "");
  disp.Post(START);
  // The node that could not be started is named, then the end.
  EXPECT_TRUE(disp.Await(testsupport::NOTICE_TEXT,
                         "Node \"0\" on host \"127.0.0.1\" is not started: its node server could not be started."
                         "\n\nNo node is left to run jobs on: 3 jobs were not run.",
                         30))
      << disp.Output();
  EXPECT_TRUE(disp.Await("set var_jobvars", JobLine(0, 0, 3)));
  EXPECT_EQ(disp.Send(CellImages(3)), "fail fail fail");
  EXPECT_EQ(disp.Send(testsupport::NOTICE_CLICK_OK), "0");

  disp.Post(START);
  EXPECT_TRUE(disp.Await(testsupport::NOTICE_TEXT, "The run has already been started.\n\nUnable to start the run."));
  EXPECT_EQ(disp.Send("winfo exists .bgerrorDialog"), "0");
  ChildResult ended = disp.Exit();
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(testsupport::Occurrences(ended.err, "There is no run specified.\n"), 1) << ended.err;
  EXPECT_EQ(testsupport::Occurrences(ended.err, "Unable to start the run.\n"), 1) << ended.err;
}

// The whole system: two node hosts with the real daemons, and jobs that
// each wait for a gate file of their own, so that the test sees every
// cell change as the core reports it.
class DispatcherOnNodeHosts : public testing::Test {
 protected:
  void SetUp() override {
    if (!hosts.skipReason().empty()) GTEST_SKIP() << hosts.skipReason();
    ASSERT_TRUE(hosts.ready()) << hosts.error();
    ASSERT_TRUE(hosts.ResolveHere()) << hosts.error();
    ASSERT_TRUE(x.ready()) << x.error();
    // The node hosts' user reads the gates.
    chmod(gates.path().c_str(), 0755);
  }
  // The gate of job i is the file named after its value of n.
  void Release(int job) { WriteFile(gates / ("v" + std::to_string(job)), ""); }

  NodeHosts hosts{2, {OVTNODESERVER, OVTJOBSERVER}};
  XServer x;
  TempDir gates;
};

TEST_F(DispatcherOnNodeHosts, RunIsDrawnCellByCellToTheEnd) {
  Dispatcher disp(x, DAEMONS_DIR);
  // Job 3 fails once released.
  WriteFile(disp / "t.run",
            RunText(5, "node:execute timeout 60 sh -c 'until test -e " + gates.path() +
                           "/$n; do sleep 0.05; done'\nnode:execute test $n != v3\n"));
  hosts.WriteNodeFile(disp / "tessary.nodes");
  ASSERT_TRUE(disp.Start({"t.run"}));
  EXPECT_EQ(disp.Send(CellImages(5)), "wait wait wait wait wait");
  EXPECT_EQ(disp.Send("set var_servervars"), NodeLine(0, 0, 2));

  EXPECT_EQ(disp.Send("StartRun"), "");
  EXPECT_EQ(disp.Send("catch StartRun m; set m"), "Unable to start the run.");
  // The gates hold: the first two jobs run, one on each node.
  ASSERT_TRUE(disp.Await(CellImages(5), "exec exec wait wait wait", 90)) << disp.Output();
  EXPECT_TRUE(disp.Await("list $var_jobvars $var_servervars",
                         "{" + JobLine(3, 2, 0) + "} {" + NodeLine(0, 2, 0) + "}"));
  // Each job released ends (job 3 failed) and the next waiting job takes
  // its node; job 2 goes before job 1.
  struct Step {
    int job;
    const char* cells;
  } steps[] = {
      {0, "done exec exec wait wait"}, {2, "done exec done exec wait"}, {1, "done done done exec exec"},
      {3, "done done done fail exec"}, {4, "done done done fail done"},
  };
  for (const Step& step : steps) {
    Release(step.job);
    EXPECT_TRUE(disp.Await(CellImages(5), step.cells, 30)) << "job " << step.job << "\n" << disp.Output();
  }
  ExpectRunEnded(disp, 5, 2);
}

// A run under way in the window stopped by each way a user has: File,
// Exit; the window manager's close; Ctrl-C at its terminal (SIGINT to its
// process group); SIGTERM; the terminal closed (SIGHUP). The running jobs fail, the others never start,
// the node servers clean up, the window closes, and nothing is left on the
// nodes or in the run's directory.
TEST_F(DispatcherOnNodeHosts, StoppedRunLeavesNothingBehind) {
  constexpr int JOBS = 6;
  struct Case {
    const char* how;
    std::function<void(Dispatcher&)> stop;
  };
  const Case cases[] = {
      {"File, Exit", [](Dispatcher& disp) { disp.Post(".mbar.file.menu invoke Exit"); }},
      {"window manager's close", [this](Dispatcher&) { EXPECT_TRUE(x.CloseWindow("tk")); }},
      {"Ctrl-C", [](Dispatcher& disp) { kill(-disp.pid(), SIGINT); }},
      {"SIGTERM", [](Dispatcher& disp) { kill(disp.pid(), SIGTERM); }},
      // Its terminal closed.
      {"SIGHUP", [](Dispatcher& disp) { kill(-disp.pid(), SIGHUP); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Dispatcher disp(x, DAEMONS_DIR);
    WriteFile(disp / "t.run", RunText(JOBS, "node:execute sleep 60\n"));
    hosts.WriteNodeFile(disp / "tessary.nodes");
    ASSERT_TRUE(disp.Start({"t.run"}));
    EXPECT_EQ(disp.Send("StartRun"), "");
    ASSERT_TRUE(disp.Await("set var_jobvars", JobLine(JOBS - 2, 2, 0), 60)) << disp.Output();
    ASSERT_TRUE(hosts.AwaitRuns(0, "sleep") && hosts.AwaitRuns(1, "sleep")) << disp.Output();
    c.stop(disp);
    // The stop waits 30 s at most for the node manager's cleanup.
    ChildResult ended = disp.Ended(40);
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(testsupport::Occurrences(ended.out, "failed - the run was stopped\n"), 2) << ended.out;
    EXPECT_TRUE(Contains(ended.out, "The run was stopped: 4 jobs were not run.\n")) << ended.out;
    EXPECT_TRUE(Contains(ended.out, "Root finished - node statistics:\n")) << ended.out;
    EXPECT_TRUE(testsupport::WaitNoProcessIn(disp.path(), 10000));
    EXPECT_FALSE(testsupport::Exists(disp / "tasks.tmp"));
    for (const std::string& name : testsupport::Entries(disp.path())) {
      EXPECT_NE(name.rfind(".ov", 0), 0u) << name;
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(hosts.AwaitIdle(i)) << "node host " << i;
      EXPECT_EQ(hosts.Trees(i), std::vector<std::string>{}) << "node host " << i;
    }
  }
}

}  // namespace
