/*
 * Tests the Parameters dialog's Find, Apply and Delete against plan texts. Each case parses a plan
 * into a model, runs the change, and compares either the printed plan text or the word "refused",
 * together with the notices the change reported. The fixture's Changed helper checks every call
 * both ways. A refusal must hand back no plan and leave the model printing as a fresh parse of the
 * same text. A success must hand back a plan whose printed text equals the text returned.
 */
#include "preparator/paramdialog.h"

#include <gtest/gtest.h>

#include <regex>

#include "plan/expr.h"
#include "tests/support/notices.h"

namespace {

// The last notice of every refusal made while the fields are saved into a parameter. Refusals
// found before that step (name, type, line ends) end without it.
const char NOT_SAVED[] = "Parameter values were not saved.\nProbably the parameter description is incomplete\n";

// The notices, each syntax-error report of the parser shortened to its
// message, so that the tables show what matters.
std::string Summarized(const std::string& notices) {
  // Matches a parser report of three lines: the "Invalid plan construct in" line, the line after
  // it, and a line whose "^--- " is followed by the message, captured as $1.
  static const std::regex syntax("Invalid plan construct in [^\n]*\n[^\n]*\n[^\n]*\\^--- ([^\n]*)\n");
  // For example, a step of 0 reads "<syntax: 'step' value must be different than 0>".
  return std::regex_replace(notices, syntax, "<syntax: $1>\n");
}

class ParamDialog : public ::testing::Test {
 protected:
  // A text that does not parse fails the test and gives a null plan.
  PlanPtr Model(const std::string& text) {
    PlanPtr plan = ParseScratch(text.c_str());
    EXPECT_TRUE(plan) << text;
    return plan;
  }

  // The plan text after the change, or "refused".
  template <typename Change>
  std::string Changed(const std::string& plan, const ParamFields& fields, Change change) {
    // Change is ApplyParameter or DeleteParameter, which take the same arguments. Each call parses
    // its own model, so cases never share state.
    PlanPtr model = Model(plan);
    PlanPtr changed;
    std::string text;
    if (change(model.get(), fields, &changed, &text) < 0) {
      // A refused change must not hand back a plan.
      EXPECT_FALSE(changed);
      // A refusal leaves the model as it was.
      EXPECT_EQ(PlanText(model.get()), PlanText(Model(plan).get()));
      return "refused";
    }
    // On success the returned text must be exactly what the returned plan prints, so the two
    // agree.
    EXPECT_EQ(PlanText(changed.get()), text);
    return text;
  }

  std::string Applied(const std::string& plan, const ParamFields& fields) {
    return Changed(plan, fields, ApplyParameter);
  }

  // The notices reported since the last call, with syntax reports shortened by Summarized.
  std::string Notices() { return Summarized(notices_.Take()); }

  testsupport::Notices notices_;
};

// The fields Find filled in, as one line.
std::string Shown(const ParamFields& f) {
  std::string out;
  for (const std::string* field : {&f.label, &f.type, &f.domain, &f.single, &f.from, &f.to, &f.step, &f.points,
                                   &f.value, &f.defaults, &f.compute}) {
    out += *field + "|";
  }
  return out;
}

// Codes as the expected statements show: type 1 integer, 2 float, 4 text; domain codes as PDOM_*.
// A domain the type is not offered (range for text), or no domain, gives a statement without one.
// Blanks around a number are dropped (" 12\t" becomes 12), and a step of only blanks is no step.
TEST_F(ParamDialog, ApplyStoresEachTypeAndDomain) {
  const std::string plan = "parameter a integer default 1;\n";
  // With both step and points filled in, a range keeps only the step, while a random domain keeps
  // only the points. Float values print in their normal form, so 1e3 becomes 1000. Text select
  // values are quoted word by word, and a quoted field word ("a b") stays one value.
  const struct {
    ParamFields fields;
    const char* statement;  // appended after the plan's own
  } cases[] = {
      {{.name = "n", .type = "1", .domain = "1", .single = " 12\t"}, "parameter n integer default 12;\n"},
      {{.name = "n", .type = "4", .domain = "1"}, "parameter n text;\n"},
      {{.name = "n", .type = "1"}, "parameter n integer;\n"},
      {{.name = "n", .type = "4", .domain = "3", .from = "1"}, "parameter n text;\n"},
      {{.name = "f", .type = "2", .domain = "3", .from = "1", .to = "2.5", .step = "  "},
       "parameter f float range from 1 to 2.5;\n"},
      {{.name = "f", .type = "2", .domain = "3", .from = "0", .to = "1", .step = "0.25", .points = "4"},
       "parameter f float range from 0 to 1 step 0.25;\n"},
      {{.name = "r", .type = "1", .domain = "3", .from = "1", .to = "9", .points = "5"},
       "parameter r integer range from 1 to 9 points 5;\n"},
      {{.name = "r", .type = "1", .domain = "5", .from = "-3", .to = "3", .step = "7", .points = "10"},
       "parameter r integer random from -3 to 3 points 10;\n"},
      {{.name = "n", .type = "1", .domain = "6", .value = "1 2 3", .defaults = "2 3"},
       "parameter n integer select anyof 1 2 3 default 2 3;\n"},
      {{.name = "n", .type = "1", .domain = "7", .value = "1 2 3"}, "parameter n integer select oneof 1 2 3;\n"},
      {{.name = "s", .type = "4", .domain = "6", .value = "\"a b\" c", .defaults = "c"},
       "parameter s text select anyof \"a b\" \"c\" default \"c\";\n"},
      {{.name = "x", .type = "2", .domain = "7", .value = "0.5 1e3", .defaults = "1000"},
       "parameter x float select oneof 0.5 1000 default 1000;\n"},
      {{.name = "c", .type = "1", .domain = "8", .compute = "a * 2 + 1 ignored"},
       "parameter c displayoff integer compute ((a)*(2))+(1);\n"},
      {{.name = "t", .label = "The \"t\" [$x]", .type = "4", .domain = "1", .single = "x \\ y"},
       "parameter t label \"The \\\"t\\\" [$x]\" text default \"x \\\\ y\";\n"},
      // A label of only blanks is no label.
      {{.name = "b", .label = "   ", .type = "1"}, "parameter b integer;\n"},
  };
  for (const auto& c : cases) {
    // The parameter is appended after a, the plan's own statement. No case may report a notice.
    EXPECT_EQ(Applied(plan, c.fields), plan + c.statement) << c.fields.name;
    // A compute parameter prints as displayoff with its expression fully bracketed, and the word
    // after the expression is dropped. Quotes and backslashes in a label or text default are
    // escaped.
    EXPECT_EQ(Notices(), "") << c.fields.name;
  }
}

// Replacing a keeps its place before b, its displayoff setting, and the task and settings printed
// after the parameters.
TEST_F(ParamDialog, ApplyReplacesAParameterInItsPlaceKeepingItsDisplaySetting) {
  const std::string plan =
      "parameter a displayoff integer default 1;\nparameter b integer;\ntask main\n\tnode:execute x\nendtask\n"
      "set rootfiles keep;\n";
  // Label and type come from the fields: a becomes a float labelled A, still displayoff.
  EXPECT_EQ(Applied(plan, {.name = "a", .label = "A", .type = "2", .domain = "1", .single = "2.5"}),
            "parameter a label \"A\" displayoff float default 2.5;\nparameter b integer;\n"
            "task main\n\tnode:execute x\nendtask\nset rootfiles keep;\n");
}

// An expression that named the replaced record names the new one: nothing
// is left pointing at the record that goes with the old model.
TEST_F(ParamDialog, ApplyRebindsExpressionsToTheNewRecord) {
  // c's expression names a twice, so both leaves of its tree point at a's record.
  PlanPtr model = Model("parameter a integer default 1;\nparameter c integer compute a + a;\n");
  PlanPtr changed;
  std::string text;
  ASSERT_EQ(ApplyParameter(model.get(), {.name = "a", .type = "2", .domain = "1", .single = "2"}, &changed, &text), 0);
  // Freeing the old model before the checks shows that the changed plan reaches none of its
  // records.
  model.reset();
  auto* a = static_cast<Parameter*>(list_find(changed->parameters, "a"));
  auto* c = static_cast<Parameter*>(list_find(changed->parameters, "c"));
  ASSERT_TRUE(a && c && c->exprTree);
  // Both leaves must point at the record of the new model's a, not the freed one.
  EXPECT_EQ(c->exprTree->left->parameter, a);
  EXPECT_EQ(c->exprTree->right->parameter, a);
  EXPECT_EQ(tnodeeval(c->exprTree), 0);

  // The applied expression names the parameter it replaces, whose value
  // would then be computed from itself.
  EXPECT_EQ(Applied("parameter a integer default 1;\n", {.name = "a", .type = "1", .domain = "8", .compute = "a + 1"}),
            "refused");
  // The parser's report for a parameter computed from itself, then the save notice.
  EXPECT_EQ(Notices(), std::string("<syntax: Parameter \"a\" is computed from itself.>\n") + NOT_SAVED);
}

// Each case is refused against a plan where b is computed from a. Every refusal must leave that
// plan as it was.
TEST_F(ParamDialog, ApplyRefusalsLeaveThePlanWithTheirNotices) {
  // b's expression names a, so the last case can show that a, replaced in its place, cannot name
  // b.
  const std::string plan = "parameter a integer default 1;\nparameter b integer compute a;\n";
  const struct {
    ParamFields fields;
    // The exact notices, syntax reports shortened. Several refusals report twice, a parse notice
    // and then NOT_SAVED.
    std::string notices;
  } cases[] = {
      {{.type = "1"}, "No name is being specified for the parameter\n"},
      {{.name = "n"}, "No type is being specified for the parameter\n"},
      {{.name = "n", .type = "x"}, "No type is being specified for the parameter\n"},
      {{.name = "n", .type = "3", .domain = "1", .single = "true"}, NOT_SAVED},
      {{.name = "n", .type = "9"}, NOT_SAVED},
      {{.name = "2n", .type = "1"},
       "\"2n\" is not a valid name: a name is a letter or \"_\" followed by letters, digits and \"_\", at most 255 "
       "characters.\n"},
      {{.name = "n", .label = "two\nlines", .type = "1"},
       "The field \"Label\" holds a line end; a field is one line.\n"},
      {{.name = "n", .type = "4", .domain = "1", .single = "a\nb"},
       "The field \"Single value\" holds a line end; a field is one line.\n"},
      {{.name = "n", .type = "1", .domain = "1", .single = "x"}, std::string("String \"x\" is not an integer\n") + NOT_SAVED},
      {{.name = "n", .type = "1", .domain = "1", .single = "99999999999"},
       std::string("String \"99999999999\" is not an integer\n") + NOT_SAVED},
      // A number is the whole field, not the number it starts with.
      {{.name = "n", .type = "1", .domain = "1", .single = "12abc"},
       std::string("String \"12abc\" is not an integer\n") + NOT_SAVED},
      {{.name = "n", .type = "2", .domain = "1", .single = "1,5"},
       std::string("String \"1,5\" is not a floating point number\n") + NOT_SAVED},
      {{.name = "n", .type = "2", .domain = "3", .from = "0", .to = "1", .step = "0.5x"},
       std::string("String \"0.5x\" is not a floating point number\n") + NOT_SAVED},
      {{.name = "n", .type = "2", .domain = "3", .from = "0", .to = "1", .step = "x"},
       std::string("String \"x\" is not a floating point number\n") + NOT_SAVED},
      {{.name = "n", .type = "2", .domain = "5", .from = "0", .to = "1", .points = "3x"},
       std::string("String \"3x\" is not an integer\n") + NOT_SAVED},
      {{.name = "n", .type = "2", .domain = "6", .value = "1 1.2.3"},
       std::string("String \"1.2.3\" is not a floating point number\n") + NOT_SAVED},
      {{.name = "n", .type = "2", .domain = "1", .single = "nan"},
       std::string("String \"nan\" is not a floating point number\n") + NOT_SAVED},
      {{.name = "n", .type = "2", .domain = "3", .from = "1e999"},
       std::string("String \"1e999\" is not a floating point number\n") + NOT_SAVED},
      {{.name = "n", .type = "1", .domain = "5", .points = "4294967296"},
       std::string("String \"4294967296\" is not an integer\n") + NOT_SAVED},
      {{.name = "n", .type = "1", .domain = "3", .from = "1", .to = "5", .step = "0"},
       std::string("<syntax: 'step' value must be different than 0>\n") + NOT_SAVED},
      {{.name = "n", .type = "1", .domain = "3", .from = "1", .to = "5", .step = "-1"},
       std::string("<syntax: 'step' value must be greater than 0>\n") + NOT_SAVED},
      {{.name = "n", .type = "1", .domain = "6"}, std::string("The value string is empty.\n") + NOT_SAVED},
      {{.name = "n", .type = "1", .domain = "6", .value = "   "}, std::string("No values were found.\n") + NOT_SAVED},
      {{.name = "n", .type = "1", .domain = "6", .value = "1 x"},
       std::string("String \"x\" is not an integer\n") + NOT_SAVED},
      {{.name = "n", .type = "1", .domain = "7", .value = "1 2 3", .defaults = "2 3"},
       std::string("More than one value is specified for select oneof\n") + NOT_SAVED},
      {{.name = "n", .type = "1", .domain = "6", .value = "1 2 3", .defaults = "4"},
       std::string("4 is not a valid default value\n") + NOT_SAVED},
      {{.name = "n", .type = "1", .domain = "7", .value = "1 2 3", .defaults = "4"},
       std::string("4 is not a valid default value\n") + NOT_SAVED},
      {{.name = "n", .type = "2", .domain = "6", .value = "1 2", .defaults = "2.5"},
       std::string("2.500000 is not a valid default value\n") + NOT_SAVED},
      {{.name = "n", .type = "4", .domain = "6", .value = "a b", .defaults = "c"},
       std::string("c is not a valid default value\n") + NOT_SAVED},
      {{.name = "n", .type = "4", .domain = "6", .value = "a \"b"},
       std::string("The field \"Values\" holds a double quote that is not closed.\n") + NOT_SAVED},
      {{.name = "n", .type = "4", .domain = "6", .value = std::string(256, 'v')},
       std::string("The field \"Values\" holds a word longer than 255 characters.\n") + NOT_SAVED},
      {{.name = "n", .type = "1", .domain = "8", .compute = "a *"},
       std::string("<syntax: name, number, '-', '!' or '(' expected>\nIncorrect expression: a *\n") + NOT_SAVED},
      {{.name = "n", .type = "1", .domain = "8", .compute = ""},
       std::string("<syntax: name, number, '-', '!' or '(' expected>\nIncorrect expression: \n") + NOT_SAVED},
      // In a's place, an expression cannot name b, which is defined after it.
      {{.name = "a", .type = "1", .domain = "8", .compute = "b"},
       std::string("<syntax: Undefined parameter or identifier>\n") + NOT_SAVED},
  };
  // The cases cover the order of checks. Name and type come first. Type 3 (logical) and 9 fail
  // only at save. A number must be the whole field and in range, so "12abc", "1,5", "nan" and
  // "1e999" are refused. Step 0 or below is refused by the parser. A select needs values, its
  // defaults must be among them, and oneof takes one default; a float default is named in
  // six-decimal form (2.500000).
  for (const auto& c : cases) {
    EXPECT_EQ(Applied(plan, c.fields), "refused") << c.notices;
    // Text values also need closed quotes and words of at most 255 characters. A compute
    // expression must parse and may name only parameters defined before its place.
    EXPECT_EQ(Notices(), c.notices);
  }
}

// Find loads each kind of parameter from one plan. Floats show in six significant digits
// (0.1234567 as 0.123457, 1e10 as 1e+10). Select values and defaults each have a leading blank,
// with text values quoted. Logical is type 3. A parameter without a domain shows domain 0. A
// compute expression shows in its printed, bracketed form.
TEST_F(ParamDialog, FindShowsTheParameterInTheFields) {
  const std::string plan =
      "parameter i label \"I\" integer default 7;\n"
      "parameter f float range from 0.1234567 to 1e10 step 0.5;\n"
      "parameter p integer range from 1 to 5 points 3;\n"
      "parameter r float random from 1 to 2 points 4;\n"
      "parameter s text select anyof \"a b\" \"c\" default \"c\";\n"
      "parameter l logical select oneof true false default false;\n"
      "parameter k logical default true;\n"
      "parameter t text default \"x y\";\n"
      "parameter c integer compute i * 2;\n"
      "parameter u float;\n";
  const struct {
    const char* name;
    const char* shown;  // label|type|domain|single|from|to|step|points|value|default|compute|
  } cases[] = {
      {"i", "I|1|1|7||||||||"},
      {"f", "|2|3||0.123457|1e+10|0.5|||||"},
      {"p", "|1|3||1|5||3||||"},
      {"r", "|2|5||1|2||4||||"},
      {"s", "|4|6|||||| \"a b\" \"c\"| \"c\"||"},
      {"l", "|3|7|||||| true false| false||"},
      {"k", "|3|1|true||||||||"},
      {"t", "|4|1|x y||||||||"},
      {"c", "|1|8||||||||(i)*(2)|"},
      {"u", "|2|0|||||||||"},
  };
  PlanPtr model = Model(plan);
  // Each case starts from fields with a stale label, step and compute, which Find must empty or
  // replace.
  for (const auto& c : cases) {
    // Whatever the fields held before, Find shows only the parameter.
    ParamFields fields{.name = c.name, .label = "old", .step = "5", .compute = "z"};
    ASSERT_EQ(FindParameter(model.get(), &fields), 0) << c.name;
    // Find keeps the name it was given.
    EXPECT_EQ(fields.name, c.name);
    EXPECT_EQ(Shown(fields), c.shown) << c.name;
  }
  // An unknown name and then an empty one are both refused with -1. Neither may touch the fields,
  // as the kept label shows.
  ParamFields fields{.name = "zz", .label = "kept"};
  EXPECT_EQ(FindParameter(model.get(), &fields), -1);
  fields.name.clear();
  EXPECT_EQ(FindParameter(model.get(), &fields), -1);
  EXPECT_EQ(fields.label, "kept");
  EXPECT_EQ(Notices(), "Parameter \"zz\" is not found\nNo name is being specified for the parameter\n");
}

// What Find shows, applied unchanged, is the statement the plan had; only
// logical parameters, which the dialog cannot store, are refused.
TEST_F(ParamDialog, FindThenApplyKeepsTheStatement) {
  // Each statement is found and then applied, unchanged, to a fresh parse of the same plan. The
  // text must come back identical, including 1e+20, the empty text value and escaped quotes in a
  // default.
  for (const std::string statement : {
           "parameter j label \"J\" integer default -7;\n",
           "parameter f float range from 0.5 to 10 step 0.5;\n",
           "parameter p integer range from 1 to 5 points 3;\n",
           "parameter r float random from 1 to 2 points 4;\n",
           "parameter s text select anyof \"a b\" \"\" \"c\" default \"c\";\n",
           "parameter x float select oneof 0.25 1e+20 default 1e+20;\n",
           "parameter c displayoff integer compute (i)*(2);\n",
           "parameter t displayoff text default \"x \\\"q\\\" y\";\n",
       }) {
    // i comes first so that the compute statement's expression has a parameter to name.
    const std::string plan = "parameter i integer;\n" + statement;
    PlanPtr model = Model(plan);
    // The parameter under test is always the plan's last.
    auto* last = static_cast<Parameter*>(list_last(model->parameters));
    ParamFields fields{.name = last->name};
    ASSERT_EQ(FindParameter(model.get(), &fields), 0);
    EXPECT_EQ(Applied(plan, fields), plan) << statement;
    EXPECT_EQ(Notices(), "") << statement;
  }
  // Find accepts a logical parameter, but Apply refuses it at the save step with only NOT_SAVED.
  PlanPtr model = Model("parameter l logical default true;\n");
  ParamFields fields{.name = "l"};
  ASSERT_EQ(FindParameter(model.get(), &fields), 0);
  EXPECT_EQ(Applied("parameter l logical default true;\n", fields), "refused");
  EXPECT_EQ(Notices(), NOT_SAVED);
}

// A text select value with a double quote stands in its field as one word
// only when it has no white space and does not start with the quote: Find
// refuses a parameter with any other, which an Apply of what Find showed
// would split or join, and leaves the fields as they were.
TEST_F(ParamDialog, FindRefusesTextValuesItsFieldsCannotShowAsOneWord) {
  // These quoted values have no white space and do not begin with a quote (q"q, a"b", the empty
  // value), so Find shows them and Apply gives back the same statement.
  for (const std::string statement : {
           "parameter s text select anyof \"q\\\"q\" \"w\" default \"q\\\"q\";\n",
           "parameter s text select oneof \"a\\\"b\\\"\" \"\";\n",
       }) {
    PlanPtr model = Model(statement);
    ParamFields fields{.name = "s"};
    ASSERT_EQ(FindParameter(model.get(), &fields), 0) << statement;
    EXPECT_EQ(Applied(statement, fields), statement);
  }
  // Refused: a value with a blank, one that begins with a quote, and one holding a tab.
  const struct {
    const char* values;
    const char* shown;  // the value the notice names
  } refused[] = {
      {"\"say \\\"hi\\\"\" \"x\" default \"x\"", "\"say \\\"hi\\\"\""},
      {"\"x\" \"\\\"lead\"", "\"\\\"lead\""},
      {"\"tab\\t\\\"\"", "\"tab\t\\\"\""},
  };
  for (const auto& c : refused) {
    PlanPtr model = Model(std::string("parameter s text select anyof ") + c.values + ";\n");
    ParamFields fields{.name = "s", .label = "kept", .value = "v"};
    EXPECT_EQ(FindParameter(model.get(), &fields), -1) << c.values;
    EXPECT_EQ(fields.label, "kept");
    EXPECT_EQ(fields.value, "v");
    EXPECT_EQ(Notices(), std::string("The value ") + c.shown +
                             " of parameter \"s\" cannot be shown as one word in the Values field.\n"
                             "Find operation not attempted.\n");
  }
  // Each case's notices were taken in its own check, so nothing remains.
  EXPECT_EQ(Notices(), "");
}

// c is computed from a, so a cannot go while c stays. l and c, which no expression names, can. The
// printed results show that re-printing adds displayoff to c and a leading tab to the task line
// "x".
TEST_F(ParamDialog, DeleteRemovesAParameterNoExpressionUses) {
  const std::string plan =
      "parameter a integer;\nparameter l logical default true;\nparameter c integer compute a;\n"
      "task main\n\tx\nendtask\n";
  EXPECT_EQ(Changed(plan, {.name = "l"}, DeleteParameter),
            "parameter a integer;\nparameter c displayoff integer compute a;\ntask main\n\tx\nendtask\n");
  EXPECT_EQ(Changed(plan, {.name = "c"}, DeleteParameter),
            "parameter a integer;\nparameter l logical default true;\ntask main\n\tx\nendtask\n");
  EXPECT_EQ(Notices(), "");
  // Refused because c's expression names a; the notice names both.
  EXPECT_EQ(Changed(plan, {.name = "a"}, DeleteParameter), "refused");
  EXPECT_EQ(Changed(plan, {.name = "q"}, DeleteParameter), "refused");
  // With no name given, Delete reports the same notice as Find and Apply do.
  EXPECT_EQ(Changed(plan, {}, DeleteParameter), "refused");
  EXPECT_EQ(Notices(),
            "Parameter \"a\" is used in the expression of parameter \"c\".\nDelete operation not attempted.\n"
            "Parameter \"q\" is not found\nNo name is being specified for the parameter\n");
}

}  // namespace
