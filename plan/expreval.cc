// Evaluation of compute expressions with the parameters' current values.
// Integer arithmetic is 32-bit two's complement and wraps; it is done in
// unsigned arithmetic so that no signed overflow occurs.
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "plan/expr.h"
#include "plan/records.h"
#include "plan/scanner.h"

namespace {

constexpr int FAILED = -1;

void setint(ExprNode* node, std::uint32_t value) {
  node->resultType = VAL_INT;
  node->resultValue.i = static_cast<std::int32_t>(value);
}

void setfloat(ExprNode* node, double value) {
  node->resultType = VAL_FLOAT;
  node->resultValue.f = value;
}

void setnone(ExprNode* node) { node->resultType = VAL_NONE; }

double asfloat(const ExprNode* node) {
  return node->resultType == VAL_INT ? node->resultValue.i : node->resultValue.f;
}

// The current value of a referenced parameter: the element of the job being
// written while the run writer walks a value list, else the value produced
// last. A list position outside the array cannot be evaluated.
int evalparameter(ExprNode* node) {
  const Parameter* parameter = node->parameter;
  if (!parameter) return FAILED;
  const bool fromlist = parameter->genKind == GEN_LIST;
  const int index = parameter->valueIndex;
  const bool inlist = index >= 0 && index < parameter->valueCount;
  switch (parameter->type) {
    case PAR_INTEGER: {
      const IntegerData& data = parameter->integer;
      if (fromlist && (!data.valueArray || !inlist)) return FAILED;
      setint(node, fromlist ? data.valueArray[index] : data.intValue);
      return 0;
    }
    case PAR_FLOAT: {
      const FloatData& data = parameter->floating;
      if (fromlist && (!data.valueArray || !inlist)) return FAILED;
      setfloat(node, fromlist ? data.valueArray[index] : data.floatValue);
      return 0;
    }
    default:
      break;
  }
  setnone(node);
  return 0;
}

int evalunary(ExprNode* node) {
  const ExprNode* operand = node->left;
  const int type = operand->resultType;
  switch (node->op) {
    case TOK_MINUS:
      if (type == VAL_INT)
        setint(node, 0u - static_cast<std::uint32_t>(operand->resultValue.i));
      else if (type == VAL_FLOAT)
        setfloat(node, -operand->resultValue.f);
      else
        setnone(node);
      return 0;
    case TOK_NOT:
      if (type == VAL_INT)
        setint(node, ~static_cast<std::uint32_t>(operand->resultValue.i));
      else
        setnone(node);
      return 0;
    case FN_LN:
    case FN_LOG10:
    case FN_EXP:
    case FN_EXP10:
    case FN_SQRT:
      break;
    default:
      return FAILED;
  }
  if (type != VAL_INT && type != VAL_FLOAT) {
    setnone(node);
    return 0;
  }
  const double x = asfloat(operand);
  switch (node->op) {
    case FN_LN: setfloat(node, std::log(x)); break;
    case FN_LOG10: setfloat(node, std::log10(x)); break;
    case FN_EXP: setfloat(node, std::exp(x)); break;
    case FN_EXP10: setfloat(node, std::pow(10.0, x)); break;
    case FN_SQRT: setfloat(node, std::sqrt(x)); break;
  }
  return 0;
}

// Integer operations with the wrap of 32-bit two's complement. Division and
// remainder by 0 cannot be evaluated; the smallest int divided by -1 wraps to
// itself and leaves remainder 0.
int evalintbinary(ExprNode* node, std::int32_t a, std::int32_t b) {
  const auto ua = static_cast<std::uint32_t>(a);
  const auto ub = static_cast<std::uint32_t>(b);
  switch (node->op) {
    case TOK_MUL: setint(node, ua * ub); return 0;
    case TOK_PLUS: setint(node, ua + ub); return 0;
    case TOK_MINUS: setint(node, ua - ub); return 0;
    case TOK_DIV:
      if (b == 0) return FAILED;
      setint(node, a == INT32_MIN && b == -1 ? ua : static_cast<std::uint32_t>(a / b));
      return 0;
    case TOK_MOD:
      if (b == 0) return FAILED;
      setint(node, a == INT32_MIN && b == -1 ? 0u : static_cast<std::uint32_t>(a % b));
      return 0;
  }
  return FAILED;
}

int evalbinary(ExprNode* node) {
  const ExprNode* left = node->left;
  const ExprNode* right = node->right;
  switch (node->op) {
    case TOK_MUL:
    case TOK_DIV:
    case TOK_MOD:
    case TOK_PLUS:
    case TOK_MINUS:
      break;
    default:
      return FAILED;
  }
  if (left->resultType == VAL_NONE || right->resultType == VAL_NONE) {
    setnone(node);
    return 0;
  }
  if (left->resultType == VAL_INT && right->resultType == VAL_INT)
    return evalintbinary(node, left->resultValue.i, right->resultValue.i);
  const double a = asfloat(left);
  const double b = asfloat(right);
  switch (node->op) {
    case TOK_MUL: setfloat(node, a * b); break;
    case TOK_DIV: setfloat(node, a / b); break;
    case TOK_PLUS: setfloat(node, a + b); break;
    case TOK_MINUS: setfloat(node, a - b); break;
    case TOK_MOD: setnone(node); break;
  }
  return 0;
}

// One node whose operands, if any, hold their results already.
int evalnode(ExprNode* node) {
  switch (node->kind) {
    case EXPR_NONE:
      setnone(node);
      return 0;
    case EXPR_CONST:
      if (node->op == VAL_INT) setint(node, static_cast<std::uint32_t>(node->constant.i));
      else if (node->op == VAL_FLOAT) setfloat(node, node->constant.f);
      else return FAILED;
      return 0;
    case EXPR_PARAM:
      return evalparameter(node);
    case EXPR_UNARY:
      return evalunary(node);
    case EXPR_BINARY:
      return evalbinary(node);
  }
  return FAILED;
}

}  // namespace

int tnodeeval(ExprNode* node) {
  // Depth first with an explicit stack: an operator node is visited twice,
  // first to schedule its operands (left before right), then to apply it.
  // The run writer evaluates once per job, so the stack lives on the
  // machine stack and only a deep tree takes memory from the heap.
  struct Visit {
    ExprNode* node;
    bool operandsDone;
  };
  constexpr std::size_t LOCAL = 32;
  struct Pending {
    Visit local[LOCAL];
    std::vector<Visit> deeper;  // the visits above the first LOCAL
    std::size_t size = 0;
    void push(Visit visit) {
      if (size < LOCAL) local[size++] = visit;
      else pushdeeper(visit);
    }
    [[gnu::noinline]] void pushdeeper(Visit visit) {
      deeper.push_back(visit);
      ++size;
    }
    Visit pop() {
      if (--size < LOCAL) return local[size];
      Visit visit = deeper.back();
      deeper.pop_back();
      return visit;
    }
  } pending;
  pending.push({node, false});
  while (pending.size > 0) {
    Visit visit = pending.pop();
    ExprNode* current = visit.node;
    if (!current) return FAILED;  // an operator without its operand
    const bool unary = current->kind == EXPR_UNARY;
    const bool binary = current->kind == EXPR_BINARY;
    if ((unary || binary) && !visit.operandsDone) {
      pending.push({current, true});
      if (binary) pending.push({current->right, false});
      pending.push({current->left, false});
      continue;
    }
    if (evalnode(current) != 0) return FAILED;
  }
  return 0;
}
