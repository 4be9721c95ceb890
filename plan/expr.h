// Compute expressions: parse, print, free and evaluate trees of ExprNode.
#pragma once

#include <vector>

#include "common/list.h"
#include "plan/dstring.h"

struct Parameter;

constexpr int EXPR_NONE = 0;
constexpr int EXPR_CONST = 1;
constexpr int EXPR_PARAM = 2;
constexpr int EXPR_UNARY = 3;
constexpr int EXPR_BINARY = 4;

constexpr int VAL_NONE = 0;
constexpr int VAL_INT = 1;
constexpr int VAL_FLOAT = 2;

// Function codes continue the operator group of the token codes.
constexpr int FN_LN = 532;
constexpr int FN_LOG10 = 533;
constexpr int FN_EXP = 534;
constexpr int FN_EXP10 = 535;
constexpr int FN_SQRT = 536;

union ExprNumber {
  int i;
  double f;
};

struct ExprNode {
  int kind;              // EXPR_*
  int op;                // EXPR_CONST: VAL_*; unary: operator or FN_*; binary: operator
  ExprNode* left;        // unary operand, binary left operand
  ExprNode* right;       // binary right operand
  Parameter* parameter;  // EXPR_PARAM: the referenced parameter, not owned
  ExprNumber constant;   // EXPR_CONST: the value, by op
  int resultType;        // VAL_* of the last evaluation
  ExprNumber resultValue;
};

// Parses one expression from the current token; names are looked up in
// parameters. Syntax errors go to planerror.
ExprNode* expression(List* parameters);
ExprNode* tnodealloc();
ExprNode* tnodeunary(int op, ExprNode* operand);
ExprNode* tnodebinary(int op, ExprNode* left, ExprNode* right);
int getpriority(int code);
void tnodefree(ExprNode* node);
// 0, or -1 for an empty node or a constant of another type.
int tnodeprint(const ExprNode* node, DynString* string);
// 0, or -1 when the expression cannot be evaluated.
int tnodeeval(ExprNode* node);

// Whether the expression names the parameter.
bool tnodenames(const ExprNode* node, const Parameter* parameter);
// Whether the value of the expression depends on the parameter: it names
// it, or a computed parameter whose expression depends on it.
bool tnodedependson(const ExprNode* node, const Parameter* parameter);

// Calls visit(node) for every node of the tree, without recursion, so that
// a long chain of operators cannot exhaust the machine stack.
template <typename Visit>
void tnodeforeach(const ExprNode* node, Visit visit) {
  std::vector<const ExprNode*> pending{node};
  while (!pending.empty()) {
    const ExprNode* current = pending.back();
    pending.pop_back();
    if (!current) continue;
    visit(current);
    if (current->kind == EXPR_UNARY || current->kind == EXPR_BINARY) pending.push_back(current->left);
    if (current->kind == EXPR_BINARY) pending.push_back(current->right);
  }
}
