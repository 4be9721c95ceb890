// The compute-expression parser: strengths and grouping, where an
// expression ends, the syntax errors and the nesting limit.
#include <gtest/gtest.h>

#include <string>

#include "common/error.h"
#include "plan/expr.h"
#include "plan/model.h"
#include "plan/scanner.h"
#include "tests/support/records.h"
#include "tests/support/testsupport.h"

using namespace testsupport;

namespace {

// Parsing: an expression read from a string over the parameters of a list.
class ExpressionParse : public ::testing::Test {
 protected:
  ExpressionParse() : parameters_(parlistnew()) {
    for (const char* name : {"a", "b", "x", "n"}) {
      list_insertlast(parameters_, NewParameter(name, name[0] == 'b' ? PAR_FLOAT : PAR_INTEGER));
    }
  }
  ~ExpressionParse() override { list_destroy(parameters_); }

  // Parses text; on success gives the printed tree and the class of the
  // token after the expression. A syntax error gives false, silently.
  bool Parse(const std::string& text, std::string* tree, int* next = nullptr) {
    ExprNode* parsed = ParseTree(text, next);
    if (!parsed) return false;
    if (tree) *tree = Printed(parsed);
    tnodefree(parsed);
    return true;
  }

  // The tree itself, or null after a syntax error.
  ExprNode* ParseTree(const std::string& text, int* next = nullptr) {
    ExprNode* parsed = nullptr;
    bool ok = planrecover([&] {
      planopenstring(text.c_str());
      gettoken();
      parsed = expression(parameters_);
      if (next) *next = tokenclass;
      plancloseinput();
    });
    return ok ? parsed : nullptr;
  }

  // The syntax-error notice that parsing text gives, from a child process
  // whose errors go to standard error.
  std::string Notice(const std::string& text) {
    auto result = testsupport::RunChild([&] {
      error_seton(OUT_STDERR);
      if (Parse(text, nullptr)) fputs("parsed", stderr);
    });
    return result.err;
  }

  List* parameters_;
};

TEST_F(ExpressionParse, StrengthsAndGrouping) {
  struct Case {
    const char* text;
    const char* tree;
  };
  const Case cases[] = {
      {"1 + 2 * 3", "(1)+((2)*(3))"},
      {"10 - 4 - 3", "((10)-(4))-(3)"},
      {"2 * 3 % 4", "((2)*(3))%(4)"},
      {"(1 + 2) * 3", "((1)+(2))*(3)"},
      {"1 * 2 + 3 << 4 == 5 & 6 || 7", "((((((1)*(2))+(3))<<(4))==(5))&(6))||(7)"},
      {"1 || 2 & 3 == 4 << 5 + 6 * 7", "(1)||((2)&((3)==((4)<<((5)+((6)*(7))))))"},
      {"a < b + x * n && 1", "((a)<((b)+((x)*(n))))&&(1)"},
      {"1 + 2 * 3 - 4", "((1)+((2)*(3)))-(4)"},
      {"a&&b||x^n|1", "((a)&&(b))||(((x)^(n))|(1))"},
      {"-2 * 3", "(-(2))*(3)"},
      {"- -a", "-(-(a))"},
      {"!x % 2", "(!(x))%(2)"},
      {"sqrt(x + 1) * ln(2.5)", "(sqrt((x)+(1)))*(ln(2.5))"},
      {"log10(exp10(exp(1.0)))", "log10(exp10(exp(1.0)))"},
      {"((((a))))", "a"},
      {"7 / 2.0", "(7)/(2.0)"},
      {"0x10 + 1e3", "(16)+(1000.0)"},
  };
  for (const Case& c : cases) {
    std::string tree;
    ASSERT_TRUE(Parse(c.text, &tree)) << c.text;
    EXPECT_EQ(tree, c.tree) << c.text;
    // The printed form reads back into the same tree.
    std::string again;
    ASSERT_TRUE(Parse(tree, &again)) << tree;
    EXPECT_EQ(again, tree);
  }
}

TEST_F(ExpressionParse, EndsAtTheFirstTokenThatCannotContinueIt) {
  struct Case {
    const char* text;
    const char* tree;
    int next;
  };
  const Case cases[] = {
      {"x + 1;", "(x)+(1)", TOK_SEMICOLON},
      {"x y", "x", TOK_NAME},
      {"(a) = 1", "a", TOK_ASSIGN},
      {"n", "n", TOK_END},
  };
  for (const Case& c : cases) {
    std::string tree;
    int next = -1;
    ASSERT_TRUE(Parse(c.text, &tree, &next)) << c.text;
    EXPECT_EQ(tree, c.tree);
    EXPECT_EQ(next, c.next) << c.text;
  }

  // A parameter hides a function of its name: ln(x) is then the reference
  // alone, and the expression ends before the "(".
  list_insertlast(parameters_, NewParameter("ln", PAR_INTEGER));
  std::string tree;
  int next = -1;
  ASSERT_TRUE(Parse("ln(x)", &tree, &next));
  EXPECT_EQ(tree, "ln");
  EXPECT_EQ(next, TOK_LPAREN);
}

TEST_F(ExpressionParse, SyntaxErrors) {
  struct Case {
    const char* text;
    int column;
    const char* message;
  };
  const Case cases[] = {
      {"x + ;", 5, "name, number, '-', '!' or '(' expected"},
      {"x *", -1, "name, number, '-', '!' or '(' expected"},
      {"sqrt 4", 6, "'(' expected"},
      {"(x + 1 ;", 8, "')' expected"},
      {"sqrt(x;", 7, "')' expected"},
      {"foo + 1", 1, "Undefined parameter or identifier"},
      {"1 + (2 * Foo)", 10, "Undefined parameter or identifier"},
      {") + 1", 1, "name, number, '-', '!' or '(' expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(Parse(c.text, nullptr));  // in this process: nothing left behind
    std::string notice = Notice(c.text);
    if (c.column > 0) {
      EXPECT_NE(notice.find("character " + std::to_string(c.column) + ":\n"), std::string::npos)
          << notice;
    }
    EXPECT_NE(notice.find(std::string("^--- ") + c.message + "\n"), std::string::npos) << notice;
  }
}

// The tree may be 1000 operators deep. The limit is measured on the tree,
// so the deepest tree accepted prints to a text (with parentheses around
// every operand) that reads back; redundant parentheses may nest 2000 deep.
TEST_F(ExpressionParse, NestingIsLimited) {
  struct Case {
    std::string open;
    std::string close;
    int deepest;
  };
  // The last two: a flat chain, and every binary strength stacked on each
  // level (six operators deep per level).
  const Case cases[] = {{"(", ")", 2000},    {"-", "", 1000},   {"!", "", 1000},
                        {"sqrt(", ")", 1000}, {"-(", ")", 1000}, {"1+", "", 1000},
                        {"1||1&1==1<<1+1*(", ")", 166}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    auto nested = [&](int depth) {
      std::string text;
      for (int i = 0; i < depth; ++i) text += c.open;
      text += "1";
      for (int i = 0; i < depth; ++i) text += c.close;
      return text;
    };
    std::string tree;
    ASSERT_TRUE(Parse(nested(c.deepest), &tree));
    std::string again;
    EXPECT_TRUE(Parse(tree, &again));
    EXPECT_EQ(again, tree);
    EXPECT_FALSE(Parse(nested(c.deepest + 1), nullptr));
  }
  EXPECT_NE(Notice(std::string(2001, '(') + "1").find("^--- Expression too complex\n"),
            std::string::npos);
  EXPECT_NE(Notice(std::string(1001, '-') + "1").find("^--- Expression too complex\n"),
            std::string::npos);
}

TEST_F(ExpressionParse, FloatConstantsStayFloatsWhenReadBack) {
  for (const char* text : {"7 / 2.0", "2.0", "1e6 / 4", "100000.0 * 3"}) {
    ExprNode* first = ParseTree(text);
    ASSERT_NE(first, nullptr);
    std::string text2 = Printed(first);
    ExprNode* second = ParseTree(text2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Evaluated(first), Evaluated(second)) << text << " printed as " << text2;
    EXPECT_EQ(first->resultType, VAL_FLOAT);
    tnodefree(first);
    tnodefree(second);
  }
}

}  // namespace
