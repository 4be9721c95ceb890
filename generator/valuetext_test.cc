/*
 * Checks the panel texts against plan texts parsed by TestPlan: ParameterValueText for single
 * parameters named p, and JobCountText for whole plans. The cut of an overlong value text runs in
 * a forked child, so that the child's standard output and standard error can be compared whole.
 * Each table test checks one row at a time and names the failing row's plan text.
 */
#include "generator/valuetext.h"

#include <gtest/gtest.h>

#include <string>

#include "common/error.h"
#include "tests/support/plan.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::TestPlan;

TEST(ValueTextTest, ShowsCountAndValues) {
  // Each row holds a plan text and the value text expected for its parameter p; the count and the
  // values are separated by a fixed run of spaces.
  const char* cases[][2] = {
      {"parameter p integer default 42;", "1 value       42"},
      {"parameter p text select anyof \"a\" \"b\" default \"a\" \"b\";", "2 values      a b"},
      {"parameter p integer range from 1 to 4 step 1;", "4 values      1 2 3 4"},
      {"parameter p integer range from 1 to 6 step 1;", "6 values      1 2 3 4 5 6"},
      {"parameter p integer range from 1 to 7 step 1;", "7 values      1 2 3 ... 5 6 7"},
      {"parameter p float range from 0 to 1 points 11;", "11 values      0 0.1 0.2 ... 0.8 0.9 1"},
      {"parameter p text select anyof \"x y\" \"$z\" \"[w]\" default \"x y\" \"$z\" \"[w]\";",
       "3 values      x y $z [w]"},
      // The last three of a huge range come at once.
      {"parameter p integer range from 1 to 2000000000 step 1;",
       "2000000000 values      1 2 3 ... 1999999998 1999999999 2000000000"},
      {"parameter p integer random from 1 to 10;", "on the fly random value between 1 and 10"},
      {"parameter p float random from 0.5 to 2 points 1;", "1 random value  between 0.5 and 2"},
      {"parameter p integer random from 1 to 6 points 3;", "3 random values between 1 and 6"},
      {"parameter p integer;", "value is undefined"},
      {"parameter p integer random from 6 to 1;", "value is undefined"},
      {"parameter p text select anyof \"a\" \"b\";", "value is undefined"},
  };
  for (const auto& c : cases) {
    TestPlan plan(c[0]);
    // The plan text is added to a failure's message, so that a failing row can be told apart from
    // the others.
    EXPECT_EQ(ParameterValueText(plan["p"]), c[1]) << c[0];
  }
}

// Seven values of 250 characters: the sixth and the seventh no longer fit
// and are cut, each with the warning.
TEST(ValueTextTest, LongValuesAreCutWithAWarning) {
  std::string plan = "parameter p text select anyof";
  std::string chosen;
  // The choices and the defaults get the same seven texts, 'a' to 'g', each 250 characters long,
  // so p is defined with seven values.
  for (char c = 'a'; c <= 'g'; ++c) {
    plan += " \"" + std::string(250, c) + "\"";
    chosen += " \"" + std::string(250, c) + "\"";
  }
  plan += " default" + chosen + ";";
  // Running in a child keeps the warnings out of this process and captures them as child.err.
  testsupport::ChildResult child = testsupport::RunChild([&] {
    // Reports go to standard error, where the child's warnings are captured.
    error_seton(OUT_STDERR);
    TestPlan p(plan);
    std::string text = ParameterValueText(p["p"]);
    // The size and the last 260 characters are enough to check the cut: "ccc ... " (8) plus 250
    // 'e' plus two spaces makes 260, and the whole text is at most 1023 characters.
    printf("%zu|%s", text.size(), text.substr(text.size() - 260).c_str());
  });
  // Seven values show as a b c ... e f g; with the prefix and the four values before it, the text
  // reaches 1023 characters after e, so f and g are each dropped and only their separators remain.
  EXPECT_EQ(child.out, "1023|ccc ... " + std::string(250, 'e') + "  ");
  const std::string warning =
      "*** Warning ***\nMaximum string length exceeded in ShowParameterValue.\n"
      "The string has been truncated to 1024 characters.\n";
  // One warning for each value that is cut: f and g.
  EXPECT_EQ(child.err, warning + warning);
}

TEST(ValueTextTest, StatusLineCountsUndefinedParametersAndJobs) {
  // Each row holds a plan text and the status line expected for it; only the first three undefined
  // names are listed.
  const char* cases[][2] = {
      {"parameter a integer; parameter b integer range from 1 to 3 step 1;",
       "undefined variables: 1 (a),  jobs generated: 3"},
      {"parameter a integer; parameter b text; parameter c float; parameter d logical;",
       "undefined variables: 4 (a, b, c, ...),  jobs generated: 1"},
      {"parameter a integer default 1; parameter b text select anyof \"x\" \"y\" default \"x\" \"y\";",
       "jobs generated: 2"},
      {"parameter a integer random from 1 to 2;", "jobs generated: 1"},
      // Beyond an int the count is shown whole; no run is written from it.
      {"parameter a integer range from 1 to 100000 step 1; parameter b integer range from 1 to 100000 step 1;",
       "jobs generated: 10000000000"},
      {"parameter a integer range from 1 to 2000000000 step 1; parameter b integer range from 1 to 2000000000 "
       "step 1; parameter c integer range from 1 to 2000000000 step 1;",
       "jobs generated: too many to count"},
  };
  for (const auto& c : cases) {
    TestPlan plan(c[0]);
    EXPECT_EQ(JobCountText(plan.get()), c[1]) << c[0];
  }
}

}  // namespace
