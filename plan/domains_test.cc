#include <gtest/gtest.h>

#include <string>

#include "common/mem.h"
#include "plan/planparse.h"
#include "tests/support/plan.h"

namespace {

using testsupport::Describe;
using testsupport::TestPlan;
using testsupport::DescribeFirst;
using testsupport::ErrorOf;

// One table row: the plan text to parse and the text it must yield, which is either a parameter
// description or an error message, depending on the test. In SetTheChosenValues the expected text
// also starts with the parameter's name and a colon.
struct Case {
  std::string text;
  std::string expected;
};

// The flags number in a range or random description adds one bit per keyword given, as the rows
// show: from is 1, to is 2, points is 4 and step is 8. So "from 1 to 10 step 2" gives 1+2+8 = 11,
// and a bare "range" gives 0.
TEST(Domains, EveryDomainOfEveryType) {
  const Case cases[] = {
      {"parameter n integer default -12;", "integer constant -12"},
      {"parameter n integer range from 1 to 10 step 2;", "integer range flags=11 from 1 to 10 step 2"},
      {"parameter n integer range from 1 to 10;", "integer range flags=3 from 1 to 10"},
      {"parameter n integer range from 0 to 9 points 4;", "integer range flags=7 from 0 to 9 points 4"},
      {"parameter n integer range points -1;", "integer range flags=4 points -1"},
      {"parameter n integer range;", "integer range flags=0"},
      {"parameter n integer range from 5 to 5 step -1;", "integer range flags=11 from 5 to 5 step -1"},
      {"parameter n integer range step 3;", "integer range flags=8 step 3"},
      {"parameter n integer range from 9 step 3;", "integer range flags=9 from 9 step 3"},
      {"parameter n integer select oneof 1 2 3 default 2;", "integer oneof [1 2 3] default [2]"},
      {"parameter n integer select anyof 3 -1 3 default 3 3;", "integer anyof [3 -1 3] default [3 3]"},
      {"parameter n integer select anyof;", "integer anyof [] default []"},
      {"parameter n integer random;", "integer random flags=0 points 0"},
      {"parameter n integer random from -3 to 3 points 5;", "integer random flags=7 from -3 to 3 points 5"},
      {"parameter n integer random points 2;", "integer random flags=4 points 2"},
      {"parameter n integer compute 1 + 2;", "integer hidden compute (1)+(2)"},
      {"parameter f float default 2;", "float constant 2"},
      // A float takes an integer as it is written, not its 32-bit value.
      {"parameter f float default 3000000000;", "float constant 3e+09"},
      {"parameter f float range from -5000000000 to 5000000000 points 2;",
       "float range flags=7 from -5e+09 to 5e+09 points 2"},
      {"parameter f float range from 0 to 1 step 0.25;", "float range flags=11 from 0 to 1 step 0.25"},
      {"parameter f float range from 1 to 0 step -1e-1;", "float range flags=11 from 1 to 0 step -0.1"},
      {"parameter f float range from 0 to 1 points 3;", "float range flags=7 from 0 to 1 points 3"},
      {"parameter f float select oneof 0.5 1 default 1;", "float oneof [0.5 1] default [1]"},
      {"parameter f float random from -0.5 to 2.5 points 3;", "float random flags=7 from -0.5 to 2.5 points 3"},
      {"parameter f displayon float compute sqrt(2);", "float hidden compute sqrt(2)"},
      {"parameter b logical default false;", "logical constant false"},
      {"parameter b logical select anyof true false default false true;",
       "logical anyof [true false] default [false true]"},
      {"parameter t text default \"a \\\"b\\\"\";", "text constant \"a \"b\"\""},
      {"parameter t text select oneof \"x\" \"y\" default \"y\";", "text oneof [\"x\" \"y\"] default [\"y\"]"},
      {"parameter t text select anyof;", "text anyof [] default []"},
  };
  // Streaming c.text into the failure message shows which row failed.
  for (const auto& c : cases) EXPECT_EQ(DescribeFirst(c.text), c.expected) << c.text;
}

// The characters are counted from 1. A rejected step value, or a default outside the select list,
// is reported at the token after it. In "parameter n integer range from 1 to 10 step 0;" the 0 is
// at 45, so the report is at the semicolon at 46. A number too large for a double is reported at
// the number itself. The same kind of fault gives different wording for integer and float
// parameters, so each type is tested.
TEST(Domains, Errors) {
  const Case cases[] = {
      {"parameter n integer range from 1 to 10 step 0;", "line 1, character 46: 'step' value must be different than 0"},
      {"parameter n integer range from 10 to 1 step 2;", "line 1, character 46: 'step' value must be less than 0"},
      {"parameter n integer range from 1 to 10 step -1;", "line 1, character 47: 'step' value must be greater than 0"},
      {"parameter n integer range step 0;", "line 1, character 33: 'step' value must be different than 0"},
      {"parameter f float range from 0 to 1 step -0.5;", "line 1, character 46: 'by' value must be greater than 0"},
      {"parameter f float range from 1 to 0 step 0.5;", "line 1, character 45: 'by' value must be less than 0"},
      {"parameter f float range from 1 to 0 step 0.0;", "line 1, character 45: 'by' value must be different than 0"},
      {"parameter n integer range from 1 to 10 step 1 points 4;",
       "line 1, character 55: 'points' and 'step' cannot be specified for the same range"},
      {"parameter f float range step 0 points 4;",
       "line 1, character 40: 'points' and 'step' cannot be specified for the same range"},
      {"parameter n integer range to 10 from 1;", "line 1, character 33: Semicolon expected"},
      {"parameter n integer random from 1 step 2;", "line 1, character 35: Semicolon expected"},
      {"parameter f float range points 2.5;",
       "line 1, character 32: Value not an integer. Integer must start with '+', '-' or a number"},
      {"parameter b logical range;", "line 1, character 21: Semicolon expected"},
      {"parameter t text compute 1;", "line 1, character 18: Semicolon expected"},
      {"parameter c integer select 1 2;", "line 1, character 28: anyof/oneof expected"},
      {"parameter c integer select oneof 1 2 3 default 1 2;",
       "line 1, character 51: More than one value is specified for select oneof"},
      {"parameter c integer select anyof 1 2 default 3;",
       "line 1, character 47: The value is invalid for this parameter"},
      {"parameter c float select anyof 1 2 default 3;",
       "line 1, character 45: Previous value is invalid for this parameter"},
      {"parameter c logical select anyof true default false;",
       "line 1, character 52: The value is invalid for this parameter"},
      {"parameter c text select oneof \"a\" default \"b\" ;",
       "line 1, character 47: The value is invalid for this parameter"},
      {"parameter c integer select oneof 1 default 1 x;", "line 1, character 46: Semicolon expected"},
      {"parameter x integer compute 1 + ;", "line 1, character 33: name, number, '-', '!' or '(' expected"},
      {"parameter x integer compute y;", "line 1, character 29: Undefined parameter or identifier"},
      // A number too large for a double has no text that reads back.
      {"parameter f float default 1e999;",
       "line 1, character 27: Value not a float. Float must start with '+', '-' or a number"},
      {"parameter f float select anyof 1 -1e400;",
       "line 1, character 35: Value not a float. Float must start with '+', '-' or a number"},
      {"parameter x float compute 2 * 1e999;",
       "line 1, character 31: Value not a float. Float must start with '+', '-' or a number"},
  };
  // Each error text is compared whole, including its line and character.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text), c.expected) << c.text;
}

// A compute expression sees every parameter defined before it, and none
// defined after it. Its own name is known too, but a value computed from
// itself would be whatever an earlier job left there: it is refused.
TEST(Domains, ComputeNamesEarlierParameters) {
  // b reads a, and c reads both, so c's description must show each operand as a named parameter in
  // parentheses.
  TestPlan plan("parameter a integer default 2;\nparameter b integer compute a + 1;\nparameter c float compute a * b;\n");
  EXPECT_EQ(Describe(plan["c"]), "float hidden compute (a)*(b)");
  // These rows test three things: a name defined only later is undefined; a direct self-reference
  // is refused, reported at the end of the expression; and a self-reference nested inside a
  // function and a unary minus is still found, even with another computed parameter in the same
  // expression.
  const Case cases[] = {
      {"parameter c integer compute later;\nparameter later integer;",
       "line 1, character 29: Undefined parameter or identifier"},
      {"parameter a integer default 1;\nparameter b integer compute b * 2 + a;",
       "line 2, character 38: Parameter \"b\" is computed from itself."},
      {"parameter a integer default 1;\nparameter c float compute a;\nparameter b float compute c + sqrt(-b);",
       "line 3, character 39: Parameter \"b\" is computed from itself."},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text), c.expected) << c.text;
}

const char DECLARATIONS[] =
    "parameter i integer;\n"
    "parameter ic integer default 1;\n"
    "parameter r integer range from 1 to 10 step 1;\n"
    "parameter fr float range from 0 to 1 points 2;\n"
    "parameter so integer select oneof 1 2 3 default 1;\n"
    "parameter sa text select anyof \"x\" \"y\" \"z\" default \"x\";\n"
    "parameter rnd integer random from 1 to 2 points 9;\n"
    "parameter frnd float random;\n"
    "parameter c integer compute i;\n"
    "parameter b logical default false;\n"
    "parameter t text default \"old\";\n"
    "parameter fsel float select oneof 0.5;\n"
    "parameter bsel logical select anyof true default true;\n";

// A value statement's grammar depends on the domain. A constant or oneof takes "constant", an
// anyof takes "list", a range takes "from", "to", then "points" and/or "step" in that order, a
// random takes an optional "points", and a compute takes nothing. A random with no points prints
// "points 0" and flags=3.
TEST(ValueStatements, SetTheChosenValues) {
  const Case cases[] = {
      {"value i constant 5;", "i:integer constant 5"},
      {"value ic constant -3;", "ic:integer constant -3"},
      {"value r from 1 to 9 points 3 step 2;", "r:integer range flags=15 from 1 to 9 step 2 points 3"},
      {"value r from 9 to 1 step -5;", "r:integer range flags=11 from 9 to 1 step -5"},
      {"value r from 5 to 5 step -1;", "r:integer range flags=11 from 5 to 5 step -1"},
      {"value r from 1 to 4 points 0;", "r:integer range flags=7 from 1 to 4 points 0"},
      {"value fr from 2.5 to 0.5 step -0.5;", "fr:float range flags=11 from 2.5 to 0.5 step -0.5"},
      {"value so constant 3;", "so:integer oneof [1 2 3] default [3]"},
      {"value sa list \"z\" \"x\";", "sa:text anyof [\"x\" \"y\" \"z\"] default [\"z\" \"x\"]"},
      {"value sa list;", "sa:text anyof [\"x\" \"y\" \"z\"] default []"},
      {"value rnd from 3 to 4;", "rnd:integer random flags=3 from 3 to 4 points 0"},
      {"value rnd from 3 to 4 points 6;", "rnd:integer random flags=7 from 3 to 4 points 6"},
      {"value frnd from 0.5 to 2.5;", "frnd:float random flags=3 from 0.5 to 2.5 points 0"},
      {"value c;", "c:integer hidden compute i"},
      {"value b constant true;", "b:logical constant true"},
      {"value t constant \"new\";", "t:text constant \"new\""},
  };
  for (const auto& c : cases) {
    // A fresh plan is parsed for each row, so a value set by one row never reaches the next.
    // Adding the char array to a std::string gives one std::string.
    TestPlan plan(DECLARATIONS + c.text);
    // The parameter to describe is named by the expected text's prefix before the colon.
    std::string name = c.expected.substr(0, c.expected.find(':'));
    EXPECT_EQ(name + ":" + Describe(plan[name.c_str()]), c.expected) << c.text;
  }
}

// Keyword errors are reported at the token where the keyword was expected. The rows from "step 0"
// onward show that values set by a value statement pass the same checks as the parameter
// statement: step sign against the from/to order, and membership in the select list.
TEST(ValueStatements, Errors) {
  const Case cases[] = {
      {"value ;", "line 14, character 7: Name expected"},
      {"value nobody constant 1;", "line 14, character 7: Undefined parameter"},
      {"value i 5;", "line 14, character 9: Keyword 'constant' expected"},
      {"value i constant 1.5;", "line 14, character 18: Value not an integer. Integer must start with '+', '-' or a number"},
      {"value i constant 1", "line 14, character 18: Semicolon expected"},
      {"value r constant 5;", "line 14, character 9: Keyword 'from' expected"},
      {"value r from 1 points 2;", "line 14, character 16: Keyword 'to' expected"},
      {"value r from 1 to 2;", "line 14, character 20: Keywords 'points' or 'step' expected"},
      {"value r from 1 to 2 step 1 points 2;", "line 14, character 28: Semicolon expected"},
      {"value rnd from 1 to 2 step 1;", "line 14, character 23: Semicolon expected"},
      {"value so list 1;", "line 14, character 10: Keyword 'constant' expected"},
      {"value sa constant \"x\";", "line 14, character 10: Keyword 'list' expected"},
      {"value c constant 1;", "line 14, character 9: Semicolon expected"},
      {"value b list true;", "line 14, character 9: Keyword 'constant' expected"},
      // The chosen values pass the checks of the parameter statement, so
      // that the plan printed from them reads back.
      {"value r from 1 to 9 step 0;", "line 14, character 27: 'step' value must be different than 0"},
      {"value r from 9 to 1 points 3 step 1;", "line 14, character 36: 'step' value must be less than 0"},
      {"value fr from 0 to 1 step -0.5;", "line 14, character 31: 'by' value must be greater than 0"},
      {"value so constant 7;", "line 14, character 20: The value is invalid for this parameter"},
      {"value sa list \"z\" \"q\";", "line 14, character 22: The value is invalid for this parameter"},
      {"value fsel constant 0.25;", "line 14, character 25: Previous value is invalid for this parameter"},
      {"value bsel list false;", "line 14, character 22: The value is invalid for this parameter"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(DECLARATIONS + c.text), c.expected) << c.text;
}

// A parameter whose type was never read is "Undefined parameter type".
TEST(ValueStatements, UntypedParameter) {
  // RunChild gives back the lambda's exit status and what it wrote to stderr. error_seton sends
  // the parser's messages to stderr so that result.err holds them. The parameter comes from
  // paralloc with only a name set, so its type was never read.
  auto result = testsupport::RunChild([] {
    error_seton(OUT_STDERR);
    Plan* plan = planalloc();
    Parameter* untyped = paralloc();
    untyped->name = copytext("u");
    list_insertlast(plan->parameters, untyped);
    // Exit code 3 marks a parse that did not fail. A status of 0 means parsestring returned -1 as
    // required.
    if (parsestring("value u constant 1;", plan) != -1) _exit(3);
  });
  EXPECT_EQ(result.status, 0);
  // The full message has three lines: the position, the statement's text, and a caret under
  // character 9 followed by the error text.
  EXPECT_NE(result.err.find("line 1, character 9:\nvalue u constant 1;\n        ^--- Undefined parameter type\n"),
            std::string::npos)
      << result.err;
}

// A list domain is made only by the Generator; its value statement replaces
// the list with a new one.
TEST(ValueStatements, ListDomainReplacesTheList) {
  // No plan text declares a list domain, so both parameters are switched to DOM_LIST by hand, each
  // with an empty value list of its own type.
  TestPlan plan("parameter l integer;\nparameter t text;\n");
  for (const char* name : {"l", "t"}) {
    Parameter* p = plan[name];
    p->domain = DOM_LIST;
    p->valueList = valuelistnew(p->type);
  }
  // The 99 is put in the old list so that, if the value statement appended instead of replacing,
  // it would show up in the description. It is allocated with mem_alloc like any other list entry.
  auto* old = static_cast<int*>(mem_alloc(MEM_TAG, sizeof(int)));
  *old = 99;
  list_insertlast(plan["l"]->valueList, old);
  // An empty text "" is a valid list entry.
  EXPECT_EQ(parsestring("value l list 4 -5 6;\nvalue t list \"a\" \"\";", plan.get()), 0);
  EXPECT_EQ(Describe(plan["l"]), "integer list [4 -5 6]");
  EXPECT_EQ(Describe(plan["t"]), "text list [\"a\" \"\"]");
  // A value statement with no values leaves an empty list.
  EXPECT_EQ(parsestring("value l list;", plan.get()), 0);
  EXPECT_EQ(Describe(plan["l"]), "integer list []");
}

}  // namespace
