/*
 * Tests the value enumeration of plan parameters: the value sequence and count of every domain,
 * undefined domains, the clamping of large counts, the refusal of long texts, the reports for
 * wrong types, random draws, compute conversion, job counting, value arrays and number texts.
 * TestPlan parses a plan text and gives its parameters by name, and Enumerate collects a
 * parameter's value texts in order. Tests that expect a report run the code through RunChild and
 * compare the child's captured stdout and stderr, after error_seton(OUT_STDERR) sends reports to
 * stderr.
 */
#include "generator/values.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/numread.h"
#include "generator/numtext.h"
#include "tests/support/plan.h"
#include "tests/support/testsupport.h"
#include "tests/support/values.h"

namespace {

using testsupport::Enumerate;
using testsupport::TestPlan;

using Values = std::vector<std::string>;

// One enumeration case: a plan text and the value texts that parameter p must give, in order.
struct EnumerationCase {
  const char* plan;  // declares the parameter p, possibly with value statements
  Values values;
};

// Every domain's values in order, and the count that must equal their number.
TEST(ValuesTest, CountsAndEnumeratesEveryDomain) {
  // Range points add a fraction of the bound difference, truncated toward zero: from 0 to 10
  // points 4 gives 0 + 3.33 -> 3 and 0 + 6.67 -> 6, and from 10 to 0 gives 10 - 3.33 -> 7. Steps
  // stop at the last value within the bound, so from 1 to 9 step 3 ends at 7. With the full int
  // range and points 3, the offset 4294967295 / 2 truncates to 2147483647, which gives -1.
  const EnumerationCase cases[] = {
      {"parameter p integer range from 0 to 10 points 4;", {"0", "3", "6", "10"}},
      {"parameter p integer range from 10 to 0 points 4;", {"10", "7", "4", "0"}},
      {"parameter p integer range from 1 to 10 step 3;", {"1", "4", "7", "10"}},
      {"parameter p integer range from 1 to 9 step 3;", {"1", "4", "7"}},
      {"parameter p integer range from 10 to 1 step -3;", {"10", "7", "4", "1"}},
      {"parameter p integer range from 5 to 5 step 2;", {"5"}},
      {"parameter p integer range from 4 to 9 points 1;", {"4"}},
      // Bounds whose difference no int holds.
      {"parameter p integer range from -2147483648 to 2147483647 points 3;",
       {"-2147483648", "-1", "2147483647"}},
      {"parameter p integer range from -2147483648 to 2147483647 step 2147483647;",
       {"-2147483648", "-1", "2147483646"}},
      {"parameter p float range from 0 to 1 points 3;", {"0", "0.5", "1"}},
      {"parameter p float range from 0 to 1 points 7;",
       {"0", "0.166667", "0.333333", "0.5", "0.666667", "0.833333", "1"}},
      // Float steps: the last value is kept although the quotient rounds below it.
      {"parameter p float range from 1 to 1.3 step 0.1;", {"1", "1.1", "1.2", "1.3"}},
      {"parameter p float range from 0 to 0.7 step 0.1;", {"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7"}},
      {"parameter p float range from 0 to 1 step 0.1;",
       {"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1"}},
      {"parameter p float range from 1 to 0 step -0.25;", {"1", "0.75", "0.5", "0.25", "0"}},
      {"parameter p float range from 0 to 1 step 0.3;", {"0", "0.3", "0.6", "0.9"}},
      {"parameter p integer default -7;", {"-7"}},
      {"parameter p float default 1234567.0;", {"1.23457e+06"}},
      {"parameter p logical default false;", {"false"}},
      {"parameter p text default \"fast\";", {"fast"}},
      {"parameter p integer select oneof 1 2 3 default 2;", {"2"}},
      {"parameter p text select anyof \"a\" \"b\" \"c\" default \"b\" \"c\";", {"b", "c"}},
      {"parameter p logical select anyof true false default false true;", {"false", "true"}},
      {"parameter p float select anyof 0.5 1.5 2.5 default 2.5 0.5;", {"2.5", "0.5"}},
      // Value statements set the chosen values.
      {"parameter p integer; value p constant 12;", {"12"}},
      {"parameter p integer range from 1 to 2 step 1; value p from 3 to 9 points 4;", {"3", "5", "7", "9"}},
      {"parameter p text select anyof \"x\" \"y\" \"z\"; value p list \"z\" \"x\";", {"z", "x"}},
  };
  // SCOPED_TRACE names the plan text in any failure, since all cases share one test.
  for (const EnumerationCase& c : cases) {
    SCOPED_TRACE(c.plan);
    TestPlan plan(c.plan);
    Parameter* p = plan["p"];
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Enumerate(p), c.values);
    // The count must match the enumeration, so the two cannot drift apart.
    EXPECT_EQ(GetValueCount(p), static_cast<int>(c.values.size()));
  }
}

// Incomplete or unusable domains have no value and count 0.
TEST(ValuesTest, UndefinedDomainsHaveNoValueAndCountZero) {
  // Each case lacks something: a bound, the points or step, a positive points count, or a default
  // for a selection, or it has random bounds that fall.
  const char* cases[] = {
      "parameter p integer;",
      "parameter p integer range from 1 points 3;",
      "parameter p integer range from 1 to 5;",
      "parameter p float range to 5 step 1;",
      "parameter p integer range from 1 to 5 points 0;",
      "parameter p integer range from 1 to 5 points -2;",
      "parameter p integer select oneof 1 2 3;",
      "parameter p text select anyof \"a\" \"b\";",
      "parameter p integer random from 6 to 1;",
      "parameter p float random from 1;",
  };
  // Every entry point must agree on an undefined parameter: no first value, no next value after
  // it, a count of 0 and a failed array build.
  auto expectUndefined = [](Parameter* p) {
    EXPECT_EQ(FirstValue(p), nullptr);
    EXPECT_EQ(NextValue(p), nullptr);
    EXPECT_EQ(GetValueCount(p), 0);
    EXPECT_EQ(value_generate(p), -1);
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    TestPlan plan(text);
    expectUndefined(plan["p"]);
  }

  // The parser refuses these steps, but the bounds and steps that a panel
  // sets are the Generator's own to check.
  struct Step {
    double from, to, step;
  };
  // The fields are set directly, as a panel would set them, past the parser's checks. For the
  // integer parameter, static_cast<int>(0.5) is 0, so the third case gives it a zero step while
  // the float parameter gets 0.5 with falling bounds.
  for (const Step& s : {Step{10, 1, 3}, Step{1, 5, 0}, Step{2, 1, 0.5}}) {
    SCOPED_TRACE(testing::Message() << s.from << " to " << s.to << " step " << s.step);
    // Each case builds a fresh plan, so the overrides of one case never carry into the next.
    TestPlan plan("parameter i integer range from 1 to 2 step 1; parameter f float range from 1 to 2 step 1;");
    Parameter* i = plan["i"];
    i->integer.fromValue = static_cast<int>(s.from);
    i->integer.toValue = static_cast<int>(s.to);
    i->integer.stepValue = static_cast<int>(s.step);
    expectUndefined(i);
    Parameter* f = plan["f"];
    f->floating.fromValue = s.from;
    f->floating.toValue = s.to;
    f->floating.stepValue = s.step;
    expectUndefined(f);
  }
}

// The full int range with step 1 has 2^32 values: the 64-bit count gives it whole and the int
// count is clamped to INT_MAX.
TEST(ValuesTest, IntegerRangeCountAboveIntMaxIsClampedButCountedWhole) {
  TestPlan plan("parameter p integer range from -2147483648 to 2147483647 step 1;");
  EXPECT_EQ(GetValueCount64(plan["p"]), 4294967296LL);
  EXPECT_EQ(GetValueCount(plan["p"]), INT_MAX);
}

TEST(ValuesTest, LongTextsLeaveTheParameterUndefinedWithAReport) {
  // 255 characters fit; 256 is one over the limit that the report names.
  std::string fits(255, 'a');
  std::string over(256, 'b');
  {
    TestPlan plan("parameter p text default \"" + fits + "\";");
    EXPECT_EQ(Enumerate(plan["p"]), Values{fits});
    EXPECT_EQ(GetValueCount(plan["p"]), 1);
  }
  // The second case puts the long text in a selection after a good value, so a refusal cannot
  // depend on the long value coming first.
  const std::string refused[] = {
      "parameter p text default \"" + over + "\";",
      // One long value anywhere in a selection, even after good ones.
      "parameter p text select anyof \"a\" \"" + over + "\" default \"a\" \"" + over + "\";",
  };
  for (const std::string& text : refused) {
    // The report goes to the child's stderr and the child prints the count and whether a value
    // came, so the child's two outputs can be checked apart.
    testsupport::ChildResult child = testsupport::RunChild([&] {
      error_seton(OUT_STDERR);
      TestPlan plan(text);
      printf("%d %s", GetValueCount(plan["p"]), FirstValue(plan["p"]) ? "value" : "null");
    });
    EXPECT_EQ(child.out, "0 null");
    EXPECT_NE(child.err.find("*** User notice - job generation ***\n"
                             "Parameter value for \"p\" longer than 255 characters.\n"
                             "Please, shorten the size of the parameter value.\n"),
              std::string::npos)
        << child.err;
  }
}

// A text parameter is forced into a range domain and then into a domain number the code does not
// know; each time the count is 0, there is no value, and a report names the number.
TEST(ValuesTest, WrongTypesAndDomainsAreReported) {
  testsupport::ChildResult child = testsupport::RunChild([] {
    error_seton(OUT_STDERR);
    TestPlan plan("parameter t text default \"x\";");
    Parameter* t = plan["t"];
    t->domain = DOM_RANGE;
    printf("%d ", GetValueCount(t));
    printf("%s ", FirstValue(t) ? "value" : "null");
    t->domain = static_cast<DomainKind>(6);
    printf("%d %s", GetValueCount(t), FirstValue(t) ? "value" : "null");
    // A known domain is put back before the plan goes out of scope.
    t->domain = DOM_CONSTANT;
  });
  EXPECT_EQ(child.out, "0 null 0 null");
  EXPECT_NE(child.err.find("Unknown parameter type 4 for parameter \"t\".\n"), std::string::npos);
  EXPECT_NE(child.err.find("Unknown parameter value 6 for parameter \"t\".\n"), std::string::npos);
}

// Random domains: without points a fresh value per job, with points a fixed count, and points 0
// counts as no points.
TEST(ValuesTest, RandomDomainsDrawWithinTheirBounds) {
  TestPlan plan(
      "parameter die integer random from 1 to 6;"
      "parameter four integer random from 1 to 6 points 4;"
      "parameter zero integer random from 1 to 6 points 0;"
      "parameter f float random from -0.5 to 0.5 points 50;");
  Parameter* die = plan["die"];
  EXPECT_EQ(GetValueCount(die), -1);
  const char* text = FirstValue(die);
  // Each of 200 draws must lie in 1 .. 6, and its text must be the printed intValue.
  for (int i = 0; i < 200; ++i, text = NextValue(die)) {
    ASSERT_NE(text, nullptr);
    EXPECT_GE(die->integer.intValue, 1);
    EXPECT_LE(die->integer.intValue, 6);
    EXPECT_EQ(std::to_string(die->integer.intValue), text);
  }
  EXPECT_EQ(GetValueCount(plan["four"]), 4);
  EXPECT_EQ(Enumerate(plan["four"]).size(), 4u);
  // No points is a fresh value for every job, as the printer writes it back.
  EXPECT_EQ(GetValueCount(plan["zero"]), -1);
  // The sequence with count -1 never ends, so Enumerate is given 30 as its bound.
  EXPECT_EQ(Enumerate(plan["zero"], 30).size(), 30u);
  Parameter* f = plan["f"];
  // With points, value_generate fills one drawn entry per point, each within the bounds.
  ASSERT_EQ(value_generate(f), 0);
  for (int i = 0; i < 50; ++i) {
    EXPECT_GE(f->floating.valueArray[i], -0.5);
    EXPECT_LE(f->floating.valueArray[i], 0.5);
  }
}

// The widths checked are zero, the full int range (whose difference no int holds) and the two
// lowest ints.
TEST(ValuesTest, RandomIntCoversExtremeWidths) {
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(RandomInt(5, 5), 5);
    int wide = RandomInt(INT_MIN, INT_MAX);
    (void)wide;  // any int; the sanitizer build checks the arithmetic
    int low = RandomInt(INT_MIN, INT_MIN + 1);
    EXPECT_TRUE(low == INT_MIN || low == INT_MIN + 1);
    double x = RandomFloat(2.0, 3.0);
    EXPECT_GE(x, 2.0);
    EXPECT_LE(x, 3.0);
  }
}

// The generator is never seeded: every process draws the same sequence.
TEST(ValuesTest, TwoProcessesDrawAlike) {
  // No seed is set, so two fresh processes give the same output, which the test compares.
  auto draws = [] {
    for (int i = 0; i < 20; ++i) printf("%d %g ", RandomInt(1, 1000000), RandomFloat(0, 1));
  };
  testsupport::ChildResult first = testsupport::RunChild(draws);
  testsupport::ChildResult second = testsupport::RunChild(draws);
  EXPECT_EQ(first.status, 0);
  EXPECT_FALSE(first.out.empty());
  EXPECT_EQ(first.out, second.out);
}

// Compute results convert to the parameter type: 3.9 and -3.9 truncate toward zero to 3 and -3,
// and n / 2 with integer n gives 3 even for a float parameter, while n / 2.0 gives 3.5.
TEST(ValuesTest, ComputeConvertsToTheParameterType) {
  TestPlan plan(
      "parameter n integer default 7;"
      "parameter up integer compute 3.9;"
      "parameter down integer compute -3.9;"
      "parameter half float compute n / 2;"
      "parameter exact float compute n / 2.0;"
      "parameter twice integer compute n * 2;");
  EXPECT_EQ(GetValueCount(plan["up"]), -1);
  // n gets its value first, and the compute expressions read it.
  ASSERT_NE(FirstValue(plan["n"]), nullptr);
  EXPECT_STREQ(FirstValue(plan["up"]), "3");
  EXPECT_STREQ(FirstValue(plan["down"]), "-3");
  EXPECT_STREQ(FirstValue(plan["half"]), "3");
  EXPECT_STREQ(FirstValue(plan["exact"]), "3.5");
  // A compute parameter gives a value from NextValue without a FirstValue before it.
  EXPECT_STREQ(NextValue(plan["twice"]), "14");
}

TEST(ValuesTest, ComputeThatCannotBeEvaluatedIsReported) {
  // A comparison, text in arithmetic, and a result beyond int each fail evaluation; FirstValue
  // then returns null and the report names the parameter.
  const char* cases[] = {
      "parameter a integer default 1; parameter p integer compute a < 2;",
      "parameter s text default \"x\"; parameter p float compute s + 1;",
      // No int holds the result.
      "parameter p integer compute 1e12;",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    testsupport::ChildResult child = testsupport::RunChild([&] {
      error_seton(OUT_STDERR);
      TestPlan plan(text);
      printf("%s", FirstValue(plan["p"]) ? "value" : "null");
    });
    EXPECT_EQ(child.out, "null");
    EXPECT_NE(child.err.find("Unable to evaluate the expression for parameter \"p\".\n"), std::string::npos)
        << child.err;
  }
}

TEST(ValuesTest, CountJobsMultipliesAndCountsUndefined) {
  // jobs and undefined are the plan's jobCount and undefinedCount after CountJobs; total is what
  // JobTotal returns.
  struct Case {
    const char* plan;
    int jobs;
    int undefined;
    long long total;
  };
  // First case: 3 * 4 = 12, because constants, random values without points and compute values add
  // no factor. Second case: q (no domain) and s (a oneof without default) are the 2 undefined
  // parameters. Third case: 100000 * 100000 = 10^10 exceeds INT_MAX, so jobCount is -1 while the
  // total stays whole. Fourth case: 2^32 * 2^32 * 2 does not fit in 64 bits and gives
  // JOBS_UNCOUNTABLE.
  const Case cases[] = {
      {"parameter a integer range from 1 to 3 points 3;"
       "parameter c integer default 1;"
       "parameter r float random from 0 to 1;"
       "parameter x float compute a * 2;"
       "parameter b text select anyof \"p\" \"q\" \"r\" \"s\" default \"p\" \"q\" \"r\" \"s\";",
       12, 0, 12},
      {"parameter c integer default 1;"
       "parameter r integer random from 1 to 5;"
       "parameter q integer;"
       "parameter x integer compute q;"  // never counted or tested
       "parameter s integer select oneof 1 2;",
       1, 2, 1},
      // No int holds the count.
      {"parameter a integer range from 1 to 100000 step 1;"
       "parameter b integer range from 1 to 100000 points 100000;",
       -1, 0, 10000000000LL},
      {"parameter a integer range from -2147483648 to 2147483647 step 1;"
       "parameter b integer range from -2147483648 to 2147483647 step 1;"
       "parameter c integer range from 1 to 2 step 1;",
       -1, 0, JOBS_UNCOUNTABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    TestPlan plan(c.plan);
    CountJobs(plan.get());
    EXPECT_EQ(plan->jobCount, c.jobs);
    EXPECT_EQ(plan->undefinedCount, c.undefined);
    EXPECT_EQ(JobTotal(plan->parameters), c.total);
  }
}

TEST(ValuesTest, ValueArraysHoldTheValuesAsTheirTextsShowThem) {
  TestPlan plan(
      "parameter f float range from 0 to 1 points 7;"
      "parameter i integer range from -4 to 4 step 4;"
      "parameter t text select anyof \"u\" \"v\" default \"v\" \"u\";"
      "parameter l logical select anyof true false default true false;"
      "parameter c integer default 3;");
  Parameter* f = plan["f"];
  ASSERT_EQ(value_generate(f), 0);
  EXPECT_EQ(f->valueCount, 7);
  // Exact equality with 0.166667 shows the array holds the value as its %g text shows it, not 1/6.
  EXPECT_EQ(f->floating.valueArray[1], 0.166667);
  EXPECT_EQ(f->floating.valueArray[6], 1.0);
  // A second build replaces the first.
  ASSERT_EQ(value_generate(f), 0);
  EXPECT_EQ(f->floating.valueArray[1], 0.166667);

  Parameter* i = plan["i"];
  ASSERT_EQ(value_generate(i), 0);
  // From -4 to 4 step 4 gives three entries, the last one equal to the bound.
  EXPECT_EQ(std::vector<int>(i->integer.valueArray, i->integer.valueArray + 3), (std::vector<int>{-4, 0, 4}));
  Parameter* t = plan["t"];
  ASSERT_EQ(value_generate(t), 0);
  EXPECT_STREQ(t->text.valueArray[0], "v");
  EXPECT_STREQ(t->text.valueArray[1], "u");
  EXPECT_EQ(value_generate(plan["l"]), 0);
  EXPECT_EQ(plan["l"]->valueCount, 2);
  // A constant builds nothing and keeps no array.
  EXPECT_EQ(value_generate(plan["c"]), 0);
}

TEST(ValuesTest, NumberTextsMatchPrintf) {
  // The floats cover signed zero, fractions, the switch to exponent form and a large exponent,
  // each compared with snprintf's %g and read back as a whole number text.
  const double floats[] = {0, -0.0, 0.5, 1.0 / 6, 2.0, 1234567.0, 123456.0, 0.0001, 0.00001234, -3.25e-10, 1e100};
  for (double value : floats) {
    char expected[64], text[NUMTEXT_SIZE];
    snprintf(expected, sizeof expected, "%g", value);
    numtext_float(text, value);
    EXPECT_STREQ(text, expected);
    double back;
    ASSERT_EQ(numread_wholefloat(text, &back), NUMREAD_OK);
  }
  // The int extremes must round-trip through text and back unchanged.
  const int ints[] = {0, -1, INT_MIN, INT_MAX};
  for (int value : ints) {
    char text[NUMTEXT_SIZE];
    numtext_int(text, value);
    EXPECT_EQ(text, std::to_string(value));
    int back = 0;
    ASSERT_EQ(numread_wholeint(text, &back), NUMREAD_OK);
    EXPECT_EQ(back, value);
  }
  int unused;
  // Trailing characters make the text no number, and a number beyond int gives a range result.
  EXPECT_EQ(numread_wholeint("12a", &unused), NUMREAD_NONUMBER);
  EXPECT_EQ(numread_wholeint("99999999999", &unused), NUMREAD_RANGE);
}

}  // namespace
