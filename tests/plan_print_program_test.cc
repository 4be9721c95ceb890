// plan-print end to end: every plan under tests/fixtures/plan either prints
// as its .out file (exit 0) or gives the notice of its .err file (exit 1).
// The plans are read from the fixture directory, so that file names in the
// notices and include statements are relative to it.

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::Exists;
using testsupport::PlanFixtureNames;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string FIXTURES = PLAN_FIXTURES;

// Runs plan-print with the given arguments in directory.
testsupport::ChildResult PlanPrint(const std::string& directory, const std::vector<std::string>& args) {
  char previous[4096];
  if (!getcwd(previous, sizeof previous) || chdir(directory.c_str()) != 0) ADD_FAILURE() << "cannot enter " << directory;
  std::vector<std::string> argv{"plan-print"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = RunProgram(PLAN_PRINT, argv);
  if (chdir(previous) != 0) ADD_FAILURE() << "cannot return to " << previous;
  return result;
}

class GoldenPlan : public testing::TestWithParam<std::string> {};

TEST_P(GoldenPlan, PrintsOrReports) {
  const std::string name = GetParam();
  auto result = PlanPrint(FIXTURES, {name + ".pln"});
  std::string base = FIXTURES + "/" + name;
  if (Exists(base + ".out")) {
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, ReadFile(base + ".out"));
    EXPECT_EQ(result.status, 0);
  } else {
    ASSERT_TRUE(Exists(base + ".err")) << "no .out or .err for " << name;
    EXPECT_EQ(result.err, ReadFile(base + ".err"));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenPlan, testing::ValuesIn(PlanFixtureNames(FIXTURES)),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// The printed plan reads back into the same plan.
TEST(PlanPrint, OutputReadsBack) {
  for (const std::string& name : PlanFixtureNames(FIXTURES)) {
    std::string expected = FIXTURES + "/" + name + ".out";
    if (!Exists(expected)) continue;
    TempDir dir;
    WriteFile(dir / "again.pln", ReadFile(expected));
    auto result = PlanPrint(dir.path(), {"again.pln"});
    EXPECT_EQ(result.status, 0) << name << "\n" << result.err;
    EXPECT_EQ(result.out, ReadFile(expected)) << name;
  }
}

TEST(PlanPrint, WrongArgumentsGiveUsage) {
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a.pln", "b.run", "c"}}) {
    auto result = PlanPrint(FIXTURES, args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "usage: plan-print PLANFILE [RUNFILE]\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST(PlanPrint, MissingFileIsReported) {
  TempDir dir;
  auto result = PlanPrint(dir.path(), {"absent.pln"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "*** Fatal error - file system ***\nCannot open plan file \"absent.pln\": No such file or directory.\n");
  EXPECT_EQ(result.out, "");
}

}  // namespace
