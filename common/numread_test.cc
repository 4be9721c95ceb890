/*
 * Table-driven tests of the numread readers: each case gives a text, the expected outcome and, for
 * NUMREAD_OK, the expected value. Each outcome other than NUMREAD_OK must leave the variable at
 * the sentinel set before the call (7, or -1 for floats), which checks that *value is written only
 * on success. The float cases run under a German locale to show a decimal point still reads. The
 * whole-text cases put both readers through the same texts.
 */
#include "common/numread.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(NumRead, IntegersReadLikeScanfButRefuseOverflow) {
  const struct {
    const char* text;
    int result;
    int value;
  } cases[] = {
      {"42", NUMREAD_OK, 42},          {"  42abc", NUMREAD_OK, 42},      {"-7", NUMREAD_OK, -7},
      {"+3", NUMREAD_OK, 3},           {"\t-13 x", NUMREAD_OK, -13},     {"2147483647", NUMREAD_OK, 2147483647},
      {"-2147483648", NUMREAD_OK, -2147483647 - 1},
      {"2147483648", NUMREAD_RANGE, 0},    {"-2147483649", NUMREAD_RANGE, 0},
      {"99999999999999999999999", NUMREAD_RANGE, 0},
      {"", NUMREAD_NONUMBER, 0},           {"abc", NUMREAD_NONUMBER, 0},       {"- 1", NUMREAD_NONUMBER, 0},
      {"-", NUMREAD_NONUMBER, 0},          {"+-1", NUMREAD_NONUMBER, 0},       {"++1", NUMREAD_NONUMBER, 0},
  };
  for (const auto& c : cases) {
    int value = 7;
    EXPECT_EQ(numread_int(c.text, &value), c.result) << c.text;
    EXPECT_EQ(value, c.result == NUMREAD_OK ? c.value : 7) << c.text;
  }
}

TEST(NumRead, FloatsReadInTheCLocaleAndMustBeFinite) {
  // Tk may set a locale with a decimal comma; the readers still read points.
  const std::string previous = setlocale(LC_ALL, nullptr);
  // If this locale is not installed, setlocale fails and leaves the current one; either way "1,5"
  // reads as 1 because the reader stops at the comma.
  setlocale(LC_ALL, "de_DE.UTF-8");
  const struct {
    const char* text;
    int result;
    double value;
  } cases[] = {
      {"1.5", NUMREAD_OK, 1.5},   {" -2.5e3x", NUMREAD_OK, -2500}, {"7", NUMREAD_OK, 7},
      {"+.5", NUMREAD_OK, 0.5},   {"0x10", NUMREAD_OK, 16},         {"1,5", NUMREAD_OK, 1},
      {"1e-400", NUMREAD_OK, 0},  {"1e999", NUMREAD_RANGE, 0},      {"-1e999", NUMREAD_RANGE, 0},
      {"inf", NUMREAD_RANGE, 0},  {"nan", NUMREAD_RANGE, 0},        {"", NUMREAD_NONUMBER, 0},
      {"x1", NUMREAD_NONUMBER, 0},
  };
  for (const auto& c : cases) {
    double value = -1;
    EXPECT_EQ(numread_float(c.text, &value), c.result) << c.text;
    EXPECT_DOUBLE_EQ(value, c.result == NUMREAD_OK ? c.value : -1) << c.text;
  }
  // Restores the saved process locale so later tests start in the one they had.
  setlocale(LC_ALL, previous.c_str());
}

TEST(NumRead, AWholeTextIsOneNumberAndNothingElse) {
  const struct {
    const char* text;
    int intResult;
    int floatResult;
  } cases[] = {
      {"12", NUMREAD_OK, NUMREAD_OK},              {"-12", NUMREAD_OK, NUMREAD_OK},
      {"+12", NUMREAD_OK, NUMREAD_OK},             {"1.5", NUMREAD_NONUMBER, NUMREAD_OK},
      {"12a", NUMREAD_NONUMBER, NUMREAD_NONUMBER}, {" 12", NUMREAD_NONUMBER, NUMREAD_NONUMBER},
      {"12 ", NUMREAD_NONUMBER, NUMREAD_NONUMBER}, {"", NUMREAD_NONUMBER, NUMREAD_NONUMBER},
      {"99999999999", NUMREAD_RANGE, NUMREAD_OK},  {"1e999", NUMREAD_NONUMBER, NUMREAD_RANGE},
  };
  // Whole refuses leading white space before scanning, so " 12" fails at once; "1e999" stops the
  // int reader at "e", and the text left over makes it NONUMBER rather than RANGE, while
  // "99999999999" overflows an int but is a finite double.
  for (const auto& c : cases) {
    int i = 7;
    double f = 7;
    EXPECT_EQ(numread_wholeint(c.text, &i), c.intResult) << c.text;
    EXPECT_EQ(numread_wholefloat(c.text, &f), c.floatResult) << c.text;
    if (c.intResult != NUMREAD_OK) {
      EXPECT_EQ(i, 7) << c.text;
    }
    if (c.floatResult != NUMREAD_OK) {
      EXPECT_EQ(f, 7) << c.text;
    }
  }
}

}  // namespace
