// The example study examples/flight through the whole system, as a user
// meets it: the Preparator opens the plan and hands it to the Generator, the
// Generator writes the run and hands it to the Dispatcher, and the
// Dispatcher's window runs it on node hosts made as network namespaces. What comes back must
// equal what the same commands give when they are run by hand. Then the
// README's command scripts/example, which does all that itself, and its
// clean-up at the end and on an interrupt. Needs root; skips without it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/background.h"
#include "tests/support/dispatch.h"
#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"
#include "tests/support/xserver.h"

namespace {

using testsupport::Background;
using testsupport::ChildResult;
using testsupport::Exists;
using testsupport::JobLine;
using testsupport::NodeHosts;
using testsupport::Occurrences;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using testsupport::XServer;

const std::string EXAMPLE = EXAMPLE_DIR;
const char* const FILES[] = {"flight.pln", "flight.c", "flight.in"};
// The values the plan gives its jobs: the angle's range and the two drags
// chosen by default, as the Generator writes them ("%g"), and the constant
// speed. The first parameter turns fastest: job j flies angle j % 5 with
// drag j / 5.
const std::vector<std::string> ANGLES{"30", "35", "40", "45", "50"};
const std::vector<std::string> DRAGS{"0", "0.005"};
const char SPEED[] = "40";
// The Dispatcher's log line after the last job.
const char FINISHED[] = "Root finished - node statistics:\n";

ChildResult Shell(const std::string& directory, const std::string& command) {
  return testsupport::RunProgram("/bin/sh", {"sh", "-c", "cd \"$1\" && " + command, "sh", directory});
}

void CopyExample(const std::string& directory) {
  for (const char* file : FILES) WriteFile(directory + "/" + file, ReadFile(EXAMPLE + "/" + file));
}

// The example's commands run by hand: the program compiled as rootstart
// compiles it, and for every job the input template with the job's values
// in place of the names, and one flight. The heading, then each job's line
// in job order.
struct ByHand {
  std::string heading;
  std::vector<std::string> lines;
};

ByHand RunByHand() {
  TempDir dir;
  CopyExample(dir.path());
  EXPECT_EQ(Shell(dir.path(), "cc -O2 -o flight flight.c -lm").status, 0);
  ByHand expected;
  expected.heading = Shell(dir.path(), "./flight -h").out;
  std::string input = ReadFile(dir / "flight.in");
  for (const std::string& drag : DRAGS) {
    for (const std::string& angle : ANGLES) {
      std::string text = input;
      for (const auto& [name, value] : {std::pair<std::string, std::string>{"$angle", angle},
                                        {"$drag", drag},
                                        {"$speed", SPEED}}) {
        text.replace(text.find(name), name.size(), value);
      }
      WriteFile(dir / "input", text);
      ChildResult flight = Shell(dir.path(), "./flight input");
      EXPECT_EQ(flight.status, 0) << flight.err;
      expected.lines.push_back(flight.out);
    }
  }
  return expected;
}

// The run's results equal the ones by hand: every job's line brought back,
// and the table of them all, sorted by drag and angle as the jobs are.
void ExpectResultsByHand(const std::string& directory) {
  static const ByHand expected = RunByHand();
  std::string table = expected.heading;
  for (std::size_t job = 0; job < expected.lines.size(); ++job) {
    std::string id = "0" + std::to_string(job);
    EXPECT_EQ(ReadFile(directory + "/results/" + id), expected.lines[job]) << id;
    table += expected.lines[job];
  }
  EXPECT_EQ(ReadFile(directory + "/table.txt"), table);
}

// Waits at most seconds until text holds part.
template <typename Text>
bool WaitForText(Text text, const std::string& part, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (text().find(part) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// The Tk application on the server whose main window has the title, waited
// for at most seconds; empty when none came.
std::string WaitForWindow(const XServer& x, const std::string& title, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    for (const std::string& app : x.Apps()) {
      if (x.Send(app, "wm title .", 5).result == title) return app;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return "";
}

TEST(ExampleStudy, PreparatorGeneratorAndDispatcherRunItOnNodeHosts) {
  NodeHosts nodes(2, {OVTNODESERVER, OVTJOBSERVER});
  if (!nodes.skipReason().empty()) GTEST_SKIP() << nodes.skipReason();
  ASSERT_TRUE(nodes.ready()) << nodes.error();
  XServer x;
  ASSERT_TRUE(x.ready()) << x.error();
  TempDir work;
  // The Generator, the Dispatcher and its daemons are the Preparator's
  // descendants, not the test's: whatever the outcome, they end before
  // their directory goes.
  struct EndAll {
    std::string directory;
    ~EndAll() { testsupport::EndProcessesIn(directory); }
  } endAll{work.path()};
  CopyExample(work.path());
  nodes.WriteNodeFile(work / "tessary.nodes", -1, true);
  WriteFile(work / "handover.tcl", "OpenPlan flight.pln\nGenerator\n");

  // The windowed programs by their own names first on the search path, then
  // the daemons.
  TempDir bin;
  ASSERT_EQ(symlink(TESSARY_PREPARATOR, (bin / "ovtpreparator").c_str()), 0);
  ASSERT_EQ(symlink(TESSARY_GENERATOR, (bin / "ovtgenerator").c_str()), 0);
  ASSERT_EQ(symlink(OVTDISPATCHER, (bin / "ovtdispatcher").c_str()), 0);
  std::vector<std::string> environment = x.Environment();
  environment.push_back("PATH=" + bin.path() + ":" + DAEMONS_DIR + ":/usr/bin:/bin");

  std::string directory = work.path();
  Background chain(TESSARY_PREPARATOR, {"ovtpreparator", "-b", "handover.tcl"}, environment, [directory] {
    if (chdir(directory.c_str()) != 0) _exit(125);
  });
  ASSERT_TRUE(chain.Wait(30));
  ASSERT_EQ(chain.Result().status, 0) << chain.Result().err;

  // The Generator shows the plan the Preparator handed over: two parameters
  // with several values, ten jobs.
  std::string generator = WaitForWindow(x, "Tessary Generator: flight.pln", 30);
  ASSERT_NE(generator, "") << chain.Result().err;
  EXPECT_EQ(x.Send(generator, "set _var_appvars").result, "jobs generated: 10");
  pid_t generatorPid = std::stoi(x.Send(generator, "pid").result);
  x.Post(generator, "Dispatcher");
  // A window that ends while it is sent to may leave the send unanswered:
  // the Dispatcher is looked for once the Generator has gone.
  auto generatorGone = [generatorPid] { return kill(generatorPid, 0) != 0 ? std::string("gone") : ""; };
  ASSERT_TRUE(WaitForText(generatorGone, "gone", 30));

  // The Dispatcher's window opens the run it was handed, every job waiting;
  // its File menu's Start runs the jobs.
  std::string dispatcher = WaitForWindow(x, "Tessary Dispatcher: flight.run", 30);
  ASSERT_NE(dispatcher, "") << chain.Result().err;
  EXPECT_EQ(x.Send(dispatcher, "set var_jobvars").result, JobLine(10, 0, 0));
  EXPECT_EQ(x.Send(dispatcher, ".mbar.file.menu invoke Start").result, "");

  // Everything the chain writes on standard output reaches the Preparator's:
  // the Dispatcher's log among it. At the end the status lines count every
  // job ended and both nodes down, and Exit ends the Dispatcher.
  auto log = [&chain] { return chain.Result().out; };
  ASSERT_TRUE(WaitForText(log, FINISHED, 200)) << log() << chain.Result().err;
  ASSERT_TRUE(WaitForText(log, "on host \"" + nodes.hosts()[1].address + "\" finished", 10)) << log();
  EXPECT_TRUE(x.Await(dispatcher, "set var_jobvars", JobLine(0, 0, 10), 10));
  x.Post(dispatcher, "DispatcherExit");
  EXPECT_TRUE(testsupport::WaitNoProcessIn(work.path(), 20000));

  std::string out = log();
  for (int job = 0; job < 10; ++job) {
    EXPECT_EQ(Occurrences(out, "job 0" + std::to_string(job) + " finished successfully\n"), 1) << job;
  }
  EXPECT_EQ(Occurrences(out, "finished rootstart task\n"), 1);
  EXPECT_EQ(Occurrences(out, "finished rootfinish task\n"), 1);
  EXPECT_EQ(testsupport::StatisticsTotal(out), 10);
  ExpectResultsByHand(work.path());
  // A run that went well reports nothing.
  EXPECT_EQ(chain.Result().err, "");
  EXPECT_FALSE(Exists(work / "tasks.tmp"));
}

// scripts/example with the programs of this build, in a directory of the
// test's own, with no display of its own, so that it starts its own X server.
class ExampleCommand : public testing::Test {
 protected:
  void SetUp() override {
    std::string why = NodeHosts::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  // Waits for the script's end; a script still going at the limit is
  // interrupted, so that it removes what it made, and the test fails.
  testing::AssertionResult Finish(double seconds) {
    if (script->Wait(seconds)) return testing::AssertionSuccess();
    script->Signal(SIGINT);
    script->Wait(60);
    return testing::AssertionFailure() << "still going after " << seconds << " s\n"
                                       << script->Result().out << script->Result().err;
  }
  void Start() {
    script = std::make_unique<Background>(
        EXAMPLE_SCRIPT, std::vector<std::string>{"example", "-B", BUILD_DIR, "-o", work.path()},
        std::vector<std::string>{"DISPLAY", "XAUTHORITY"});
  }
  // The node hosts, processes and files that the script made are gone.
  void ExpectNothingLeft() {
    std::string id = std::to_string(script->pid());
    EXPECT_TRUE(testsupport::WaitNoProcessIn(work.path(), 20000));
    EXPECT_EQ(Occurrences(testsupport::RunProgram("/usr/sbin/ip", {"ip", "netns", "list"}).out, "ovt-" + id + "-"), 0);
    EXPECT_FALSE(Exists("/tmp/tessary-nodehosts-" + id));
    EXPECT_FALSE(Exists(work / ".Xauthority"));
  }
  TempDir work;
  std::unique_ptr<Background> script;
};

TEST_F(ExampleCommand, RunsTheStudyAndShowsItsResults) {
  Start();
  ASSERT_TRUE(Finish(240));
  ChildResult result = script->Result();
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  ExpectNothingLeft();

  EXPECT_NE(result.out.find("== The run has ended: 10 jobs, 10 done, 0 failed\n" + JobLine(0, 0, 10) + "\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("== Results in " + work.path() + ":\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("   angle   drag   range_m height_m  time_s\n"), std::string::npos) << result.out;
  ExpectResultsByHand(work.path());
  struct stat status;
  ASSERT_EQ(stat((work / "tessary.nodes").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(ExampleCommand, AnInterruptRemovesTheNodeHostsToo) {
  Start();
  auto log = [this] { return Exists(work / "tessary.log") ? ReadFile(work / "tessary.log") : ""; };
  ASSERT_TRUE(WaitForText(log, "starting job", 120)) << script->Result().out << script->Result().err;
  script->Signal(SIGINT);
  ASSERT_TRUE(Finish(60));
  EXPECT_EQ(script->Result().status, 130) << script->Result().err;
  ExpectNothingLeft();
}

}  // namespace
