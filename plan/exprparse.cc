// The compute-expression parser: precedence climbing over the scanner's
// tokens, names looked up among the plan's parameters.
#include <memory>

#include "plan/expr.h"
#include "plan/exprnames.h"
#include "plan/model.h"
#include "plan/scanner.h"

namespace {

// Nesting of unary operators, parentheses and functions that the parser
// follows; deeper input is refused before it can exhaust the stack.
constexpr int kMaxNesting = 1000;
int nesting = 0;

struct NestingLevel {
  NestingLevel() {
    if (nesting >= kMaxNesting) planerror("Expression too complex");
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

Tree parseexpression(List* parameters);

Tree constantnode(int type) {
  Tree node(tnodealloc());
  node->kind = EXPR_CONST;
  node->op = type;
  return node;
}

Tree unarynode(int op, Tree inner) {
  Tree node(tnodeunary(op, nullptr));
  node->left = inner.release();
  return node;
}

Tree operand(List* parameters) {
  switch (tokenclass) {
    case TOK_INT: {
      Tree node = constantnode(VAL_INT);
      node->constant.i = tokenint;
      gettoken();
      return node;
    }
    case TOK_FLOAT: {
      Tree node = constantnode(VAL_FLOAT);
      node->constant.f = tokenfloat;
      gettoken();
      return node;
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
      Tree inner = parseexpression(parameters);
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
    return node;
  }
  if (int function = functioncode(tokentext)) {
    NestingLevel level;
    gettoken();
    expecttoken(TOK_LPAREN, "'(' expected");
    Tree argument = parseexpression(parameters);
    expecttoken(TOK_RPAREN, "')' expected");
    return unarynode(function, std::move(argument));
  }
  planerror("Undefined parameter or identifier");
}

// One binary operation: op with left and the operand after it. A stronger
// operator that follows takes that operand first. On return op holds the
// operator after the operation, or 0.
Tree binarystep(List* parameters, int& op, Tree left) {
  Tree right = operand(parameters);
  int next = takebinaryoperator();
  while (next && getpriority(op) < getpriority(next))
    right = binarystep(parameters, next, std::move(right));
  Tree node(tnodebinary(op, nullptr, nullptr));
  node->left = left.release();
  node->right = right.release();
  op = next;
  return node;
}

Tree parseexpression(List* parameters) {
  Tree left = operand(parameters);
  int op = takebinaryoperator();
  while (op) left = binarystep(parameters, op, std::move(left));
  return left;
}

}  // namespace

ExprNode* expression(List* parameters) { return parseexpression(parameters).release(); }
