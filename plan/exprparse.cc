// The compute-expression parser: precedence climbing over the scanner's
// tokens, names looked up among the plan's parameters.
#include <memory>

#include "plan/expr.h"
#include "plan/exprnames.h"
#include "plan/records.h"
#include "plan/scanner.h"

namespace {

// Limits, both reported as "Expression too complex". The tree may be at most
// MAX_DEPTH operators deep; that limit is measured on the tree, so the
// parentheses the printer puts around every operand never push a printed
// tree over it. The text may nest parentheses, unary operators and functions
// at most MAX_NESTING deep before the parser refuses it, which keeps the
// recursion off the end of the stack: the printed form of a tree MAX_DEPTH
// deep opens at most two levels per operator ("-(").
constexpr int MAX_DEPTH = 1000;
constexpr int MAX_NESTING = 2 * MAX_DEPTH;
int nesting = 0;

struct NestingLevel {
  NestingLevel() {
    if (nesting >= MAX_NESTING) planerror("Expression too complex");
    ++nesting;
  }
  ~NestingLevel() { --nesting; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
};

// A subtree under construction: a syntax error unwinds through the parser,
// and whatever was built so far is freed on the way.
struct TreeRelease {
  void operator()(ExprNode* node) const { tnodefree(node); }
};
using Tree = std::unique_ptr<ExprNode, TreeRelease>;

// A parsed subtree with its depth: the operators on its longest path from
// the root to a leaf.
struct Parsed {
  Tree tree;
  int depth = 0;
};

// The depth of a new operator node over operands of these depths.
int operatordepth(int operand, int other = 0) {
  int depth = 1 + (operand > other ? operand : other);
  if (depth > MAX_DEPTH) planerror("Expression too complex");
  return depth;
}

bool isbinaryoperator(int code) { return code >= 512 && code <= 767 && code != TOK_NOT; }

// The binary operator at the current token, consumed; 0 when there is none.
int takebinaryoperator() {
  if (!isbinaryoperator(tokenclass)) return 0;
  int code = tokenclass;
  gettoken();
  return code;
}

void expecttoken(int code, const char* message) {
  if (tokenclass != code) planerror(message);
  gettoken();
}

Parsed parseexpression(List* parameters);

Tree constantnode(int type) {
  Tree node(tnodealloc());
  node->kind = EXPR_CONST;
  node->op = type;
  return node;
}

Parsed unarynode(int op, Parsed inner) {
  int depth = operatordepth(inner.depth);
  Tree node(tnodeunary(op, nullptr));
  node->left = inner.tree.release();
  return {std::move(node), depth};
}

Parsed operand(List* parameters) {
  switch (tokenclass) {
    case TOK_INT: {
      Tree node = constantnode(VAL_INT);
      node->constant.i = tokenint;
      gettoken();
      return {std::move(node)};
    }
    case TOK_FLOAT: {
      Tree node = constantnode(VAL_FLOAT);
      node->constant.f = tokenfloatvalue();
      gettoken();
      return {std::move(node)};
    }
    case TOK_MINUS:
    case TOK_NOT: {
      NestingLevel level;
      int code = tokenclass;
      gettoken();
      return unarynode(code, operand(parameters));
    }
    case TOK_LPAREN: {
      NestingLevel level;
      gettoken();
      Parsed inner = parseexpression(parameters);
      expecttoken(TOK_RPAREN, "')' expected");
      return inner;
    }
    case TOK_NAME:
      break;
    default:
      planerror("name, number, '-', '!' or '(' expected");
  }

  // A parameter hides a function of the same name.
  if (auto* parameter = parameters ? static_cast<Parameter*>(list_find(parameters, tokentext))
                                   : nullptr) {
    gettoken();
    Tree node(tnodealloc());
    node->kind = EXPR_PARAM;
    node->parameter = parameter;
    return {std::move(node)};
  }
  if (int function = functioncode(tokentext)) {
    NestingLevel level;
    gettoken();
    expecttoken(TOK_LPAREN, "'(' expected");
    Parsed argument = parseexpression(parameters);
    expecttoken(TOK_RPAREN, "')' expected");
    return unarynode(function, std::move(argument));
  }
  planerror("Undefined parameter or identifier");
}

// One binary operation: op with left and the operand after it. A stronger
// operator that follows takes that operand first. On return op holds the
// operator after the operation, or 0.
Parsed binarystep(List* parameters, int& op, Parsed left) {
  Parsed right = operand(parameters);
  int next = takebinaryoperator();
  while (next && getpriority(op) < getpriority(next))
    right = binarystep(parameters, next, std::move(right));
  int depth = operatordepth(left.depth, right.depth);
  Tree node(tnodebinary(op, nullptr, nullptr));
  node->left = left.tree.release();
  node->right = right.tree.release();
  op = next;
  return {std::move(node), depth};
}

Parsed parseexpression(List* parameters) {
  Parsed left = operand(parameters);
  int op = takebinaryoperator();
  while (op) left = binarystep(parameters, op, std::move(left));
  return left;
}

}  // namespace

ExprNode* expression(List* parameters) { return parseexpression(parameters).tree.release(); }
