// Printed plans read back into the same model: many generated plans with
// every type and domain, labels and texts with quotes, backslashes and line
// ends, tables, tasks and compute expressions are printed, parsed, printed
// again and compared text by text and field by field. Generated plan texts,
// value statements, long operator chains and numbers out of range included,
// check the other direction: every text the parser accepts prints to a text
// that reads back and prints the same.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "plan/expr.h"
#include "plan/model.h"
#include "plan/planparse.h"
#include "plan/printer.h"
#include "plan/scanner.h"
#include "plan/textform.h"
#include "tests/support/records.h"

using namespace testsupport;

namespace {

// The 18 binary and 7 unary codes are drawn by below(18) and below(7) in chain and tree, so those
// counts must follow any change to these arrays.
constexpr int BINARY_OPERATORS[] = {TOK_MUL, TOK_DIV,    TOK_MOD,    TOK_PLUS,  TOK_MINUS, TOK_SHL,
                                    TOK_SHR, TOK_LT,     TOK_GT,     TOK_LE,    TOK_GE,    TOK_EQ,
                                    TOK_NE,  TOK_BITAND, TOK_BITXOR, TOK_BITOR, TOK_AND,   TOK_OR};
constexpr int UNARY_OPERATORS[] = {TOK_MINUS, TOK_NOT, FN_LN, FN_LOG10, FN_EXP, FN_EXP10, FN_SQRT};

// Negating INT_MIN overflows, so it maps to INT_MAX. makebounds uses this to turn a step around,
// e.g. step INT_MIN with from 0 and to 5 becomes INT_MAX.
int Opposite(int value) { return value == INT_MIN ? INT_MAX : -value; }
double Opposite(double value) { return -value; }

// Builds plan models directly, with no text, from one seed. The engine is seeded once, and every
// draw comes from it in call order, so a seed rebuilds the same plan within one build. Any extra
// draw shifts all later draws.
class PlanMaker {
 public:
  explicit PlanMaker(unsigned seed) : random_(seed) {}

  // Each parameter receives the list built so far, so a compute expression can name only earlier
  // parameters. There are at most 11 parameters, 2 tables and 2 tasks.
  Plan* plan() {
    Plan* plan = planalloc();
    for (int i = 0, n = below(12); i < n; ++i)
      list_insertlast(plan->parameters, parameter(plan->parameters, i));
    for (int i = 0, n = below(3); i < n; ++i) list_insertlast(plan->tables, table(i));
    for (int i = 0, n = below(3); i < n; ++i) list_insertlast(plan->tasks, task(i));
    return plan;
  }

 private:
  // Guards n <= 0: a distribution over 0..-1 is not valid, so callers such as below(count + 1)
  // need no check of their own.
  int below(int n) {
    if (n <= 0) return 0;
    return std::uniform_int_distribution<int>(0, n - 1)(random_);
  }
  // For example, chance(40) is true when the draw is 0 through 39 of 0 through 99.
  bool chance(int percent) { return below(100) < percent; }

  // Texts with everything a plan string must carry through: quotes,
  // backslashes, line ends and carriage returns, tabs, comment signs and
  // bytes above 127. A task line holds neither of the last two pieces.
  std::string textof(bool lineEnds) {
    // 17 pieces. The last two, "\r" and "\n", are the ones dropped when lineEnds is false, so they
    // must stay at the end. The "\\n" piece is a backslash and an n, and task lines may hold it.
    static const char* const PIECES[] = {"a", "Z", "0", " ",  "\"",       "\\",  "\t", "#", ";",
                                          ",", "'", "{", "$x", "\xc3\xa9", "\\n", "\r", "\n"};
    const int pieces = sizeof PIECES / sizeof PIECES[0] - (lineEnds ? 0 : 2);
    std::string text;
    for (int i = 0, n = below(10); i < n; ++i) text += PIECES[below(pieces)];
    return text;
  }
  char* text() { return copytext(textof(true).c_str()); }

  // Half the draws are small, from -10 to 10; the rest are INT_MIN, INT_MAX or any int.
  int integer() {
    switch (below(6)) {
      case 0: return INT_MAX;
      case 1: return INT_MIN;
      case 2: return std::uniform_int_distribution<int>(INT_MIN, INT_MAX)(random_);
      default: return below(21) - 10;
    }
  }

  // A float that prints and reads back unchanged: the value of its own
  // printed form.
  double floating(bool negative = true) {
    // Case 1 gives short binary fractions, e.g. 999 * 2^-7 = 7.8046875. Case 3 gives values just
    // under the largest double.
    double raw;
    switch (below(6)) {
      case 0: raw = below(20); break;
      case 1: raw = std::ldexp(below(1000), -below(8)); break;
      // Integral values past the int range, and values near the largest double.
      case 2: raw = std::ldexp(1 + below(1000), 31 + below(40)); break;
      case 3: raw = std::numeric_limits<double>::max() / (1 + below(1000)); break;
      default:
        raw =
            std::uniform_real_distribution<double>(0, 1)(random_) * std::pow(10.0, below(30) - 15);
    }
    if (negative && chance(40)) raw = -raw;
    // The value is read back from formatfloat's own text, so the printed plan carries exactly this
    // double and the exact comparisons in ExpectSameNumbers hold.
    return std::strtod(formatfloat(raw).c_str(), nullptr);
  }

  // like points at a value of the list's type to copy, as makeselect does for defaults; null draws
  // a new one. Small integers (-2 to 2) make repeated values likely.
  void addvalue(List* list, int type, const void* like = nullptr) {
    switch (type) {
      case PAR_INTEGER:
        list_insertlast(list, HeapCell(like ? *static_cast<const int*>(like) : below(5) - 2));
        break;
      case PAR_FLOAT:
        list_insertlast(list, HeapCell(like ? *static_cast<const double*>(like) : floating()));
        break;
      case PAR_LOGICAL:
        list_insertlast(list, HeapCell(like ? *static_cast<const int*>(like) : below(2)));
        break;
      case PAR_TEXT:
        list_insertlast(list,
                        copytext(like ? static_cast<const char*>(like) : textof(true).c_str()));
        break;
    }
  }

  // Defaults are copies of listed values: oneof gets at most one, and anyof up to the count,
  // possibly the same value twice.
  void makeselect(Parameter* p) {
    p->selectMode = chance(50) ? SEL_ONEOF : SEL_ANYOF;
    p->selectValues = valuelistnew(p->type);
    p->selectDefaults = valuelistnew(p->type);
    for (int i = 0, n = below(5); i < n; ++i) addvalue(p->selectValues, p->type);
    const int count = list_count(p->selectValues);
    // Without this return, an empty list with a oneof default would walk from a null first node.
    if (count == 0) return;
    const int defaults = p->selectMode == SEL_ONEOF ? below(2) : below(count + 1);
    for (int i = 0; i < defaults; ++i) {
      ListNode* node = list_firstnode(p->selectValues);
      // Walks below(count) steps from the first node; e.g. with count 3 and skip 2 it copies the
      // third value.
      for (int skip = below(count); skip > 0; --skip) node = list_nextnode(p->selectValues, node);
      addvalue(p->selectDefaults, p->type, list_nodedata(node));
    }
  }

  // Range and random bounds of an integer or float parameter (numbers in data).
  template <typename Data, typename Make>
  void makebounds(Parameter* p, Data& data, Make number) {
    // Range points come from integer(), so they may be negative or extreme; random points stay 1
    // to 1000.
    const bool range = p->domain == DOM_RANGE;
    if (chance(70)) {
      p->domainFlags |= HAS_FROM;
      data.fromValue = number();
    }
    if (chance(70)) {
      p->domainFlags |= HAS_TO;
      data.toValue = number();
    }
    // 0 adds nothing, 1 adds points and 2 adds a step, but only for a range, so a random domain
    // with 2 gets neither.
    const int extra = below(3);
    if (extra == 1) {
      p->domainFlags |= HAS_POINTS;
      p->pointCount = range ? integer() : 1 + below(1000);
    }
    if (extra == 2 && range) {
      p->domainFlags |= HAS_STEP;
      data.stepValue = number();
      // A zero step is replaced by 1 before its direction is checked.
      if (data.stepValue == 0) data.stepValue = 1;
      // The parser wants the step to lead from "from" towards "to".
      if ((p->domainFlags & (HAS_FROM | HAS_TO)) == (HAS_FROM | HAS_TO)) {
        // When from equals to, neither flag is set and the step keeps its sign.
        const bool up = data.fromValue < data.toValue;
        const bool down = data.fromValue > data.toValue;
        if ((up && data.stepValue < 0) || (down && data.stepValue > 0))
          data.stepValue = Opposite(data.stepValue);
      }
    }
  }

  // A chain of up to 1000 operators, the deepest tree the parser takes: a
  // left-leaning spine of one binary operator, or nested unary operators.
  ExprNode* chain(const std::vector<Parameter*>& names) {
    // Half the chains have exactly 1000 operators. Each link wraps the node built so far, so a
    // binary chain of n operators has n + 1 leaves.
    const int length = chance(50) ? 1000 : 1 + below(1000);
    const bool binary = chance(50);
    const int op = binary ? BINARY_OPERATORS[below(18)] : UNARY_OPERATORS[below(7)];
    ExprNode* node = tree(names, 0);
    for (int i = 0; i < length; ++i)
      node = binary ? tnodebinary(op, node, tree(names, 0)) : tnodeunary(op, node);
    return node;
  }

  ExprNode* tree(const std::vector<Parameter*>& names, int depth) {
    // Depth 0 always yields a leaf. Deeper, a quarter are leaves, a quarter unary and half binary,
    // each child one level shallower.
    const int kind = depth == 0 ? 0 : below(4);
    if (kind == 0) {
      switch (below(4)) {
        // Also the ints that number tokens past INT_MAX wrap to.
        case 0: return IntConst(chance(20) ? integer() : below(1000));
        case 1: return FloatConst(chance(30) ? below(50) : floating(false));
        // Cases 2 and 3 name a random earlier parameter, or fall back to an integer when none
        // exists.
        default: return names.empty() ? IntConst(below(1000)) : Reference(names[below(names.size())]);
      }
    }
    if (kind == 1) return tnodeunary(UNARY_OPERATORS[below(7)], tree(names, depth - 1));
    return tnodebinary(BINARY_OPERATORS[below(18)], tree(names, depth - 1), tree(names, depth - 1));
  }

  // Names are a prefix plus the index, so no two parameters of one plan share a name. The type
  // draw 1 to 4 matches PAR_INTEGER through PAR_TEXT. Logical and text parameters get only none,
  // constant or select.
  Parameter* parameter(List* parameters, int index) {
    static const char* const PREFIXES[] = {"p", "_v", "Size", "x_y"};
    const std::string name = PREFIXES[below(4)] + std::to_string(index);
    const int type = 1 + below(4);
    const bool numeric = type == PAR_INTEGER || type == PAR_FLOAT;
    static const int NUMERIC_DOMAINS[] = {DOM_NONE,   DOM_CONSTANT, DOM_RANGE,
                                          DOM_SELECT, DOM_RANDOM,   DOM_COMPUTE};
    static const int OTHER_DOMAINS[] = {DOM_NONE, DOM_CONSTANT, DOM_SELECT};
    const int domain = numeric ? NUMERIC_DOMAINS[below(6)] : OTHER_DOMAINS[below(3)];

    Parameter* p = NewParameter(name.c_str(), type, domain);
    if (chance(40)) {
      // A label of only blanks reads back as none.
      std::string label = textof(true);
      if (!ascii_isblanktext(label.c_str())) p->label = copytext(label.c_str());
    }
    p->display = chance(70) ? 1 : 0;
    switch (domain) {
      case DOM_CONSTANT:
        if (type == PAR_INTEGER) p->integer.constValue = integer();
        if (type == PAR_FLOAT) p->floating.constValue = floating();
        if (type == PAR_LOGICAL) p->logical.constValue = below(2);
        if (type == PAR_TEXT) p->text.constValue = text();
        break;
      case DOM_RANGE:
      case DOM_RANDOM:
        if (type == PAR_INTEGER) makebounds(p, p->integer, [&] { return integer(); });
        if (type == PAR_FLOAT) makebounds(p, p->floating, [&] { return floating(); });
        break;
      case DOM_SELECT: makeselect(p); break;
      case DOM_COMPUTE: {
        // The expression may name every parameter defined before it (not
        // itself: a value computed from itself is refused).
        p->display = 0;
        std::vector<Parameter*> names;
        for (ListNode* node = list_firstnode(parameters); node;
             node = list_nextnode(parameters, node))
          names.push_back(static_cast<Parameter*>(list_nodedata(node)));
        // One in ten compute parameters gets a long chain; the rest get a tree of depth 0 to 5.
        p->exprTree = chance(10) ? chain(names) : tree(names, below(6));
        break;
      }
    }
    return p;
  }

  // Names T0, T1 and so on are unique per plan; each table has up to 3 entries with up to 3 texts.
  Table* table(int index) {
    auto* t = static_cast<Table*>(mem_alloc(MEM_TAG, sizeof(Table)));
    char name[16];
    snprintf(name, sizeof name, "T%d", index);
    t->name = copytext(name);
    t->entries = assoclistnew();
    for (int i = 0, n = below(4); i < n; ++i) {
      auto* entry = static_cast<TableEntry*>(mem_alloc(MEM_TAG, sizeof(TableEntry)));
      entry->key = text();
      entry->values = textlistnew();
      for (int j = 0, m = below(4); j < m; ++j) list_insertlast(entry->values, text());
      list_insertlast(t->entries, entry);
    }
    return t;
  }

  // Tasks are job0, job1 and so on, with up to 4 lines drawn without line ends.
  Task* task(int index) {
    auto* t = static_cast<Task*>(mem_alloc(MEM_TAG, sizeof(Task)));
    char name[16];
    snprintf(name, sizeof name, "job%d", index);
    t->name = copytext(name);
    t->lines = textlistnew();
    for (int i = 0, n = below(5); i < n; ++i) {
      // Any line but an empty one or one whose first word is "endtask".
      std::string line = textof(false) + (chance(20) ? " endtask" : "");
      // A blank line has no first non-blank, so it takes the prefix too. An empty draw with "
      // endtask" becomes "copy endtask".
      std::size_t first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos || line.compare(first, 7, "endtask") == 0)
        line = "copy" + line;
      list_insertlast(t->lines, copytext(line.c_str()));
    }
    return t;
  }

  std::mt19937 random_;
};

// Plan texts as a user may write them: parameter statements of every type
// and domain, value statements of every form for the parameters declared so
// far, compute expressions written flat (long chains of one operator, long
// runs of unary operators), integers where floats are due, and numbers past
// the int range or too large for a double. Many are refused; that is their
// point as much as the ones accepted.
class PlanTextMaker {
 public:
  // Writes plan texts rather than models, for the parser to accept or refuse.
  explicit PlanTextMaker(unsigned seed) : random_(seed) {}

  // names_ is cleared, so each call starts with no declarations. The first statement is therefore
  // always a parameter. Names use the statement's index, so value statements leave gaps, e.g. p0,
  // p2.
  std::string text() {
    names_.clear();
    std::string out;
    for (int i = 0, n = 1 + below(8); i < n; ++i) {
      out += chance(60) || names_.empty() ? parameter(i) : valuestatement();
      out += '\n';
    }
    return out;
  }

 private:
  struct Declared {
    std::string name;
    int type;
  };

  // No guard for n <= 0; every caller passes at least 1, since names_ is checked non-empty first.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(int percent) { return below(100) < percent; }
  // N is deduced from the array, so entries can be added to a table without touching a count.
  template <std::size_t N>
  const char* pick(const char* const (&texts)[N]) {
    return texts[below(N)];
  }

  // Covers both int bounds, values just and far past them, hexadecimal and a leading zero.
  std::string integer() {
    static const char* const INTEGERS[] = {"0", "7", "-3", "+2", "2147483647", "-2147483648",
                                            "2147483648", "3000000000", "4294967297", "0x10",
                                            "0xFFFFFFFF", "012"};
    return pick(INTEGERS);
  }
  // Includes plain integers where a float is due, values past the int range, and exponents that
  // overflow a double.
  std::string floating() {
    static const char* const FLOATS[] = {"0.5", "-1.25", "1e5", "2.", "1e-7", "0.1234567",
                                          "3000000000", "-5000000000", "1e300", "1.7976931348623157e308",
                                          "1e999", "-1e400", "12", "0x20"};
    return pick(FLOATS);
  }
  std::string logical() { return chance(50) ? "true" : "false"; }
  std::string quoted() {
    static const char* const TEXTS[] = {"\"x\"", "\"y z\"", "\"\"", "\"a\\\"b\"", "\"zz\""};
    return pick(TEXTS);
  }
  std::string value(int type) {
    switch (type) {
      case PAR_INTEGER: return integer();
      case PAR_FLOAT: return floating();
      case PAR_LOGICAL: return logical();
      default: return quoted();
    }
  }
  // From 0 to most values, each led by a blank.
  std::string values(int type, int most) {
    std::string out;
    for (int i = 0, n = below(most + 1); i < n; ++i) out += " " + value(type);
    return out;
  }

  // An expression over the names declared so far.
  std::string expression() {
    static const char* const OPERATORS[] = {"+", "-", "*", "/", "%", "<<", "||", "&", "=="};
    std::string operand = names_.empty() || chance(50) ? (chance(50) ? integer() : floating())
                                                        : names_[below(names_.size())].name;
    // A signed literal is bracketed so it stays one operand in a chain, e.g. "(-3) * (-3)".
    if (operand[0] == '-' || operand[0] == '+') operand = "(" + operand + ")";
    switch (below(4)) {
      case 0: {  // a flat chain of one operator, up to just past the limit
        const std::string op = pick(OPERATORS);
        std::string out = operand;
        // 999 + below(3) gives 999, 1000 or 1001 operators, so chains just under, at and just over
        // the limit are all tried.
        for (int i = 0, n = chance(50) ? 999 + below(3) : below(50); i < n; ++i) out += " " + op + " " + operand;
        return out;
      }
      case 1: {  // a run of unary operators
        std::string out;
        for (int i = 0, n = chance(50) ? 999 + below(3) : below(50); i < n; ++i) out += chance(50) ? "-" : "!";
        return out + operand;
      }
      case 2: return "sqrt(" + operand + " + 1) * ln(" + operand + ")";
      default: return operand;
    }
  }

  // A range gets a step or points but not both here; value statements may give both.
  std::string domain(int type) {
    const bool numeric = type == PAR_INTEGER || type == PAR_FLOAT;
    switch (below(numeric ? 6 : 3)) {
      case 0: return "";
      case 1: return " default " + value(type);
      case 2: {
        std::string out = std::string(" select ") + (chance(50) ? "oneof" : "anyof") + values(type, 4);
        if (chance(60)) out += " default" + values(type, 2);
        return out;
      }
      case 3: {
        std::string out = " range";
        if (chance(80)) out += " from " + value(type);
        if (chance(80)) out += " to " + value(type);
        if (chance(50)) out += " step " + value(type);
        else if (chance(50)) out += " points " + integer();
        return out;
      }
      case 4: {
        std::string out = " random";
        if (chance(70)) out += " from " + value(type);
        if (chance(70)) out += " to " + value(type);
        if (chance(50)) out += " points " + integer();
        return out;
      }
      default: return " compute " + expression();
    }
  }

  std::string parameter(int index) {
    static const char* const TYPES[] = {"integer", "float", "logical", "text"};
    const int type = 1 + below(4);
    const std::string name = "p" + std::to_string(index);
    // TYPES[type - 1] turns the code 1 to 4 into its keyword. The name is recorded even if the
    // statement will be refused.
    std::string out = "parameter " + name + " " + TYPES[type - 1] + domain(type) + ";";
    names_.push_back({name, type});
    return out;
  }

  // Any form of value statement, fitting the parameter's domain or not.
  std::string valuestatement() {
    const Declared& p = names_[below(names_.size())];
    std::string out = "value " + p.name;
    // Case 4 leaves a bare "value NAME;".
    switch (below(5)) {
      case 0: out += " constant " + value(p.type); break;
      case 1: out += " list" + values(p.type, 3); break;
      case 2:
      case 3:
        out += " from " + value(p.type) + " to " + value(p.type);
        if (chance(60)) out += " points " + integer();
        if (chance(60)) out += " step " + value(p.type);
        break;
      default: break;
    }
    return out + ";";
  }

  std::mt19937 random_;
  std::vector<Declared> names_;
};

// Null equals only null.
bool SameText(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// The elements of a value list, in order, as texts (an empty list and no
// list are the same).
std::string ListText(const List* list) {
  // Null prints as the empty text, so it compares equal to an empty list.
  return list ? Captured([&](FILE* s) { list_print(s, list); }) : "";
}

// Parameters are compared by name, since the two trees point into different plans. Constants are
// compared exactly. The ASSERTs return only from this call, so a mismatch stops the walk of that
// subtree.
void ExpectSameTree(const ExprNode* a, const ExprNode* b) {
  ASSERT_EQ(!a, !b);
  if (!a) return;
  ASSERT_EQ(a->kind, b->kind);
  ASSERT_EQ(a->op, b->op);
  switch (a->kind) {
    case EXPR_CONST:
      if (a->op == VAL_INT) {
        EXPECT_EQ(a->constant.i, b->constant.i);
      }
      if (a->op == VAL_FLOAT) {
        EXPECT_EQ(a->constant.f, b->constant.f);
      }
      break;
    case EXPR_PARAM: EXPECT_STREQ(a->parameter->name, b->parameter->name); break;
    case EXPR_UNARY: ExpectSameTree(a->left, b->left); break;
    case EXPR_BINARY:
      ExpectSameTree(a->left, b->left);
      ExpectSameTree(a->right, b->right);
      break;
  }
}

// Flags and bounds are compared only for range and random, and each bound only when its flag says
// it was given; fields left unset are ignored.
template <typename Data>
void ExpectSameNumbers(const Parameter* a, const Parameter* b, const Data& x, const Data& y) {
  switch (a->domain) {
    case DOM_CONSTANT: EXPECT_EQ(x.constValue, y.constValue); break;
    case DOM_RANGE:
    case DOM_RANDOM:
      EXPECT_EQ(a->domainFlags, b->domainFlags);
      if (a->domainFlags & HAS_FROM) {
        EXPECT_EQ(x.fromValue, y.fromValue);
      }
      if (a->domainFlags & HAS_TO) {
        EXPECT_EQ(x.toValue, y.toValue);
      }
      if (a->domainFlags & HAS_STEP) {
        EXPECT_EQ(x.stepValue, y.stepValue);
      }
      if (a->domainFlags & HAS_POINTS) {
        EXPECT_EQ(a->pointCount, b->pointCount);
      }
      break;
    case DOM_COMPUTE: ExpectSameTree(a->exprTree, b->exprTree); break;
    default: break;
  }
}

// Lists are compared both as printed text and by count. Logical and text parameters compare only a
// constant value.
void ExpectSameParameter(const Parameter* a, const Parameter* b) {
  SCOPED_TRACE(a->name);
  EXPECT_STREQ(a->name, b->name);
  EXPECT_TRUE(SameText(a->label, b->label));
  EXPECT_EQ(a->display, b->display);
  ASSERT_EQ(a->type, b->type);
  ASSERT_EQ(a->domain, b->domain);
  if (a->domain == DOM_SELECT) {
    EXPECT_EQ(a->selectMode, b->selectMode);
    EXPECT_EQ(ListText(a->selectValues), ListText(b->selectValues));
    EXPECT_EQ(ListText(a->selectDefaults), ListText(b->selectDefaults));
    EXPECT_EQ(list_count(a->selectValues), list_count(b->selectValues));
  }
  switch (a->type) {
    case PAR_INTEGER: ExpectSameNumbers(a, b, a->integer, b->integer); break;
    case PAR_FLOAT: ExpectSameNumbers(a, b, a->floating, b->floating); break;
    case PAR_LOGICAL:
      if (a->domain == DOM_CONSTANT) {
        EXPECT_EQ(a->logical.constValue, b->logical.constValue);
      }
      break;
    case PAR_TEXT:
      if (a->domain == DOM_CONSTANT) {
        EXPECT_STREQ(a->text.constValue, b->text.constValue);
      }
      break;
  }
}

template <typename Compare>
void ExpectSameLists(List* a, List* b, Compare compare) {
  // The ASSERT ends the comparison before the walk when the lengths differ, so y never runs past
  // b's last node.
  ASSERT_EQ(list_count(a), list_count(b));
  for (ListNode *x = list_firstnode(a), *y = list_firstnode(b); x;
       x = list_nextnode(a, x), y = list_nextnode(b, y))
    compare(list_nodedata(x), list_nodedata(y));
}

// Compares parameters, then tables by name, keys and value texts, then tasks by name and line by
// line.
void ExpectSamePlan(Plan* a, Plan* b) {
  ExpectSameLists(a->parameters, b->parameters, [](void* x, void* y) {
    ExpectSameParameter(static_cast<Parameter*>(x), static_cast<Parameter*>(y));
  });
  ExpectSameLists(a->tables, b->tables, [](void* x, void* y) {
    auto *t = static_cast<Table*>(x), *u = static_cast<Table*>(y);
    EXPECT_STREQ(t->name, u->name);
    ExpectSameLists(t->entries, u->entries, [](void* e, void* f) {
      auto *g = static_cast<TableEntry*>(e), *h = static_cast<TableEntry*>(f);
      EXPECT_STREQ(g->key, h->key);
      EXPECT_EQ(ListText(g->values), ListText(h->values));
      EXPECT_EQ(list_count(g->values), list_count(h->values));
    });
  });
  ExpectSameLists(a->tasks, b->tasks, [](void* x, void* y) {
    auto *t = static_cast<Task*>(x), *u = static_cast<Task*>(y);
    EXPECT_STREQ(t->name, u->name);
    ExpectSameLists(t->lines, u->lines, [](void* l, void* m) {
      EXPECT_STREQ(static_cast<char*>(l), static_cast<char*>(m));
    });
  });
}

// Each seed's plan must print, parse without error and print to the same text. The parsed plan
// must then match the original field by field. The loop stops at the first failing seed, whose
// seed and text the trace shows.
TEST(RoundTrip, GeneratedPlansReadBackUnchanged) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    PlanMaker maker(seed);
    Plan* original = maker.plan();
    const std::string text = PrintedPlan(original);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", plan:\n" << text);

    Plan* parsed = planalloc();
    ASSERT_EQ(parsestring(text.c_str(), parsed), 0);
    EXPECT_EQ(PrintedPlan(parsed), text);
    ExpectSamePlan(original, parsed);
    planfree(parsed);
    planfree(original);
    if (HasFailure()) break;
  }
}

// Only texts the parser accepts are checked. Their printed form must parse again and print
// identically. Both plans are freed whether or not the text was accepted.
TEST(RoundTrip, AcceptedTextsPrintAndReadBack) {
  int accepted = 0;
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    const std::string text = PlanTextMaker(seed).text();
    Plan* first = planalloc();
    if (parsestring(text.c_str(), first) == 0) {
      ++accepted;
      const std::string printed = PrintedPlan(first);
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", text:\n" << text << "printed:\n" << printed);
      Plan* again = planalloc();
      EXPECT_EQ(parsestring(printed.c_str(), again), 0);
      EXPECT_EQ(PrintedPlan(again), printed);
      planfree(again);
    }
    planfree(first);
    if (HasFailure()) break;
  }
  // The texts are made to be refused often; enough of them must pass.
  EXPECT_GT(accepted, 300);
}

// A range given both points and a step must read back with points kept and the step flag gone, as
// the expected flags show.
TEST(RoundTrip, RangeWithPointsAndStepKeepsPoints) {
  Plan* plan = planalloc();
  Parameter* p = NewParameter("n", PAR_FLOAT, DOM_RANGE);
  p->domainFlags = HAS_FROM | HAS_TO | HAS_POINTS | HAS_STEP;
  p->floating.fromValue = 0;
  p->floating.toValue = 1;
  p->pointCount = 5;
  p->floating.stepValue = 0.25;
  list_insertlast(plan->parameters, p);

  Plan* parsed = planalloc();
  ASSERT_EQ(parsestring(PrintedPlan(plan).c_str(), parsed), 0);
  auto* read = static_cast<Parameter*>(list_first(parsed->parameters));
  EXPECT_EQ(read->domainFlags, HAS_FROM | HAS_TO | HAS_POINTS);
  EXPECT_EQ(read->pointCount, 5);
  planfree(parsed);
  planfree(plan);
}

}  // namespace
