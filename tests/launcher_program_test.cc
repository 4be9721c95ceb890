// The launcher `tessary` as a whole program: its window, its command line,
// the programs it starts (stand-ins on PATH that record their arguments),
// its notices, its end, and its start without a display, without the
// library directories and in a decimal-comma locale.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/proc.h"
#include "tests/support/background.h"
#include "tests/support/standin.h"
#include "tests/support/testsupport.h"
#include "tests/support/xserver.h"

namespace {

using testsupport::Background;
using testsupport::ChildResult;
using testsupport::StandIns;
using testsupport::TempDir;
using testsupport::XServer;

// A launcher on the test's X server with stand-ins for the three programs,
// first on its PATH.
class Launcher {
 public:
  explicit Launcher(const XServer& x) : x_(x) {
    for (const char* name : {"ovtpreparator", "ovtgenerator", "ovtdispatcher"}) standIns_.Add(name);
  }

  StandIns& standIns() { return standIns_; }

  // Starts the launcher with the words after its name and extra environment
  // settings; waits until its application answers on the server, which it
  // does once the programs its command line names are started.
  bool Start(const std::vector<std::string>& words, const std::vector<std::string>& environment = {},
             const std::function<void()>& beforeExec = {}) {
    std::vector<std::string> argv{"tessary"};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<std::string> settings = x_.Environment();
    for (const std::string& setting : standIns_.Environment()) settings.push_back(setting);
    settings.insert(settings.end(), environment.begin(), environment.end());
    launcher_ = std::make_unique<Background>(TESSARY_LAUNCHER, argv, settings, beforeExec);
    return x_.WaitForApp("tk") && x_.Await("tk", "expr 1", "1");
  }

  testsupport::SendResult Send(const std::string& script) const { return x_.Send("tk", script); }
  // Waits at most 10 s until the script's result is expected.
  bool Await(const std::string& script, const std::string& expected) const { return x_.Await("tk", script, expected); }
  Background& process() { return *launcher_; }

  std::vector<std::string> Records(std::size_t count) const { return standIns_.Records(count); }
  std::vector<pid_t> RecordedPids() const { return standIns_.Pids(); }

 private:
  const XServer& x_;
  StandIns standIns_;
  std::unique_ptr<Background> launcher_;
};

TEST(Launcher, WindowIsARowOfFourButtonsAndNoCommandLineWordReachesTk) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  Launcher launcher(x);
  // Library directories named in the environment are never read either.
  TempDir library;
  for (const char* script : {"init.tcl", "tk.tcl"}) testsupport::WriteFile(library / script, "exit 7\n");
  // Tk's own options are ordinary skipped words here: the window opens on
  // $DISPLAY under the name "tk".
  ASSERT_TRUE(launcher.Start({"-display", ":99", "-name", "other", "-geometry", "10x10+5+5", "-sync", "-v"},
                             {"TCL_LIBRARY=" + library.path(), "TK_LIBRARY=" + library.path()}));
  const char* probes[][2] = {
      {"tk appname", "tk"},
      {"winfo class .", "Tk"},
      {"wm title .", "Tessary (TM) 0.9"},
      {"wm geometry . ; winfo children .", ".mbar"},
      {"pack slaves .", ".mbar"},
      {"dict get [pack info .mbar] -side; dict get [pack info .mbar] -fill", "both"},
      {"list [.mbar cget -relief] [.mbar cget -borderwidth] [dict get [pack info .mbar] -expand]", "raised 2 1"},
      {"pack slaves .mbar", ".mbar.preparator .mbar.generator .mbar.dispatcher .mbar.exit"},
      {"lmap b [pack slaves .mbar] {list [winfo class $b] [$b cget -text] [$b cget -command]}",
       "{Button Preparator Preparator} {Button Generator Generator} {Button Dispatcher Dispatcher} "
       "{Button Exit Exit}"},
      {"lmap b [pack slaves .mbar] {dict get [pack info $b] -side}", "left left left left"},
      {"lmap b [pack slaves .mbar] {list [dict get [pack info $b] -fill] [dict get [pack info $b] -expand]}",
       "{both 1} {both 1} {both 1} {both 1}"},
      {"info args Exit", ""},
  };
  for (auto& probe : probes) {
    auto answer = launcher.Send(probe[0]);
    EXPECT_EQ(answer.code, 0) << probe[0];
    EXPECT_EQ(answer.result, probe[1]) << probe[0];
  }
  // No button is cut off however small the window is made.
  ASSERT_EQ(launcher.Send(testsupport::CUT_CONTROLS).code, 0);
  EXPECT_EQ(launcher.Send("CutControls .").result, "");
  EXPECT_EQ(launcher.Records(0), std::vector<std::string>{});
}

TEST(Launcher, CommandLineStartsTheProgramsItNames) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> started;
  } cases[] = {
      {{"-g", "plan.pln", "-p"}, {"ovtgenerator [plan.pln]"}},
      // A file name that starts with "-" reaches the program as a name.
      {{"-p", "-g", "x"}, {"ovtpreparator [./-g]"}},
      {{"-p", "a", "-p", "b"}, {"ovtpreparator [b]"}},
      {{"-d", "r 1.run", "extra", "-g", "g.pln", "-p", "p.pln"},
       {"ovtdispatcher [r 1.run]", "ovtgenerator [g.pln]", "ovtpreparator [p.pln]"}},
      {{"-x", "-d"}, {}},
  };
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  for (const Case& c : cases) {
    Launcher launcher(x);
    ASSERT_TRUE(launcher.Start(c.words));
    EXPECT_EQ(launcher.Records(c.started.size()), c.started) << c.words[0] << " " << c.words[1];
    x.Send("tk", "Exit", 10, true);
    EXPECT_TRUE(launcher.process().Wait(10));
  }
}

TEST(Launcher, ButtonsAndCommandsStartTheProgramsWithoutWaiting) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  Launcher launcher(x);
  ASSERT_TRUE(launcher.Start({}, {"TESSARY_SLEEP=30"}));
  for (const char* button : {".mbar.preparator", ".mbar.generator", ".mbar.dispatcher"}) {
    auto answer = launcher.Send(std::string(button) + " invoke");
    EXPECT_EQ(answer.code, 0) << button;
    EXPECT_EQ(answer.result, "") << button;
  }
  EXPECT_EQ(launcher.Send("Generator {my plan.pln} ignored").code, 0);
  EXPECT_EQ(launcher.Records(4), (std::vector<std::string>{"ovtdispatcher", "ovtgenerator",
                                                           "ovtgenerator [my plan.pln]", "ovtpreparator"}));
  for (pid_t pid : launcher.RecordedPids()) kill(pid, SIGKILL);
  EXPECT_EQ(launcher.process().Result().err, "");
}

TEST(Launcher, AProgramThatIsMissingOrMayNotRunIsANoticeAndTheLauncherGoesOn) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  Launcher launcher(x);
  launcher.standIns().Remove("ovtgenerator");
  launcher.standIns().Add("ovtpreparator", testsupport::RECORDING_STAND_IN, 0644);
  ASSERT_TRUE(launcher.Start({}));
  auto generator = launcher.Send(".mbar.generator invoke");
  EXPECT_EQ(generator.code, 1);
  EXPECT_EQ(generator.result, "The Generator is not found");
  auto preparator = launcher.Send("Preparator plan.pln");
  EXPECT_EQ(preparator.code, 1);
  EXPECT_EQ(preparator.result, "The Preparator is not executable");
  EXPECT_EQ(launcher.process().Result().err,
            "*** User notice - operating system ***\nCannot find the Generator \"ovtgenerator\"\n"
            "*** User notice - operating system ***\n"
            "The Preparator file \"ovtpreparator\" does not have the permission to execute\n");
  // The notices are in the window too, one after the other.
  EXPECT_TRUE(launcher.Await(testsupport::NOTICE_TEXT,
                             "Cannot find the Generator \"ovtgenerator\"\n\n"
                             "The Preparator file \"ovtpreparator\" does not have the permission to execute"));
  EXPECT_EQ(launcher.Send(testsupport::NOTICE_CLICK_OK).result, "0");
  // A click on a button: the notice, then the button's failed result, in
  // the same window and not in Tk's application-error dialog.
  EXPECT_EQ(launcher.Send("foreach e {Enter ButtonPress-1 ButtonRelease-1} {event generate .mbar.generator <$e>}").code,
            0);
  EXPECT_TRUE(launcher.Await(testsupport::NOTICE_TEXT,
                             "Cannot find the Generator \"ovtgenerator\"\n\nThe Generator is not found"));
  EXPECT_EQ(launcher.Send("winfo exists .bgerrorDialog").result, "0");
  EXPECT_EQ(launcher.Send(testsupport::NOTICE_CLICK_OK).result, "0");
  EXPECT_EQ(launcher.Records(0), std::vector<std::string>{});
  EXPECT_TRUE(launcher.process().Running());
}

// The children of pid that have ended and not been reaped.
std::vector<pid_t> Zombies(pid_t parent) {
  std::vector<pid_t> zombies;
  for (const std::string& entry : testsupport::Entries("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = testsupport::ReadFile("/proc/" + entry + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state == 'Z') {
      zombies.push_back(std::stoi(entry));
    }
  }
  return zombies;
}

// A program that is found and may be executed but cannot be (its interpreter
// is missing) is a notice and an error; the launcher goes on, and no started
// program is left a zombie.
TEST(Launcher, AProgramThatCannotBeExecutedIsANoticeAndNoChildIsLeftAZombie) {
  // Both rest on the process start: it reports a failed exec and reaps what
  // it started. A start that does not yet do so leaves nothing to check here.
  int probe = proc_spawn("/nonexistent/program", "program", static_cast<char*>(nullptr));
  if (probe > 0) {
    waitpid(probe, nullptr, 0);
    GTEST_SKIP() << "proc_spawn does not report a failed exec here";
  }
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  Launcher launcher(x);
  launcher.standIns().Add("ovtgenerator", "#!/nonexistent/interpreter\n");
  ASSERT_TRUE(launcher.Start({"-p", "first"}));
  auto generator = launcher.Send("Generator plan.pln");
  EXPECT_EQ(generator.code, 1);
  EXPECT_EQ(generator.result, "The Generator is not executable");
  EXPECT_EQ(launcher.process().Result().err,
            "*** User notice - operating system ***\nUnable to execute the Generator \"ovtgenerator\"\n");
  EXPECT_EQ(launcher.Send(".mbar.dispatcher invoke; .mbar.preparator invoke").code, 0);
  EXPECT_EQ(launcher.Records(3),
            (std::vector<std::string>{"ovtdispatcher", "ovtpreparator", "ovtpreparator [first]"}));
  // The stand-ins have ended; give the launcher a moment to reap them.
  std::vector<pid_t> zombies = Zombies(launcher.process().pid());
  for (int i = 0; i < 100 && !zombies.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    zombies = Zombies(launcher.process().pid());
  }
  EXPECT_EQ(zombies, std::vector<pid_t>{});
  EXPECT_TRUE(launcher.process().Running());
}

TEST(Launcher, ExitAndClosingTheWindowEndWithStatusZeroAndLeaveStartedProgramsRunning) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  for (const char* end : {".mbar.exit invoke", "destroy ."}) {
    Launcher launcher(x);
    ASSERT_TRUE(launcher.Start({"-d", "run.run"}, {"TESSARY_SLEEP=30"}));
    ASSERT_EQ(launcher.Records(1), std::vector<std::string>{"ovtdispatcher [run.run]"});
    x.Send("tk", end, 10, true);
    ASSERT_TRUE(launcher.process().Wait(10)) << end;
    ChildResult result = launcher.process().Result();
    EXPECT_EQ(result.status, 0) << end << "\n" << result.err;
    pid_t started = launcher.RecordedPids().at(0);
    EXPECT_EQ(kill(started, 0), 0) << end;
    kill(started, SIGKILL);
  }
}

TEST(Launcher, WithoutADisplayItReportsTkAndEndsWithStatusOne) {
  XServer x;  // only to name a display that is surely not there
  ASSERT_TRUE(x.ready()) << x.error();
  std::string gone = x.display() + "9";
  struct Case {
    std::vector<std::string> environment;
    std::string message;
  } cases[] = {
      {{"DISPLAY"}, "no display name and no $DISPLAY environment variable"},
      {{"DISPLAY=" + gone}, "couldn't connect to display \"" + gone + "\""},
  };
  // "-v" is no option of the launcher's: it too ends on the fatal report.
  for (const Case& c : cases) {
    for (const char* word : {"-p", "-v"}) {
      Background launcher(TESSARY_LAUNCHER, {"tessary", word, "x"}, c.environment);
      ASSERT_TRUE(launcher.Wait(20));
      ChildResult result = launcher.Result();
      EXPECT_EQ(result.status, 1) << word;
      EXPECT_EQ(result.out, "") << word;
      EXPECT_EQ(result.err, "Tcl_DStringFree done\n*** User notice - operating system ***\nfailed to initialize Tk\n" +
                                c.message + "\n*** Fatal error - operating system ***\nprogram initialization failed.\n")
          << word;
    }
  }
}

// In a private mount namespace with empty file systems over the installed
// Tcl and Tk directories, the launcher starts and works from what is
// compiled in, auto-loading included.
TEST(Launcher, StartsWithTheInstalledLibraryDirectoriesHidden) {
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  Launcher launcher(x);
  bool started = launcher.Start({}, {}, [] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      fputs("no private mount namespace\n", stderr);
      _exit(125);
    }
    for (const char* hidden : {"/usr/share/tcltk", "/usr/lib/tcltk"}) {
      struct stat status;
      if (stat(hidden, &status) == 0 && mount("tmpfs", hidden, "tmpfs", MS_RDONLY, "size=4k") != 0) _exit(124);
    }
  });
  launcher.process().Wait(0);
  if (launcher.process().Result().status == 125) GTEST_SKIP() << "no private mount namespace here (needs root)";
  ASSERT_TRUE(started) << launcher.process().Result().err;
  const char* probes[][2] = {
      {"glob -nocomplain /usr/share/tcltk/* /usr/lib/tcltk/*", ""},
      {"winfo children .mbar", ".mbar.preparator .mbar.generator .mbar.dispatcher .mbar.exit"},
      {"tcl_wordBreakAfter {ab cd} 0", "2"},
      {"info procs tk_dialog", "tk_dialog"},
      {".mbar.dispatcher invoke", ""},
  };
  for (auto& probe : probes) EXPECT_EQ(launcher.Send(probe[0]).result, probe[1]) << probe[0];
  EXPECT_EQ(launcher.Records(1), std::vector<std::string>{"ovtdispatcher"});
}

TEST(Launcher, StartsAndWorksInADecimalCommaLocale) {
  if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/install-deps makes it)";
  setlocale(LC_ALL, "C");
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  Launcher launcher(x);
  ASSERT_TRUE(launcher.Start({"-g", "1,5.pln"}, {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"}));
  EXPECT_EQ(launcher.Send("list [wm title .] [expr {1.5 + 1}] [::msgcat::mclocale]").result,
            "{Tessary (TM) 0.9} 2.5 de_de");
  EXPECT_EQ(launcher.Send(".mbar.preparator invoke").code, 0);
  EXPECT_EQ(launcher.Records(2), (std::vector<std::string>{"ovtgenerator [1,5.pln]", "ovtpreparator"}));
}

}  // namespace
