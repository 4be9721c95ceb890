// The diagnostics as a whole program sees them, started through exec.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>

#include "tests/support/testsupport.h"

namespace {

using testsupport::RunProgram;

TEST(DiagProgram, FatalReportExitsTheProgramNormallyWithStatusOne) {
  auto result = RunProgram(DIAGPROBE, {"ovtjobmanager", "fatal"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "*** Fatal error - file system ***\ncannot go on\n");
  // In the program itself (not a forked copy), the exit handlers run.
  EXPECT_EQ(result.out, "exit handler ran\n");
}

TEST(DiagProgram, OutOfMemoryIsTheFatalReport) {
  std::string huge = std::to_string(SIZE_MAX / 2);
  auto result = RunProgram(DIAGPROBE, {"ovtnodeserver", "alloc", huge});
  EXPECT_EQ(result.status, 1);
  // A sanitized build may put its own warning line in front.
  EXPECT_TRUE(std::regex_search(
      result.err,
      std::regex("(^|\n)\\*\\*\\* Fatal error - operating system \\*\\*\\*\n"
                 "Unable to allocate memory from the system in function [ 0-9a-f]{8}\n$")))
      << result.err;
}

}  // namespace
