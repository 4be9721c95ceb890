#include "generator/gencommands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/error.h"
#include "generator/values.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(GenCommandsTest, ReplaceSuffixCutsTheLastComponentsSuffix) {
  const char* cases[][2] = {
      {"x.pln", "x.run"},       {"plan", "plan.run"},       {"a.b.c", "a.b.run"},
      {"a.b/plan", "a.b/plan.run"}, {"./plan", "./plan.run"}, {"dir/.pln", "dir/.run"},
      {".pln", ".run"},         {"dir/", "dir/.run"},       {"", ".run"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceSuffix(c[0], ".run"), c[1]) << c[0];
}

const char PLAN[] =
    "parameter n integer range from 1 to 3 points 3;\n"
    "parameter mode text default \"fast\";\n"
    "task main\nexecute prog\nendtask\n";

// Waits up to five seconds for a file to appear.
bool AwaitFile(const std::string& path) {
  for (int i = 0; i < 500 && !Exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Exists(path);
}

// A stand-in program that writes its arguments, one a line, to record.
void WriteStandIn(const std::string& path, const std::string& record) {
  WriteFile(path, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do echo \"$a\"; done > " + record + ".tmp && mv " + record +
                      ".tmp " + record + "\n");
  chmod(path.c_str(), 0755);
}

// Reaps the stand-ins this process started.
void ReapChildren() {
  while (waitpid(-1, nullptr, 0) > 0) {
  }
}

// Without a plan every command fails with its own text and writes nothing.
TEST(GenCommandsTest, CommandsWithoutAPlan) {
  TempDir dir;
  dir.Chdir();
  testsupport::ChildResult child = testsupport::RunChild([] {
    error_seton(OUT_STDERR);
    GenSession session("ovtgenerator");
    bool opened = true;
    printf("%s|", session.OpenPlan("missing.pln", &opened).result.c_str());
    printf("%d|%s|", opened, session.Title().c_str());
    printf("%s|", session.SaveAsPlan("a.pln").result.c_str());
    printf("%s|", session.SavePlan().result.c_str());
    printf("%s|", session.SaveRun().result.c_str());
    printf("%s|", session.SaveAsRun("a.run").result.c_str());
    printf("%s|", session.Dispatcher().result.c_str());
    printf("%s", GenSession::NoFileName("OpenPlan").result.c_str());
  });
  EXPECT_EQ(child.out,
            "User plan not found|0|Tessary Generator: no user plan|No user plan to save|"
            "No name for the user plan has been specified|No name for the user plan has been specified|"
            "No plan has been specified.|No name for the user plan has been specified|"
            "No file name is specified in OpenPlan");
  EXPECT_EQ(child.err, "*** User notice - file system ***\nUnable to read user plan \"missing.pln\".\n");
  EXPECT_EQ(testsupport::Entries(dir.path()).size(), 0u);
}

// SaveAsRun writes the run and renames the plan after it; SavePlan then
// writes the plan under that name, and it reads back.
TEST(GenCommandsTest, SaveAsRunRenamesThePlan) {
  TempDir dir;
  dir.Chdir();
  WriteFile("p.pln", PLAN);
  GenSession session("ovtgenerator");
  bool opened = false;
  ASSERT_TRUE(session.OpenPlan("p.pln", &opened).ok);
  EXPECT_TRUE(opened);
  EXPECT_EQ(session.Title(), "Tessary Generator: p.pln");
  CountJobs(session.plan());
  EXPECT_TRUE(session.SaveAsRun("r1.run").ok);
  EXPECT_EQ(session.Title(), "Tessary Generator: r1.pln");
  EXPECT_FALSE(Exists("r1.pln"));
  EXPECT_TRUE(session.SavePlan().ok);
  EXPECT_TRUE(session.SaveRun().ok);
  EXPECT_EQ(ReadFile("r1.run").substr(0, 44), "set rootfiles delete;\nset nodefiles delete;\n");

  GenSession again("ovtgenerator");
  ASSERT_TRUE(again.OpenPlan("r1.pln", &opened).ok);
  CountJobs(again.plan());
  ASSERT_TRUE(again.SaveAsRun("r2.run").ok);
  EXPECT_EQ(ReadFile("r2.run"), ReadFile("r1.run"));
  EXPECT_EQ(ReadFile("p.pln"), PLAN);
}

// A failed write keeps the name, the title and the file that was there.
TEST(GenCommandsTest, FailedWritesChangeNothing) {
  TempDir dir;
  dir.Chdir();
  WriteFile("p.pln", "parameter n integer;\n");
  WriteFile("p.run", "old run\n");
  testsupport::ChildResult child = testsupport::RunChild([] {
    error_seton(OUT_STDERR);
    GenSession session("ovtgenerator");
    bool opened;
    session.OpenPlan("p.pln", &opened);
    CountJobs(session.plan());
    printf("%s|", session.SaveRun().result.c_str());
    printf("%s|", session.SaveAsRun("q.run").result.c_str());
    printf("%s|", session.Dispatcher().result.c_str());
    printf("%s|", session.SaveAsPlan("missing/dir/q.pln").result.c_str());
    printf("%s", session.Title().c_str());
  });
  EXPECT_EQ(child.out,
            "The generation of jobs has not been successful|The generation of jobs has not been successful|"
            "The generation of jobs has not been successful|Saving of user values has not been successful|"
            "Tessary Generator: p.pln");
  EXPECT_NE(child.err.find("There are still undefined variables.\nThe number of undefined variables is 1.\n"),
            std::string::npos)
      << child.err;
  EXPECT_NE(child.err.find("Unable to open file \"missing/dir/q.pln\" for writing.\n"), std::string::npos);
  EXPECT_EQ(ReadFile("p.run"), "old run\n");
  EXPECT_FALSE(Exists("q.run"));
}

// With a plan open, OpenPlan and NewPlan start further Generators by the
// program name this one was started under.
TEST(GenCommandsTest, FurtherPlansStartAnotherGenerator) {
  TempDir dir;
  dir.Chdir();
  WriteFile("p.pln", PLAN);
  WriteStandIn(dir / "gen", dir / "opened");
  GenSession session(dir / "gen");
  bool opened;
  ASSERT_TRUE(session.OpenPlan("p.pln", &opened).ok);
  EXPECT_TRUE(session.OpenPlan("other.pln", &opened).ok);
  EXPECT_FALSE(opened);
  ASSERT_TRUE(AwaitFile(dir / "opened"));
  EXPECT_EQ(ReadFile(dir / "opened"), dir / "gen\nother.pln\n");
  EXPECT_EQ(session.Title(), "Tessary Generator: p.pln");

  WriteStandIn(dir / "gen", dir / "new");
  EXPECT_TRUE(session.NewPlan().ok);
  ASSERT_TRUE(AwaitFile(dir / "new"));
  EXPECT_EQ(ReadFile(dir / "new"), dir / "gen\n");
  ReapChildren();
}

// The Dispatcher command writes the run and starts the Dispatcher on it by
// the path found along PATH; a missing or non-executable one is reported
// after the run was written.
TEST(GenCommandsTest, DispatcherStartsOnTheRun) {
  TempDir dir;
  dir.Chdir();
  WriteFile("p.pln", PLAN);
  std::string bin = dir / "bin";
  mkdir(bin.c_str(), 0755);
  std::string path = std::string(getenv("PATH"));
  auto attempt = [&](const std::string& searchPath) {
    return testsupport::RunChild([&] {
      error_seton(OUT_STDERR);
      setenv("PATH", searchPath.c_str(), 1);
      GenSession session("ovtgenerator");
      bool opened;
      session.OpenPlan("p.pln", &opened);
      CountJobs(session.plan());
      printf("%s", session.Dispatcher().result.c_str());
    });
  };

  testsupport::ChildResult missing = attempt(bin);
  EXPECT_EQ(missing.out, "The Dispatcher is not found");
  EXPECT_EQ(missing.err, "*** User notice - operating system ***\nCannot find the Dispatcher \"ovtdispatcher\"\n");
  EXPECT_TRUE(Exists("p.run"));

  WriteFile(bin + "/ovtdispatcher", "#!/bin/sh\n");
  chmod((bin + "/ovtdispatcher").c_str(), 0644);
  testsupport::ChildResult refused = attempt(bin + ":" + path);
  EXPECT_EQ(refused.out, "The Dispatcher is not executable");
  EXPECT_NE(refused.err.find("The Dispatcher file \"ovtdispatcher\" does not have the permission to execute\n"),
            std::string::npos);

  WriteStandIn(bin + "/ovtdispatcher", dir / "dispatched");
  testsupport::ChildResult started = attempt(bin + ":" + path);
  EXPECT_EQ(started.out, "");
  EXPECT_EQ(started.err, "");
  ASSERT_TRUE(AwaitFile(dir / "dispatched"));
  EXPECT_EQ(ReadFile(dir / "dispatched"), bin + "/ovtdispatcher\np.run\n");
}

}  // namespace
