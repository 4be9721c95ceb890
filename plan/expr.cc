// Expression trees: node constructors, the printer and the release of trees,
// and the texts of operators and functions. Trees can be deep (a long chain
// of one operator is a left-leaning spine), so printing and freeing walk them
// with an explicit stack.
#include "plan/expr.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/mem.h"
#include "plan/exprnames.h"
#include "plan/records.h"
#include "plan/scanner.h"
#include "plan/textform.h"

namespace {

// Maps a function name, as written in an expression, to its FN_ code. The same table serves lookup
// in both directions.
struct Function {
  const char* name;
  int code;
};
constexpr Function FUNCTIONS[] = {
    {"ln", FN_LN}, {"log10", FN_LOG10}, {"exp", FN_EXP}, {"exp10", FN_EXP10}, {"sqrt", FN_SQRT},
};

}  // namespace

// An unknown name gives 0, which matches no entry.
int functioncode(const char* name) {
  for (const Function& function : FUNCTIONS)
    if (std::strcmp(name, function.name) == 0) return function.code;
  return 0;
}

// Token codes are checked first, then function codes. Any other code gives an empty text, so the
// printer emits nothing for it.
const char* operatortext(int code) {
  switch (code) {
    case TOK_NOT: return "!";
    case TOK_MUL: return "*";
    case TOK_DIV: return "/";
    case TOK_MOD: return "%";
    case TOK_PLUS: return "+";
    case TOK_MINUS: return "-";
    case TOK_SHL: return "<<";
    case TOK_SHR: return ">>";
    case TOK_LT: return "<";
    case TOK_GT: return ">";
    case TOK_LE: return "<=";
    case TOK_GE: return ">=";
    case TOK_EQ: return "==";
    case TOK_NE: return "!=";
    case TOK_BITAND: return "&";
    case TOK_BITXOR: return "^";
    case TOK_BITOR: return "|";
    case TOK_AND: return "&&";
    case TOK_OR: return "||";
  }
  for (const Function& function : FUNCTIONS)
    if (function.code == code) return function.name;
  return "";
}

// The node is zeroed, so its operand pointers are null and its kind is EXPR_NONE until a
// constructor sets it.
ExprNode* tnodealloc() {
  auto* node = static_cast<ExprNode*>(mem_alloc(MEM_TAG, sizeof(ExprNode)));
  std::memset(node, 0, sizeof *node);
  node->kind = EXPR_NONE;
  return node;
}

// The operand is held in left, and right stays null from the zeroing.
ExprNode* tnodeunary(int op, ExprNode* operand) {
  ExprNode* node = tnodealloc();
  node->kind = EXPR_UNARY;
  node->op = op;
  node->left = operand;
  return node;
}

ExprNode* tnodebinary(int op, ExprNode* left, ExprNode* right) {
  ExprNode* node = tnodealloc();
  node->kind = EXPR_BINARY;
  node->op = op;
  node->left = left;
  node->right = right;
  return node;
}

// A higher number binds tighter: functions and "!" bind at 100, and "&&" and "||" at 40. Codes
// that are not operators or functions give 0.
int getpriority(int code) {
  switch (code) {
    case TOK_NOT:
    case FN_LN:
    case FN_LOG10:
    case FN_EXP:
    case FN_EXP10:
    case FN_SQRT:
      return 100;
    case TOK_MUL:
    case TOK_DIV:
    case TOK_MOD:
      return 90;
    case TOK_PLUS:
    case TOK_MINUS:
      return 80;
    case TOK_SHL:
    case TOK_SHR:
      return 70;
    case TOK_LT:
    case TOK_GT:
    case TOK_LE:
    case TOK_GE:
    case TOK_EQ:
    case TOK_NE:
      return 60;
    case TOK_BITAND:
    case TOK_BITXOR:
    case TOK_BITOR:
      return 50;
    case TOK_AND:
    case TOK_OR:
      return 40;
  }
  return 0;
}


// Each node's children are pushed before the node is released, and right before left, so left
// subtrees are freed first. Only operator nodes have their children followed. Parameters named by
// EXPR_PARAM nodes are not freed.
void tnodefree(ExprNode* node) {
  std::vector<ExprNode*> pending;
  if (node) pending.push_back(node);
  while (!pending.empty()) {
    ExprNode* current = pending.back();
    pending.pop_back();
    if (current->kind == EXPR_UNARY || current->kind == EXPR_BINARY) {
      if (current->right && current->kind == EXPR_BINARY) pending.push_back(current->right);
      if (current->left) pending.push_back(current->left);
    }
    mem_free(MEM_TAG, current);
  }
}

// Finds only direct mentions. A parameter reached through another computed parameter is not
// counted.
bool tnodenames(const ExprNode* node, const Parameter* parameter) {
  bool names = false;
  tnodeforeach(node, [&](const ExprNode* current) {
    if (current->kind == EXPR_PARAM && current->parameter == parameter) names = true;
  });
  return names;
}

// Follows computed parameters into their own expressions. For example, if b is computed from c and
// c from a, searching b's tree for a finds c, queues c's tree, and then finds a. The seen list
// queues each computed parameter once, so a cycle of computes still ends.
bool tnodedependson(const ExprNode* node, const Parameter* parameter) {
  // The expressions still to look through, each computed parameter's once.
  std::vector<const ExprNode*> pending{node};
  std::vector<const Parameter*> seen;
  while (!pending.empty()) {
    const ExprNode* tree = pending.back();
    pending.pop_back();
    bool depends = false;
    tnodeforeach(tree, [&](const ExprNode* current) {
      const Parameter* read = current->kind == EXPR_PARAM ? current->parameter : nullptr;
      if (!read) return;
      if (read == parameter) depends = true;
      if (read->domain == DOM_COMPUTE && std::find(seen.begin(), seen.end(), read) == seen.end()) {
        seen.push_back(read);
        pending.push_back(read->exprTree);
      }
    });
    if (depends) return true;
  }
  return false;
}

int tnodeprint(const ExprNode* node, DynString* string) {
  if (!node || node->kind == EXPR_NONE) return -1;
  // Only integer and float constants print. Any other value kind, an empty node or a null node
  // returns -1 and leaves the string unchanged.
  if (node->kind == EXPR_CONST && node->op != VAL_INT && node->op != VAL_FLOAT) return -1;

  // Work items: a node to print, or a literal text to append.
  struct Item {
    const ExprNode* node;
    const char* text;
  };
  // The stack pops last-in first, so each node pushes its parts in reverse order. A binary node
  // then prints "(left)op(right)", as in "(1)+(2)", and a unary node prints "op(operand)", as in
  // "sqrt(2)".
  std::vector<Item> pending{{node, nullptr}};
  std::string out;
  while (!pending.empty()) {
    Item item = pending.back();
    pending.pop_back();
    if (item.text) {
      out += item.text;
      continue;
    }
    const ExprNode* current = item.node;
    if (!current) continue;  // a missing operand prints as nothing
    switch (current->kind) {
      case EXPR_CONST:
        // A constant comes from a number token, which has no sign; one that
        // wrapped past INT_MAX prints as the unsigned number that wraps to
        // it again, since a "-" would read back as an operator.
        if (current->op == VAL_INT) out += std::to_string(static_cast<std::uint32_t>(current->constant.i));
        if (current->op == VAL_FLOAT) out += formatexprfloat(current->constant.f);
        break;
      case EXPR_PARAM:
        if (current->parameter && current->parameter->name) out += current->parameter->name;
        break;
      case EXPR_UNARY:
        out += operatortext(current->op);
        out += '(';
        pending.push_back({nullptr, ")"});
        pending.push_back({current->left, nullptr});
        break;
      case EXPR_BINARY:
        out += '(';
        pending.push_back({nullptr, ")"});
        pending.push_back({current->right, nullptr});
        pending.push_back({nullptr, "("});
        pending.push_back({nullptr, operatortext(current->op)});
        pending.push_back({nullptr, ")"});
        pending.push_back({current->left, nullptr});
        break;
    }
  }
  // The text is appended only once the whole tree has printed.
  dstrncat(string, out.data(), out.size());
  return 0;
}
