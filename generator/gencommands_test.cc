/*
 * Tests ReplaceSuffix and GenSession's commands on files in a temporary directory. Most cases run
 * the session in a child process. The child routes notices to stderr with error_seton, so that its
 * output, its notices and its exit status can be compared; a fatal parse error ending the child is
 * checked this way. The tests cover a missing plan, unreadable plan files, a plan that does not
 * parse, renaming through SaveAsRun with a round trip of the saved plan, and writes that fail
 * without changing the name or the existing files.
 */
#include "generator/gencommands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/error.h"
#include "generator/values.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(GenCommandsTest, ReplaceSuffixCutsTheLastComponentsSuffix) {
  // Each pair is input and expected output; for example, "a.b.c" is cut at its last dot, at 3, to
  // give "a.b.run", and "" just gets ".run".
  const char* cases[][2] = {
      {"x.pln", "x.run"},       {"plan", "plan.run"},       {"a.b.c", "a.b.run"},
      {"a.b/plan", "a.b/plan.run"}, {"./plan", "./plan.run"}, {"dir/.pln", "dir/.run"},
      {".pln", ".run"},         {"dir/", "dir/.run"},       {"", ".run"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceSuffix(c[0], ".run"), c[1]) << c[0];
}

// A plan that parses and has values for all its parameters: n has three points and mode has a
// default.
const char PLAN[] =
    "parameter n integer range from 1 to 3 points 3;\n"
    "parameter mode text default \"fast\";\n"
    "task main\nexecute prog\nendtask\n";

// Without a plan every command fails with its own text and writes nothing.
TEST(GenCommandsTest, CommandsWithoutAPlan) {
  TempDir dir;
  dir.Chdir();
  testsupport::ChildResult child = testsupport::RunChild([] {
    error_seton(OUT_STDERR);
    GenSession session;
    // The open fails, so every later command runs without a plan; each failure text is printed
    // with "|" as separator.
    printf("%s|", session.OpenPlan("missing.pln").result.c_str());
    printf("%d|%s|", session.plan() != nullptr, session.Title().c_str());
    printf("%s|", session.SaveAsPlan("a.pln").result.c_str());
    printf("%s|", session.SavePlan().result.c_str());
    printf("%s|", session.SaveRun().result.c_str());
    printf("%s", session.SaveAsRun("a.run").result.c_str());
  });
  EXPECT_EQ(child.out,
            "User plan not found|0|Tessary Generator: no user plan|No user plan to save|"
            "No name for the user plan has been specified|No name for the user plan has been specified|"
            "No plan has been specified.");
  EXPECT_EQ(child.err, "*** User notice - file system ***\nUnable to read user plan \"missing.pln\": No such file or directory.\n");
  // No command wrote a file.
  EXPECT_EQ(testsupport::Entries(dir.path()).size(), 0u);
}

// A plan file that cannot be read is named with the system's reason, or
// the rule it breaks.
TEST(GenCommandsTest, AnUnreadablePlanIsNamedWithWhy) {
  TempDir dir;
  dir.Chdir();
  // A directory with a plan's name, so the read fails for a reason other than a missing file.
  ASSERT_EQ(mkdir("folder.pln", 0700), 0);
  const char* cases[][2] = {
      {"missing.pln", "Unable to read user plan \"missing.pln\": No such file or directory.\n"},
      {"folder.pln", "Unable to read user plan \"folder.pln\": it is not a regular file.\n"},
  };
  for (const auto& c : cases) {
    testsupport::ChildResult child = testsupport::RunChild([&] {
      error_seton(OUT_STDERR);
      GenSession session;
      printf("%s", session.OpenPlan(c[0]).result.c_str());
    });
    EXPECT_EQ(child.out, "User plan not found") << c[0];
    EXPECT_TRUE(testsupport::Contains(child.err, c[1])) << child.err;
  }
}

// A plan that does not parse, opened from the window, is the parser's
// notice and leaves the session without a plan; from the command line it
// ends the process.
TEST(GenCommandsTest, APlanThatDoesNotParse) {
  TempDir dir;
  dir.Chdir();
  WriteFile("bad.pln", "parameter n integer\n");
  testsupport::ChildResult kept = testsupport::RunChild([] {
    error_seton(OUT_STDERR);
    GenSession session;
    GenOutcome outcome = session.OpenPlan("bad.pln", false);
    printf("%d|%s|%d|%s", outcome.ok, outcome.result.c_str(), session.plan() != nullptr, session.Title().c_str());
  });
  EXPECT_EQ(kept.status, 0);
  EXPECT_EQ(kept.out, "0|Error found in the plan file|0|Tessary Generator: no user plan");
  EXPECT_EQ(kept.err.rfind("*** User notice - parsing ***\nInvalid plan construct in bad.pln, line 1", 0), 0u)
      << kept.err;
  // With the default fatal open the child exits with status 1 before its printf, after printing
  // the same notice.
  testsupport::ChildResult ended = testsupport::RunChild([] {
    error_seton(OUT_STDERR);
    GenSession session;
    session.OpenPlan("bad.pln");
    printf("returned");
  });
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.out, "");
  EXPECT_EQ(ended.err, kept.err);
}

// SaveAsRun writes the run and renames the plan after it; SavePlan then
// writes the plan under that name, and it reads back.
TEST(GenCommandsTest, SaveAsRunRenamesThePlan) {
  TempDir dir;
  dir.Chdir();
  WriteFile("p.pln", PLAN);
  GenSession session;
  ASSERT_TRUE(session.OpenPlan("p.pln").ok);
  EXPECT_EQ(session.RunName(), "p.run");
  EXPECT_EQ(session.Title(), "Tessary Generator: p.pln");
  CountJobs(session.plan());
  EXPECT_TRUE(session.SaveAsRun("r1.run").ok);
  EXPECT_EQ(session.Title(), "Tessary Generator: r1.pln");
  // SaveAsRun only renames the plan; the file appears once SavePlan writes it.
  EXPECT_FALSE(Exists("r1.pln"));
  EXPECT_TRUE(session.SavePlan().ok);
  EXPECT_TRUE(session.SaveRun().ok);
  // The first 44 characters are the two 22-character "set ... delete;" lines.
  EXPECT_EQ(ReadFile("r1.run").substr(0, 44), "set rootfiles delete;\nset nodefiles delete;\n");

  // A fresh session reopens the saved plan and writes the same run, which shows that the plan
  // survived the round trip; the original p.pln is untouched.
  GenSession again;
  ASSERT_TRUE(again.OpenPlan("r1.pln").ok);
  CountJobs(again.plan());
  ASSERT_TRUE(again.SaveAsRun("r2.run").ok);
  EXPECT_EQ(ReadFile("r2.run"), ReadFile("r1.run"));
  EXPECT_EQ(ReadFile("p.pln"), PLAN);
}

// A failed write keeps the name, the title and the file that was there.
TEST(GenCommandsTest, FailedWritesChangeNothing) {
  TempDir dir;
  dir.Chdir();
  // n has no value, so generating jobs fails with one undefined variable, as the stderr check
  // expects.
  WriteFile("p.pln", "parameter n integer;\n");
  WriteFile("p.run", "old run\n");
  testsupport::ChildResult child = testsupport::RunChild([] {
    error_seton(OUT_STDERR);
    GenSession session;
    session.OpenPlan("p.pln");
    CountJobs(session.plan());
    printf("%s|", session.SaveRun().result.c_str());
    printf("%s|", session.SaveAsRun("q.run").result.c_str());
    // The directory does not exist, so the write fails and the title keeps p.pln.
    printf("%s|", session.SaveAsPlan("missing/dir/q.pln").result.c_str());
    printf("%s", session.Title().c_str());
  });
  EXPECT_EQ(child.out,
            "The generation of jobs has not been successful|The generation of jobs has not been successful|"
            "Saving of user values has not been successful|"
            "Tessary Generator: p.pln");
  EXPECT_NE(child.err.find("There are still undefined variables.\nThe number of undefined variables is 1.\n"),
            std::string::npos)
      << child.err;
  EXPECT_NE(child.err.find("Unable to open file \"missing/dir/q.pln\" for writing.\n"), std::string::npos);
  // The failed SaveRun left the existing run file as it was, and the failed SaveAsRun created no
  // q.run.
  EXPECT_EQ(ReadFile("p.run"), "old run\n");
  EXPECT_FALSE(Exists("q.run"));
}

}  // namespace
