/*
 * Tests the printer by building parameters and tables directly with the testsupport constructors,
 * printing them, and comparing the text exactly. Statement sends one parameter through parprint
 * into a fresh DynString. StatementForms runs a table of builders and expected statements and
 * frees each parameter after its check. Together the cases cover domain flags, float formatting,
 * quoting of labels and texts, domains that do not fit the type, and compute trees. The table
 * tests build tables the way the parser does and check entry separators and escapes.
 */
#include "plan/printer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plan/expr.h"
#include "plan/scanner.h"
#include "tests/support/records.h"

using namespace testsupport;

namespace {

// The text is copied by its length before the DynString is freed.
std::string Statement(const Parameter* parameter) {
  DynString* string = dstrnew();
  parprint(parameter, string);
  std::string text(dstrtext(string), dstrlen(string));
  dstrfree(string);
  return text;
}

// Every value is set whatever the flags, so a case shows which parts print: flags 0 with values 1,
// 2, 3, 4 prints only "range".
Parameter* IntegerRange(int flags, int from, int to, int points, int step) {
  Parameter* p = NewParameter("n", PAR_INTEGER, DOM_RANGE);
  p->domainFlags = flags;
  p->integer.fromValue = from;
  p->integer.toValue = to;
  p->pointCount = points;
  p->integer.stepValue = step;
  return p;
}

// The mode is taken as an int, so a mode other than oneof and anyof (0) can be tested.
Parameter* Select(int type, int mode, List* values, List* defaults) {
  Parameter* p = NewParameter("s", type, DOM_SELECT);
  p->selectMode = static_cast<SelectMode>(mode);
  p->selectValues = values;
  p->selectDefaults = defaults;
  return p;
}

TEST(Parprint, StatementForms) {
  struct Case {
    std::function<Parameter*()> make;
    const char* expected;
  };
  const Case cases[] = {
      {[] { return NewParameter("x", PAR_INTEGER); }, "parameter x integer;\n"},
      {[] { return NewParameter("v", 0); }, "parameter v;\n"},
      {[] {
         Parameter* p = NewParameter("n", PAR_INTEGER, DOM_CONSTANT);
         p->integer.constValue = -7;
         return p;
       },
       "parameter n integer default -7;\n"},
      {[] { return IntegerRange(HAS_FROM | HAS_TO | HAS_STEP, 1, 10, 0, 2); },
       "parameter n integer range from 1 to 10 step 2;\n"},
      // Points and step together cannot be read back: points are kept.
      {[] { return IntegerRange(HAS_FROM | HAS_TO | HAS_POINTS | HAS_STEP, 1, 10, 4, 2); },
       "parameter n integer range from 1 to 10 points 4;\n"},
      {[] { return IntegerRange(HAS_TO | HAS_POINTS, 0, 10, 0, 0); },
       "parameter n integer range to 10 points 0;\n"},
      {[] { return IntegerRange(0, 1, 2, 3, 4); }, "parameter n integer range;\n"},
      {[] {
         // A random domain with HAS_POINTS but a count of 0 prints no points.
         Parameter* p = IntegerRange(HAS_FROM | HAS_TO | HAS_POINTS, 1, 5, 0, 0);
         p->domain = DOM_RANDOM;
         return p;
       },
       "parameter n integer random from 1 to 5;\n"},
      {[] {
         // A random domain never prints step: with HAS_STEP set, only "points 3" appears.
         Parameter* p = IntegerRange(HAS_POINTS | HAS_STEP, 1, 5, 3, 1);
         p->domain = DOM_RANDOM;
         return p;
       },
       "parameter n integer random points 3;\n"},
      {[] {
         // 2.0 prints as "2", with no fraction.
         Parameter* p = NewParameter("f", PAR_FLOAT, DOM_CONSTANT);
         p->floating.constValue = 2.0;
         return p;
       },
       "parameter f float default 2;\n"},
      {[] {
         // Floats print with six significant digits: 0.1234567 gives 0.123457.
         Parameter* p = NewParameter("f", PAR_FLOAT, DOM_CONSTANT);
         p->floating.constValue = 0.1234567;
         return p;
       },
       "parameter f float default 0.123457;\n"},
      {[] {
         // Large and small values switch to exponent form: 1234567 gives 1.23457e+06 and -1e-7
         // gives -1e-07.
         Parameter* p = NewParameter("f", PAR_FLOAT, DOM_RANGE);
         p->domainFlags = HAS_FROM | HAS_TO | HAS_STEP;
         p->floating.fromValue = 1234567.0;
         p->floating.toValue = -0.5;
         p->floating.stepValue = -1e-7;
         return p;
       },
       "parameter f float range from 1.23457e+06 to -0.5 step -1e-07;\n"},
      {[] { return Select(PAR_INTEGER, SEL_ONEOF, IntList({1, 2, 3}), IntList({2})); },
       "parameter s integer select oneof 1 2 3 default 2;\n"},
      {[] { return Select(PAR_INTEGER, SEL_ANYOF, IntList({1, -2}), IntList({})); },
       "parameter s integer select anyof 1 -2;\n"},
      {[] { return Select(PAR_FLOAT, SEL_ANYOF, FloatList({0.5, 2}), FloatList({0.5, 2})); },
       "parameter s float select anyof 0.5 2 default 0.5 2;\n"},
      {[] { return Select(PAR_INTEGER, 0, IntList({}), nullptr); },
       "parameter s integer select;\n"},
      {[] { return Select(PAR_LOGICAL, SEL_ANYOF, LogicalList({1, 0}), LogicalList({0})); },
       "parameter s logical select anyof true false default false;\n"},
      {[] {
         // A quote inside a text is escaped with a backslash, in values and defaults alike.
         return Select(PAR_TEXT, SEL_ONEOF, TextList({"a b", "q\"x"}), TextList({"q\"x"}));
       },
       "parameter s text select oneof \"a b\" \"q\\\"x\" default \"q\\\"x\";\n"},
      {[] {
         Parameter* p = NewParameter("b", PAR_LOGICAL, DOM_CONSTANT);
         p->logical.constValue = 1;
         return p;
       },
       "parameter b logical default true;\n"},
      {[] {
         // Backslashes are doubled, a newline stays raw inside the quotes, and the label comes
         // before displayoff.
         Parameter* p = NewParameter("t", PAR_TEXT, DOM_CONSTANT);
         p->text.constValue = copytext("say \"hi\"\\\nbye");
         p->label = copytext("The \"t\" \\ label");
         p->display = 0;
         return p;
       },
       "parameter t label \"The \\\"t\\\" \\\\ label\" displayoff text default "
       "\"say \\\"hi\\\"\\\\\nbye\";\n"},
      // A domain that does not fit the type prints the type alone.
      {[] { return NewParameter("b", PAR_LOGICAL, DOM_RANGE); }, "parameter b logical;\n"},
      {[] { return NewParameter("t", PAR_TEXT, DOM_RANDOM); }, "parameter t text;\n"},
      {[] { return NewParameter("n", PAR_INTEGER, DOM_LIST); }, "parameter n integer;\n"},
      {[] {
         // The tree prints fully parenthesised, with the float constant 2 as 2.0, and the
         // reference names the parameter itself.
         Parameter* p = NewParameter("c", PAR_FLOAT, DOM_COMPUTE);
         p->display = 0;
         p->exprTree =
             tnodebinary(TOK_PLUS, Reference(p), tnodebinary(TOK_MUL, IntConst(7), FloatConst(2)));
         return p;
       },
       "parameter c displayoff float compute (c)+((7)*(2.0));\n"},
  };
  // Each parameter is freed after its check.
  for (const Case& c : cases) {
    Parameter* parameter = c.make();
    EXPECT_EQ(Statement(parameter), c.expected);
    parfree(parameter);
  }
}

// parprint and printquoted both append, so the earlier text is kept in front.
TEST(Parprint, AppendsToTheString) {
  DynString* string = dstrnew();
  dstrcat(string, "# plan\n");
  Parameter* parameter = NewParameter("x", PAR_INTEGER);
  parprint(parameter, string);
  printquoted(string, "a\"\\");
  EXPECT_STREQ(dstrtext(string), "# plan\nparameter x integer;\n\"a\\\"\\\\\"");
  parfree(parameter);
  dstrfree(string);
}

// Builds a table the way the parser's table statement does: a copied name and an empty entry list.
Table* NewTable(const char* name) {
  auto* table = static_cast<Table*>(mem_alloc(MEM_TAG, sizeof(Table)));
  table->name = copytext(name);
  table->entries = assoclistnew();
  return table;
}

void AddEntry(Table* table, const char* key, List* values) {
  auto* entry = static_cast<TableEntry*>(mem_alloc(MEM_TAG, sizeof(TableEntry)));
  entry->key = copytext(key);
  entry->values = values;
  list_insertlast(table->entries, entry);
}

TEST(Tableprint, Statements) {
  Table* empty = NewTable("T");
  // An empty table still prints its ";" on a line of its own.
  EXPECT_EQ(Captured([&](FILE* s) { tableprint(s, empty); }), "table T\n;\n");
  tablefree(empty);

  Table* table = NewTable("Hosts");
  AddEntry(table, "k1", TextList({"a", "b\\c"}));
  AddEntry(table, "k\"2", TextList({}));
  // The backslash in a value is doubled, the quote in a key is escaped, and an entry without
  // values prints its key alone.
  EXPECT_EQ(Captured([&](FILE* s) { tableprint(s, table); }),
            "table Hosts\n  \"k1\" \"a\" \"b\\\\c\",\n  \"k\\\"2\";\n");
  tablefree(table);
}

}  // namespace
