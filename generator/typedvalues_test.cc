#include "generator/typedvalues.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "generator/values.h"
#include "tests/support/plan.h"
#include "tests/support/testsupport.h"
#include "tests/support/values.h"

namespace {

using testsupport::Enumerate;
using testsupport::TestPlan;

using Values = std::vector<std::string>;
using Sets = std::vector<std::pair<const char*, const char*>>;  // attribute, text

// The warning for a text that is not an integer.
std::string IntegerWarning(const std::string& text) {
  return "*** Warning - user input ***\nString \"" + text +
         "\" is not an integer.\nThe string is being ignored. Please, type a new value.\n";
}

// The check buttons of an anyof selection, by position.
CheckState Checks(std::vector<bool> on) {
  return [on](const Parameter*, int index) { return index < static_cast<int>(on.size()) && on[index]; };
}

struct SetCase {
  const char* plan;  // declares p
  Sets sets;         // given to p in order
  Values values;     // p's values afterwards
  std::string report;  // a report that must appear, or empty for none at all
};

// Runs the sets on p in a child and gives p's values afterwards, with what
// was reported.
testsupport::ChildResult RunSets(const SetCase& c, const CheckState& checks) {
  return testsupport::RunChild([&] {
    error_seton(OUT_STDERR);
    TestPlan plan(c.plan);
    for (const auto& [attribute, text] : c.sets) SetParameterValue(plan["p"], attribute, text, checks);
    for (const std::string& value : Enumerate(plan["p"])) printf("%s|", value.c_str());
  });
}

std::string Joined(const Values& values) {
  std::string text;
  for (const std::string& value : values) text += value + "|";
  return text;
}

void ExpectCases(const std::vector<SetCase>& cases, const CheckState& checks = {}) {
  for (const SetCase& c : cases) {
    SCOPED_TRACE(std::string(c.plan) + " / " + (c.sets.empty() ? "" : c.sets.back().second));
    testsupport::ChildResult child = RunSets(c, checks);
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, Joined(c.values));
    if (c.report.empty()) EXPECT_EQ(child.err, "");
    else EXPECT_NE(child.err.find(c.report), std::string::npos) << child.err;
  }
}

// A single value: an undefined parameter becomes a constant on its first
// accepted value; a refused text changes nothing and says why.
TEST(TypedValuesTest, SingleValuesOfEveryType) {
  ExpectCases({
      {"parameter p integer;", {{"", "12"}}, {"12"}, ""},
      {"parameter p integer;", {{"", "+12"}}, {"12"}, ""},
      {"parameter p integer default 3;", {{"", "-2147483648"}}, {"-2147483648"}, ""},
      {"parameter p integer;", {{"", "12a"}}, {}, IntegerWarning("12a")},
      {"parameter p integer;", {{"", "1.5"}}, {}, IntegerWarning("1.5")},
      {"parameter p integer;", {{"", " 12"}}, {}, IntegerWarning(" 12")},
      {"parameter p integer;", {{"", "-"}}, {}, IntegerWarning("-")},
      {"parameter p integer;", {{"", ""}}, {}, IntegerWarning("")},
      // Beyond an int: refused, never wrapped.
      {"parameter p integer default 5;", {{"", "2147483648"}}, {"5"}, IntegerWarning("2147483648")},
      {"parameter p float;", {{"", "-1e3"}}, {"-1000"}, ""},
      // A number is the whole text, not the number it starts with.
      {"parameter p float;", {{"", "2.5x"}}, {}, "String \"2.5x\" is not a floating point number.\n"},
      {"parameter p float default 1;", {{"", "1,5"}}, {"1"}, "String \"1,5\" is not a floating point number.\n"},
      {"parameter p float default 1;", {{"", "1.2.3"}}, {"1"}, "String \"1.2.3\" is not a floating point number.\n"},
      {"parameter p float;", {{"", "  -1e3"}}, {}, "String \"  -1e3\" is not a floating point number.\n"},
      {"parameter p float;", {{"", "x2.5"}}, {}, "String \"x2.5\" is not a floating point number.\n"},
      {"parameter p float default 1;", {{"", "1e999"}}, {"1"}, "String \"1e999\" is not a floating point number.\n"},
      {"parameter p float default 1;", {{"", "nan"}}, {"1"}, "is not a floating point number"},
      {"parameter p float default 1;", {{"", "-inf"}}, {"1"}, "is not a floating point number"},
      {"parameter p logical;", {{"", "true"}}, {"true"}, ""},
      {"parameter p logical default true;", {{"", "false"}}, {"false"}, ""},
      {"parameter p logical;", {{"", "True"}}, {},
       "*** Warning - user input ***\nString \"True\" is not a logical value.\n"
       "The string is being ignored. Please, type a new value.\n"},
      {"parameter p logical default false;", {{"", "1"}}, {"false"}, "String \"1\" is not a logical value."},
      {"parameter p text;", {{"", "two words"}}, {"two words"}, ""},
      {"parameter p text default \"old\";", {{"", "a \"quoted\" \\ text"}}, {"a \"quoted\" \\ text"}, ""},
      // A constant given a new value twice keeps the last.
      {"parameter p text;", {{"", "one"}, {"", "two"}}, {"two"}, ""},
  });
}

// Bounds, steps and points of ranges and random domains.
TEST(TypedValuesTest, BoundsStepsAndPoints) {
  ExpectCases({
      {"parameter p integer range from 1 to 9 step 2;", {{"step", "4"}}, {"1", "5", "9"}, ""},
      {"parameter p integer range from 0 to 10 points 2;", {{"points", "3"}}, {"0", "5", "10"}, ""},
      {"parameter p integer range;", {{"from", "1"}, {"to", "3"}, {"step", "1"}}, {"1", "2", "3"}, ""},
      {"parameter p integer range from 1 to 9 step 2;", {{"to", "x"}}, {"1", "3", "5", "7", "9"},
       IntegerWarning("x")},
      // An attribute the domain does not have changes nothing.
      {"parameter p integer range from 1 to 3 step 1;", {{"", "7"}, {"width", "7"}}, {"1", "2", "3"}, ""},
      {"parameter p float range from 0 to 1 points 2;", {{"points", "4"}}, {"0", "0.333333", "0.666667", "1"}, ""},
      {"parameter p float range from 0 to 1 points 2;", {{"points", "4.7"}}, {"0", "1"},
       "String \"4.7\" is not an integer.\n"},
      {"parameter p float range from 0 to 1 points 2;", {{"points", "x"}}, {"0", "1"},
       "String \"x\" is not an integer.\n"},
      {"parameter p float range from 0 to 1 points 2;", {{"points", "99999999999"}}, {"0", "1"},
       "String \"99999999999\" is not an integer.\n"},
      {"parameter p float range from 0 to 1 step 0.5;", {{"to", "2"}}, {"0", "0.5", "1", "1.5", "2"}, ""},
      {"parameter p float range from 0 to 1 step 0.5;", {{"to", "2x"}}, {"0", "0.5", "1"},
       "String \"2x\" is not a floating point number.\n"},
      // Values are stored as typed: a step pointing away leaves the range undefined.
      {"parameter p integer range from 1 to 9 step 2;", {{"step", "-1"}}, {}, ""},
      {"parameter p integer random from 1 to 1 points 2;", {{"from", "4"}, {"to", "4"}}, {"4", "4"}, ""},
      // A random domain's step is no attribute of it.
      {"parameter p integer random from 3 to 3 points 1;", {{"step", "5"}}, {"3"}, ""},
      {"parameter p float random from 0.5 to 0.5 points 2;", {{"points", "1"}}, {"0.5"}, ""},
  });
}

// A typed float reads with a decimal point whatever the process locale; a
// decimal comma is no part of it.
TEST(TypedValuesTest, FloatsIgnoreTheProcessLocale) {
  testsupport::ChildResult child = testsupport::RunChild([] {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    bool comma = false;
    for (const char* name : names) comma = comma || setlocale(LC_ALL, name) != nullptr;
    if (!comma) _exit(77);
    TestPlan plan("parameter p float range from 0 to 1 points 2;");
    printf("%d ", SetFloatPar(plan["p"], "to", "1,5", {}));
    SetFloatPar(plan["p"], "to", "2.5", {});
    printf("%s", Joined(Enumerate(plan["p"])).c_str());
  });
  if (child.status == 77) GTEST_SKIP() << "no decimal-comma locale installed";
  EXPECT_EQ(child.out, "0 0|2.5|");
}

// Zero points make a random domain draw a fresh value for every job; a
// positive number gives that many values.
TEST(TypedValuesTest, RandomPointsSwitchBetweenPerJobAndCountedValues) {
  TestPlan plan("parameter p integer random from 1 to 6 points 3;");
  Parameter* p = plan["p"];
  SetIntPar(p, "points", "0", {});
  EXPECT_EQ(p->domainFlags & HAS_POINTS, 0);
  EXPECT_EQ(GetValueCount(p), -1);
  SetIntPar(p, "points", "3", {});
  EXPECT_NE(p->domainFlags & HAS_POINTS, 0);
  EXPECT_EQ(GetValueCount(p), 3);
  // A range keeps its step bit when points are typed; points then rule.
  TestPlan range("parameter r integer range from 0 to 4 step 1;");
  SetIntPar(range["r"], "points", "3", {});
  EXPECT_EQ(range["r"]->domainFlags, HAS_FROM | HAS_TO | HAS_STEP | HAS_POINTS);
  EXPECT_EQ(Enumerate(range["r"]), (Values{"0", "2", "4"}));
}

// Selections: "oneof" takes the index of the listed value; "anyof" takes
// every listed value whose check button is on, in list order, whichever
// button was used.
TEST(TypedValuesTest, Selections) {
  ExpectCases({
      {"parameter p integer select oneof 10 20 30 default 10;", {{"", "2"}}, {"30"}, ""},
      {"parameter p integer select oneof 10 20 30;", {{"", "1"}}, {"20"}, ""},
      {"parameter p float select oneof 0.5 1.5;", {{"", "1"}}, {"1.5"}, ""},
      {"parameter p logical select oneof true false default true;", {{"", "1"}}, {"false"}, ""},
      {"parameter p text select oneof \"a\" \"b\" default \"a\";", {{"", "1"}, {"", "0"}}, {"a"}, ""},
      {"parameter p integer select oneof 10 20 30 default 10;", {{"", "3"}}, {"10"},
       "Index 3 names no listed value of parameter \"p\".\n"},
      {"parameter p text select oneof \"a\";", {{"", "-1"}}, {}, "Index -1 names no listed value"},
      {"parameter p integer select oneof 10 20;", {{"", "1x"}}, {}, IntegerWarning("1x")},
      {"parameter p float select anyof 1 2 3;", {{"0", "x"}}, {}, "String \"x\" is not an integer.\n"},
  });
  // Check buttons on, off, on.
  const CheckState checks = Checks({true, false, true});
  ExpectCases(
      {
          {"parameter p text select anyof \"a\" \"b\" \"c\" default \"b\";", {{"1", "0"}}, {"a", "c"}, ""},
          {"parameter p text select anyof \"a\" \"b\" \"c\" default \"c\" \"a\" \"b\";", {{"2", "1"}},
           {"a", "c"}, ""},
          {"parameter p integer select anyof 5 6 7;", {{"0", "1"}}, {"5", "7"}, ""},
          {"parameter p float select anyof 0.5 1.5 2.5;", {{"2", "1"}}, {"0.5", "2.5"}, ""},
          {"parameter p logical select anyof true false false;", {{"0", "1"}}, {"true", "false"}, ""},
      },
      checks);
  ExpectCases({{"parameter p text select anyof \"a\" \"b\" default \"a\";", {{"0", "0"}}, {}, ""}}, Checks({}));
}

// Domains a type cannot take a value for are reported and left alone.
TEST(TypedValuesTest, DomainsWithoutTypedValuesAreReported) {
  testsupport::ChildResult child = testsupport::RunChild([] {
    error_seton(OUT_STDERR);
    TestPlan plan("parameter l logical default true; parameter t text default \"x\";"
                  "parameter q integer default 2; parameter c integer compute q * 2;"
                  "parameter f float compute q / 2;");
    SetIntPar(plan["c"], "", "5", {});
    SetFloatPar(plan["f"], "", "5", {});
    printf("%d %d", plan["c"]->domain, plan["f"]->domain);
    plan["l"]->domain = DOM_RANGE;
    SetLogicalPar(plan["l"], "from", "true", {});
    plan["t"]->domain = DOM_RANDOM;
    SetTextPar(plan["t"], "", "y", {});
    plan["l"]->domain = plan["t"]->domain = DOM_CONSTANT;
    plan["t"]->type = static_cast<ParType>(9);
    SetParameterValue(plan["t"], "", "y", {});
    plan["t"]->type = PAR_TEXT;
  });
  EXPECT_EQ(child.out, "8 8");
  EXPECT_NE(child.err.find("*** User notice ***\nUnknown domain 8 of parameter \"c\".\n"), std::string::npos)
      << child.err;
  EXPECT_NE(child.err.find("Unknown domain 8 of parameter \"f\".\n"), std::string::npos);
  EXPECT_NE(child.err.find("Unknown domain 3 of parameter \"l\".\n"), std::string::npos);
  EXPECT_NE(child.err.find("Unknown domain 5 of parameter \"t\".\n"), std::string::npos);
  EXPECT_NE(child.err.find("*** Warning ***\nUnknown type 9 for parameter \"t\" in SetParameterValue\n"),
            std::string::npos);
}

// A list domain becomes the list of the one value typed.
TEST(TypedValuesTest, ListDomainsHoldTheValueAlone) {
  const char* plans[] = {"parameter p integer;", "parameter p float;", "parameter p logical;",
                         "parameter p text;"};
  const char* texts[] = {"7", "0.25", "true", "seven"};
  for (int i = 0; i < 4; ++i) {
    TestPlan plan(plans[i]);
    Parameter* p = plan["p"];
    p->domain = DOM_LIST;
    p->valueList = valuelistnew(p->type);
    SetParameterValue(p, "", texts[i], {});
    SetParameterValue(p, "", texts[i], {});
    EXPECT_EQ(Enumerate(p), Values{texts[i]});
  }
}

TEST(TypedValuesTest, IntegerTexts) {
  const std::pair<const char*, int> cases[] = {
      {"12", 1}, {"+12", 1}, {"-0", 1}, {"", 1}, {"-", 1}, {"+", 1},
      {"12a", 0}, {" 12", 0}, {"1.5", 0}, {"+-1", 0}, {"1 ", 0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(IsIntegerText(text), expected) << text;
}

TEST(TypedValuesTest, KeysNameAParameterAndAnAttribute) {
  const char* cases[][3] = {
      {"x", "x", ""}, {"x(from)", "x", "from"}, {"x(from", "x", "from"},
      {"x()", "x", ""}, {"x(to)rest", "x", "to"}, {"(3)", "", "3"},
  };
  for (const auto& c : cases) {
    std::string name;
    std::string attribute;
    SplitParameterKey(c[0], &name, &attribute);
    EXPECT_EQ(name, c[1]) << c[0];
    EXPECT_EQ(attribute, c[2]) << c[0];
  }
}

// SetParameterByKey finds the parameter by the key's name; an empty value
// or an unknown name changes nothing.
TEST(TypedValuesTest, SetByKey) {
  testsupport::ChildResult child = testsupport::RunChild([] {
    error_seton(OUT_STDERR);
    TestPlan plan("parameter x integer range from 1 to 2 step 1; parameter y text;");
    printf("%d ", SetParameterByKey(plan.get(), "x(from", "0", {}) == plan["x"]);
    printf("%d ", SetParameterByKey(plan.get(), "y", "", {}) == nullptr);
    printf("%d ", SetParameterByKey(plan.get(), "y", nullptr, {}) == nullptr);
    printf("%d ", SetParameterByKey(plan.get(), "z(to)", "1", {}) == nullptr);
    printf("%d ", SetParameterByKey(nullptr, "x", "1", {}) == nullptr);
    bool stored = true;
    SetParameterByKey(plan.get(), "x(to)", "zz", {}, &stored);
    printf("%d ", stored);
    SetParameterByKey(plan.get(), "x(to)", "5", {}, &stored);
    printf("%d ", stored);
    printf("%s %d", FirstValue(plan["x"]), plan["y"]->domain);
  });
  EXPECT_EQ(child.out, "1 1 1 1 1 0 1 0 0");
  EXPECT_NE(child.err.find("*** User notice ***\nUnable to find parameter \"z\" in SetParameter\n"),
            std::string::npos)
      << child.err;
  EXPECT_NE(child.err.find("Unable to find parameter \"x\" in SetParameter\n"), std::string::npos);
}

}  // namespace
