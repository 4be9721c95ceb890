// Plans to runs end to end: plan-print writes the run file of every plan
// under tests/fixtures/run, which must equal its .run file byte for byte, or
// fails with exit status 1 and the Generator's report of its .err file,
// leaving no run file.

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

const std::string FIXTURES = RUN_FIXTURES;

class GoldenRun : public testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, WritesTheExpectedRun) {
  std::string base = FIXTURES + "/" + GetParam();
  TempDir dir;
  std::string run = dir / "out.run";
  auto result = RunProgram(PLAN_PRINT, {"plan-print", base + ".pln", run});
  if (Exists(base + ".run")) {
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadFile(run), ReadFile(base + ".run"));
  } else {
    ASSERT_TRUE(Exists(base + ".err")) << "no .run or .err for " << GetParam();
    EXPECT_EQ(result.err, ReadFile(base + ".err"));
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(Exists(run));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenRun, testing::ValuesIn(PlanFixtureNames(FIXTURES)),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
