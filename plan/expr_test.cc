/*
 * Checks evaluation, printing, non-recursive handling and operator strengths of expression trees
 * that are built by hand rather than parsed. Each table case builds a tree from the helpers below,
 * compares its result with an expected text such as "int 7", "float 3.5", "none" or "fails", then
 * releases the tree with tnodefree.
 */
#include "plan/expr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "plan/scanner.h"
#include "tests/support/records.h"

using namespace testsupport;

namespace {

// Thin wrappers so that each case of a table fits on one line.
ExprNode* Binary(int op, ExprNode* left, ExprNode* right) { return tnodebinary(op, left, right); }
ExprNode* Unary(int op, ExprNode* operand) { return tnodeunary(op, operand); }
ExprNode* I(int value) { return IntConst(value); }
ExprNode* F(double value) { return FloatConst(value); }

// Two int operands stay int, and division truncates toward zero, so -7/2 is -3 and -7%2 is -1. A
// float operand makes the result float, except that % with a float gives none. ! on an int is the
// bitwise complement: ~0 is -1 and ~5 is -6.
TEST(Tnodeeval, Arithmetic) {
  struct Case {
    ExprNode* tree;
    const char* expected;
  };
  Case cases[] = {
      {Binary(TOK_PLUS, I(1), Binary(TOK_MUL, I(2), I(3))), "int 7"},
      {Binary(TOK_MINUS, Binary(TOK_MINUS, I(10), I(4)), I(3)), "int 3"},
      {Binary(TOK_MOD, Binary(TOK_MUL, I(2), I(3)), I(4)), "int 2"},
      {Binary(TOK_DIV, I(7), I(2)), "int 3"},
      {Binary(TOK_DIV, I(7), F(2)), "float 3.5"},
      {Binary(TOK_DIV, Unary(TOK_MINUS, I(7)), I(2)), "int -3"},
      {Binary(TOK_MOD, Unary(TOK_MINUS, I(7)), I(2)), "int -1"},
      {Binary(TOK_MOD, F(7), I(2)), "none"},
      {Binary(TOK_MUL, I(3), F(0.5)), "float 1.5"},
      {Binary(TOK_MINUS, F(1), F(0.25)), "float 0.75"},
      {Unary(TOK_NOT, I(0)), "int -1"},
      {Unary(TOK_NOT, I(5)), "int -6"},
      {Unary(TOK_NOT, F(1.5)), "none"},
      {Unary(TOK_MINUS, F(1.5)), "float -1.5"},
      {Unary(FN_SQRT, I(4)), "float 2"},
      {Unary(FN_EXP10, I(2)), "float 100"},
      {Unary(FN_LN, I(1)), "float 0"},
      {Unary(FN_LOG10, F(1000)), "float 3"},
      {Unary(FN_EXP, I(0)), "float 1"},
      {Unary(FN_LN, I(0)), "float -inf"},
      {Binary(TOK_DIV, F(1), I(0)), "float inf"},
      // 32-bit integers wrap; division by zero cannot be evaluated.
      {Binary(TOK_PLUS, I(INT_MAX), I(1)), "int -2147483648"},
      {Binary(TOK_MUL, I(65536), I(65536)), "int 0"},
      {Binary(TOK_MINUS, I(INT_MIN), I(1)), "int 2147483647"},
      {Unary(TOK_MINUS, I(INT_MIN)), "int -2147483648"},
      {Binary(TOK_DIV, I(INT_MIN), I(-1)), "int -2147483648"},
      {Binary(TOK_MOD, I(INT_MIN), I(-1)), "int 0"},
      {Binary(TOK_DIV, I(1), I(0)), "fails"},
      {Binary(TOK_MOD, I(1), I(0)), "fails"},
      {Binary(TOK_PLUS, I(1), Binary(TOK_DIV, I(1), I(0))), "fails"},
      // Operators that parse but have no arithmetic.
      {Binary(TOK_LT, I(1), I(2)), "fails"},
      {Binary(TOK_PLUS, I(1), Binary(TOK_AND, I(1), I(2))), "fails"},
      {Unary(TOK_PLUS, I(1)), "fails"},
      {tnodealloc(), "none"},
      {Binary(TOK_PLUS, tnodealloc(), I(1)), "none"},
      {Binary(TOK_PLUS, I(1), nullptr), "fails"},
  };
  // The printed tree is the failure message, so a wrong result shows which case it was.
  for (Case& c : cases) {
    EXPECT_EQ(Evaluated(c.tree), c.expected) << Printed(c.tree);
    tnodefree(c.tree);
  }

  // sqrt(-1) still evaluates with result 0 and gives NaN, so the value is checked with isnan
  // instead of through the text table.
  ExprNode* nan = Unary(FN_SQRT, I(-1));
  EXPECT_EQ(tnodeeval(nan), 0);
  EXPECT_TRUE(std::isnan(nan->resultValue.f));
  tnodefree(nan);

  // Kind 7 matches no EXPR_* case, so evalnode falls through to FAILED.
  ExprNode* odd = tnodealloc();
  odd->kind = 7;
  EXPECT_EQ(tnodeeval(odd), -1);
  tnodefree(odd);
}

// An integer parameter gives intValue until genKind is GEN_LIST. It then gives
// valueArray[valueIndex]: 5+0.5 becomes 40+0.5.
TEST(Tnodeeval, ParameterValues) {
  Parameter* n = NewParameter("n", PAR_INTEGER, DOM_RANGE);
  n->integer.intValue = 5;
  // Only element 2 is set, because valueIndex 2 is the only position read while it is in range.
  n->integer.valueArray = static_cast<int*>(mem_alloc(MEM_TAG, 3 * sizeof(int)));
  n->integer.valueArray[2] = 40;
  n->valueCount = 3;
  n->valueIndex = 2;
  Parameter* f = NewParameter("f", PAR_FLOAT, DOM_CONSTANT);
  f->floating.floatValue = 0.5;
  Parameter* b = NewParameter("b", PAR_LOGICAL, DOM_CONSTANT);
  Parameter* t = NewParameter("t", PAR_TEXT);

  ExprNode* sum = Binary(TOK_PLUS, Reference(n), Reference(f));
  EXPECT_EQ(Evaluated(sum), "float 5.5");
  n->genKind = GEN_LIST;
  EXPECT_EQ(Evaluated(sum), "float 40.5");
  EXPECT_EQ(sum->left->resultType, VAL_INT);
  EXPECT_EQ(sum->left->resultValue.i, 40);
  // A list position outside the array cannot be evaluated.
  n->valueIndex = 3;
  // Index 3 equals valueCount, one past the end, so evalparameter returns FAILED; -1 fails the
  // lower bound.
  EXPECT_EQ(Evaluated(sum), "fails");
  n->valueIndex = -1;
  EXPECT_EQ(Evaluated(sum), "fails");
  tnodefree(sum);

  ExprNode* logical = Binary(TOK_MUL, I(2), Reference(b));
  // A logical parameter evaluates to none, and none in either operand makes the binary result
  // none.
  EXPECT_EQ(Evaluated(logical), "none");
  tnodefree(logical);
  ExprNode* text = Unary(FN_SQRT, Reference(t));
  EXPECT_EQ(Evaluated(text), "none");
  tnodefree(text);

  // The trees do not own their parameters, so the parameters are freed separately after the trees.
  for (Parameter* p : {n, f, b, t}) parfree(p);
}

// Every operand is wrapped in parentheses. Float constants keep a ".0" or an exponent so they read
// back as floats. Negative ints print as their unsigned 32-bit value: -3 becomes 2^32-3 =
// 4294967293.
TEST(Tnodeprint, FullyParenthesised) {
  Parameter* a = NewParameter("a", PAR_INTEGER);
  Parameter* b = NewParameter("b", PAR_FLOAT);
  struct Case {
    ExprNode* tree;
    const char* expected;
  };
  Case cases[] = {
      {Binary(TOK_PLUS, Reference(a), Binary(TOK_MUL, Reference(b), I(2))), "(a)+((b)*(2))"},
      {Unary(TOK_MINUS, I(2)), "-(2)"},
      {Unary(TOK_NOT, Reference(a)), "!(a)"},
      {Unary(FN_SQRT, Binary(TOK_PLUS, Reference(a), I(1))), "sqrt((a)+(1))"},
      {Unary(FN_LOG10, Unary(FN_EXP10, Unary(FN_LN, Unary(FN_EXP, I(1))))),
       "log10(exp10(ln(exp(1))))"},
      {Binary(TOK_OR, Binary(TOK_SHL, I(1), I(2)), Binary(TOK_NE, I(3), I(4))),
       "((1)<<(2))||((3)!=(4))"},
      // A float constant reads back as a float.
      {F(2.5), "2.5"},
      {F(2.0), "2.0"},
      {F(100000), "100000.0"},
      {F(1e6), "1e+06"},
      {F(2.0000001), "2.0"},
      // A constant that wrapped past INT_MAX prints as the number that wraps
      // to it again: a "-" would read back as an operator.
      {I(-3), "4294967293"},
      {I(INT_MIN), "2147483648"},
      {Binary(TOK_PLUS, tnodealloc(), I(1)), "()+(1)"},
  };
  for (Case& c : cases) {
    int result = -1;
    EXPECT_EQ(Printed(c.tree, &result), c.expected);
    EXPECT_EQ(result, 0);
    tnodefree(c.tree);
  }

  // An empty node prints nothing and reports -1.
  ExprNode* empty = tnodealloc();
  int result = 0;
  EXPECT_EQ(Printed(empty, &result), "");
  EXPECT_EQ(result, -1);
  empty->kind = EXPR_CONST;
  // Op 9 is neither VAL_INT nor VAL_FLOAT, so this constant cannot be printed.
  empty->op = 9;
  EXPECT_EQ(Printed(empty, &result), "");
  EXPECT_EQ(result, -1);
  tnodefree(empty);
  parfree(a);
  parfree(b);
}

// A chain of one operator grows the tree without nesting: evaluation,
// printing and release must not recurse along it.
TEST(ExprTrees, LongChainsAreSafe) {
  // The chain nests to the left, so the tree is 299999 operators deep. A recursive walk that deep
  // could exhaust the stack.
  constexpr int TERMS = 300000;
  ExprNode* tree = I(1);
  for (int i = 1; i < TERMS; ++i) tree = Binary(TOK_PLUS, tree, I(1));
  // Every term is 1, so the sum equals TERMS.
  EXPECT_EQ(Evaluated(tree), "int " + std::to_string(TERMS));
  std::string text = Printed(tree);
  // Each addition wraps the text so far in "(" ... ")+(1)".
  EXPECT_EQ(text.size(), 1 + 6 * (TERMS - 1u));
  EXPECT_EQ(text.substr(text.size() - 13), "(1))+(1))+(1)");
  tnodefree(tree);
}

// Unary operators and functions bind tightest at 100, and the logical operators bind loosest at
// 40. Codes that are not operators, such as TOK_LPAREN, TOK_INT and 537 (one past FN_SQRT), give
// 0.
TEST(Getpriority, Strengths) {
  struct Case {
    int code;
    int strength;
  };
  const Case cases[] = {
      {TOK_NOT, 100},    {FN_LN, 100},  {FN_SQRT, 100}, {TOK_MUL, 90}, {TOK_DIV, 90},
      {TOK_MOD, 90},     {TOK_PLUS, 80}, {TOK_MINUS, 80}, {TOK_SHL, 70}, {TOK_SHR, 70},
      {TOK_LT, 60},      {TOK_NE, 60},  {TOK_BITAND, 50}, {TOK_BITOR, 50}, {TOK_BITXOR, 50},
      {TOK_AND, 40},     {TOK_OR, 40},  {TOK_LPAREN, 0}, {TOK_INT, 0},  {537, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(getpriority(c.code), c.strength) << c.code;
}

}  // namespace
