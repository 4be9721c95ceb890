#include "generator/values.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "common/list.h"
#include "common/mem.h"
#include "common/numread.h"
#include "generator/numtext.h"
#include "plan/expr.h"

namespace {

// A float range by step holds from + k * step for every k whose value does
// not pass to by more than this fraction of a step, so that rounding in the
// bounds or the step (0.7 / 0.1 = 6.9999...) never drops the last value.
constexpr long double STEP_TOLERANCE = 1e-9L;
// Float step counts beyond this are not counted exactly; no run holds them.
constexpr long long FLOAT_COUNT_LIMIT = 1LL << 53;

const char* NameOf(const Parameter* parameter) {
  return parameter->name ? parameter->name : "";
}

bool IsKnownType(int type) {
  return type == PAR_INTEGER || type == PAR_FLOAT || type == PAR_LOGICAL || type == PAR_TEXT;
}

bool IsNumericType(int type) { return type == PAR_INTEGER || type == PAR_FLOAT; }

void ReportType(const Parameter* parameter) {
  error_report(ERR_NOTICE | ERR_GENERAL, "Unknown parameter type %d for parameter \"%s\".\n",
               parameter->type, NameOf(parameter));
}

void ReportDomain(const Parameter* parameter) {
  error_report(ERR_NOTICE | ERR_GENERAL, "Unknown parameter value %d for parameter \"%s\".\n",
               parameter->domain, NameOf(parameter));
}

void ReportLongText(const Parameter* parameter) {
  error_report(ERR_NOTICE | ERR_JOBGEN,
               "Parameter value for \"%s\" longer than %d characters.\n"
               "Please, shorten the size of the parameter value.\n",
               NameOf(parameter), VALUE_TEXT_MAX);
}

void ReportEvaluation(const Parameter* parameter) {
  error_report(ERR_NOTICE | ERR_GENERAL, "Unable to evaluate the expression for parameter \"%s\".\n",
               NameOf(parameter));
}

// Checks the type a rule needs, reporting a wrong one.
bool CheckKnownType(const Parameter* parameter) {
  if (IsKnownType(parameter->type)) return true;
  ReportType(parameter);
  return false;
}

bool CheckNumericType(const Parameter* parameter) {
  if (IsNumericType(parameter->type)) return true;
  ReportType(parameter);
  return false;
}

bool TextFits(const char* text) { return strlen(text) <= VALUE_TEXT_MAX; }

// --- producing value texts -------------------------------------------------

char* ProduceInt(Parameter* parameter, int value) {
  parameter->integer.intValue = value;
  numtext_int(parameter->valueText, value);
  return parameter->valueText;
}

char* ProduceFloat(Parameter* parameter, double value) {
  parameter->floating.floatValue = value;
  numtext_float(parameter->valueText, value);
  return parameter->valueText;
}

char* ProduceLogical(Parameter* parameter, int value) {
  strcpy(parameter->valueText, logicalname(value));
  return parameter->valueText;
}

char* ProduceText(Parameter* parameter, const char* text) {
  if (!text) return nullptr;
  if (!TextFits(text)) {
    ReportLongText(parameter);
    return nullptr;
  }
  strcpy(parameter->valueText, text);
  return parameter->valueText;
}

// One value cell of a list (an int, a double or a text by type).
char* ProduceCell(Parameter* parameter, const void* cell) {
  if (!cell) return nullptr;
  switch (parameter->type) {
    case PAR_INTEGER:
      return ProduceInt(parameter, *static_cast<const int*>(cell));
    case PAR_FLOAT:
      return ProduceFloat(parameter, *static_cast<const double*>(cell));
    case PAR_LOGICAL:
      return ProduceLogical(parameter, *static_cast<const int*>(cell));
    case PAR_TEXT:
      return ProduceText(parameter, static_cast<const char*>(cell));
  }
  ReportType(parameter);
  return nullptr;
}

char* ProduceConstant(Parameter* parameter) {
  switch (parameter->type) {
    case PAR_INTEGER:
      return ProduceInt(parameter, parameter->integer.constValue);
    case PAR_FLOAT:
      return ProduceFloat(parameter, parameter->floating.constValue);
    case PAR_LOGICAL:
      return ProduceLogical(parameter, parameter->logical.constValue);
    case PAR_TEXT:
      return ProduceText(parameter, parameter->text.constValue);
  }
  ReportType(parameter);
  return nullptr;
}

// --- constants, lists and selections ---------------------------------------

// The list a list or select domain enumerates; none counts as empty.
List* ValuesOf(const Parameter* parameter) {
  return parameter->domain == DOM_LIST ? parameter->valueList : parameter->selectDefaults;
}

// A text list with one value over the limit leaves the whole parameter
// undefined, so that its count and its enumeration agree.
const char* FirstLongText(const Parameter* parameter, List* list) {
  if (parameter->type != PAR_TEXT || !list) return nullptr;
  const char* found = nullptr;
  list_foreach(list, [&](void* text) {
    if (!found && !TextFits(static_cast<const char*>(text))) found = static_cast<const char*>(text);
  });
  return found;
}

long long ConstantCount(const Parameter* parameter) {
  if (!CheckKnownType(parameter)) return 0;
  if (parameter->type == PAR_TEXT) {
    const char* text = parameter->text.constValue;
    return text && TextFits(text) ? 1 : 0;
  }
  return 1;
}

long long ListCount(const Parameter* parameter) {
  if (!CheckKnownType(parameter)) return 0;
  List* list = ValuesOf(parameter);
  if (!list || FirstLongText(parameter, list)) return 0;
  return list_count(list);
}

char* ListFirst(Parameter* parameter) {
  if (!CheckKnownType(parameter)) return nullptr;
  List* list = ValuesOf(parameter);
  if (!list) return nullptr;
  if (FirstLongText(parameter, list)) {
    ReportLongText(parameter);
    return nullptr;
  }
  return ProduceCell(parameter, list_first(list));
}

char* ListNext(Parameter* parameter) {
  List* list = ValuesOf(parameter);
  if (!list) return nullptr;
  return ProduceCell(parameter, list_next(list));
}

// --- ranges ----------------------------------------------------------------

bool HasFlags(const Parameter* parameter, int flags) {
  return (parameter->domainFlags & flags) == flags;
}

bool ByPoints(const Parameter* parameter) { return parameter->domainFlags & HAS_POINTS; }

// Number of values of a range: 0 when it is incomplete, has a step of 0 or
// pointing away from to, or a number of points below 1. Points win when both
// points and a step are set.
long long IntRangeCount(const Parameter* parameter) {
  if (!HasFlags(parameter, HAS_FROM | HAS_TO)) return 0;
  if (!(parameter->domainFlags & (HAS_POINTS | HAS_STEP))) return 0;
  if (ByPoints(parameter)) return parameter->pointCount > 0 ? parameter->pointCount : 0;
  long long from = parameter->integer.fromValue;
  long long to = parameter->integer.toValue;
  long long step = parameter->integer.stepValue;
  if (step == 0 || (from < to && step < 0) || (from > to && step > 0)) return 0;
  return (to - from) / step + 1;
}

// Value k (0 <= k < count) of a complete integer range, in 64-bit arithmetic
// so that no bound or step can overflow; the results stay between the bounds.
int IntRangeValue(const Parameter* parameter, long long k) {
  long long from = parameter->integer.fromValue;
  long long to = parameter->integer.toValue;
  if (k == 0) return static_cast<int>(from);
  if (ByPoints(parameter)) return static_cast<int>(from + ((to - from) * k) / (parameter->pointCount - 1));
  return static_cast<int>(from + k * parameter->integer.stepValue);
}

long long FloatRangeCount(const Parameter* parameter) {
  if (!HasFlags(parameter, HAS_FROM | HAS_TO)) return 0;
  if (!(parameter->domainFlags & (HAS_POINTS | HAS_STEP))) return 0;
  double from = parameter->floating.fromValue;
  double to = parameter->floating.toValue;
  if (!std::isfinite(from) || !std::isfinite(to)) return 0;
  if (ByPoints(parameter)) return parameter->pointCount > 0 ? parameter->pointCount : 0;
  double step = parameter->floating.stepValue;
  if (!std::isfinite(step) || step == 0 || (from < to && step < 0) || (from > to && step > 0)) return 0;
  long double quotient = (static_cast<long double>(to) - from) / step;
  if (!(quotient < FLOAT_COUNT_LIMIT)) return FLOAT_COUNT_LIMIT;
  long double whole = floorl(quotient);
  if (quotient - whole > 1 - STEP_TOLERANCE) whole += 1;
  return static_cast<long long>(whole) + 1;
}

double FloatRangeValue(const Parameter* parameter, long long k) {
  long double from = parameter->floating.fromValue;
  long double to = parameter->floating.toValue;
  if (k == 0) return static_cast<double>(from);
  if (ByPoints(parameter)) {
    return static_cast<double>(((to - from) * k) / (parameter->pointCount - 1) + from);
  }
  return static_cast<double>(from + k * static_cast<long double>(parameter->floating.stepValue));
}

long long RangeCount(const Parameter* parameter) {
  return parameter->type == PAR_INTEGER ? IntRangeCount(parameter) : FloatRangeCount(parameter);
}

// Produces value k of the range, or NULL once k reaches the count.
char* RangeValue(Parameter* parameter, long long k) {
  if (k >= RangeCount(parameter)) return nullptr;
  if (parameter->type == PAR_INTEGER) {
    int value = IntRangeValue(parameter, k);
    parameter->integer.enumValue = value;
    return ProduceInt(parameter, value);
  }
  double value = FloatRangeValue(parameter, k);
  parameter->floating.enumValue = value;
  return ProduceFloat(parameter, value);
}

char* RangeFirst(Parameter* parameter) {
  parameter->enumIndex = 0;
  return RangeValue(parameter, 0);
}

// A range of more values than enumIndex can count ends at its limit; no run
// holds that many values anyway.
char* RangeNext(Parameter* parameter) {
  if (parameter->enumIndex == INT_MAX) return nullptr;
  return RangeValue(parameter, ++parameter->enumIndex);
}

// --- random domains --------------------------------------------------------

bool RandomDefined(const Parameter* parameter) {
  if (!HasFlags(parameter, HAS_FROM | HAS_TO)) return false;
  if (parameter->type == PAR_INTEGER) return parameter->integer.fromValue <= parameter->integer.toValue;
  double from = parameter->floating.fromValue;
  double to = parameter->floating.toValue;
  return std::isfinite(from) && std::isfinite(to) && from <= to;
}

// A number of points below 1 counts as no points: a fresh value for every
// job, the way the plan printer writes such a domain and the panel sets it.
bool HasRandomPoints(const Parameter* parameter) {
  return (parameter->domainFlags & HAS_POINTS) && parameter->pointCount > 0;
}

long long RandomCount(const Parameter* parameter) {
  if (!RandomDefined(parameter)) return 0;
  return HasRandomPoints(parameter) ? parameter->pointCount : -1;
}

char* RandomDraw(Parameter* parameter) {
  if (!RandomDefined(parameter)) return nullptr;
  if (parameter->type == PAR_INTEGER) {
    return ProduceInt(parameter, RandomInt(parameter->integer.fromValue, parameter->integer.toValue));
  }
  return ProduceFloat(parameter, RandomFloat(parameter->floating.fromValue, parameter->floating.toValue));
}

char* RandomFirst(Parameter* parameter) {
  parameter->enumIndex = 0;
  return RandomDraw(parameter);
}

char* RandomNext(Parameter* parameter) {
  if (parameter->enumIndex < INT_MAX) ++parameter->enumIndex;
  if (HasRandomPoints(parameter) && parameter->enumIndex >= parameter->pointCount) return nullptr;
  return RandomDraw(parameter);
}

// --- compute domains -------------------------------------------------------

char* Compute(Parameter* parameter) {
  ExprNode* tree = parameter->exprTree;
  if (!tree || tnodeeval(tree) != 0 || tree->resultType == VAL_NONE) {
    ReportEvaluation(parameter);
    return nullptr;
  }
  bool isInt = tree->resultType == VAL_INT;
  if (parameter->type == PAR_FLOAT) {
    return ProduceFloat(parameter, isInt ? tree->resultValue.i : tree->resultValue.f);
  }
  if (isInt) return ProduceInt(parameter, tree->resultValue.i);
  // A double for an integer parameter is truncated toward zero; one that no
  // int can hold (or not a number) has no integer value.
  double value = std::trunc(tree->resultValue.f);
  if (!(value >= INT_MIN && value <= INT_MAX)) {
    ReportEvaluation(parameter);
    return nullptr;
  }
  return ProduceInt(parameter, static_cast<int>(value));
}

// --- job counts ------------------------------------------------------------

long long MultiplyCounts(long long total, long long count) {
  long long product;
  if (total == JOBS_UNCOUNTABLE || __builtin_mul_overflow(total, count, &product)) return JOBS_UNCOUNTABLE;
  return product;
}

}  // namespace

long long GetValueCount64(Parameter* parameter) {
  switch (parameter->domain) {
    case DOM_NONE:
      return 0;
    case DOM_CONSTANT:
      return ConstantCount(parameter);
    case DOM_LIST:
    case DOM_SELECT:
      return ListCount(parameter);
    case DOM_RANGE:
      return CheckNumericType(parameter) ? RangeCount(parameter) : 0;
    case DOM_RANDOM:
      return CheckNumericType(parameter) ? RandomCount(parameter) : 0;
    case DOM_COMPUTE:
      return CheckNumericType(parameter) ? -1 : 0;
  }
  return 0;
}

int GetValueCount(Parameter* parameter) {
  long long count = GetValueCount64(parameter);
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

char* FirstValue(Parameter* parameter) {
  switch (parameter->domain) {
    case DOM_NONE:
      return nullptr;
    case DOM_CONSTANT:
      return CheckKnownType(parameter) ? ProduceConstant(parameter) : nullptr;
    case DOM_LIST:
    case DOM_SELECT:
      return ListFirst(parameter);
    case DOM_RANGE:
      return CheckNumericType(parameter) ? RangeFirst(parameter) : nullptr;
    case DOM_RANDOM:
      return CheckNumericType(parameter) ? RandomFirst(parameter) : nullptr;
    case DOM_COMPUTE:
      return CheckNumericType(parameter) ? Compute(parameter) : nullptr;
  }
  ReportDomain(parameter);
  return nullptr;
}

char* NextValue(Parameter* parameter) {
  switch (parameter->domain) {
    case DOM_NONE:
    case DOM_CONSTANT:
      return nullptr;
    case DOM_LIST:
    case DOM_SELECT:
      return CheckKnownType(parameter) ? ListNext(parameter) : nullptr;
    case DOM_RANGE:
      return CheckNumericType(parameter) ? RangeNext(parameter) : nullptr;
    case DOM_RANDOM:
      return CheckNumericType(parameter) ? RandomNext(parameter) : nullptr;
    case DOM_COMPUTE:
      return CheckNumericType(parameter) ? Compute(parameter) : nullptr;
  }
  ReportDomain(parameter);
  return nullptr;
}

char* SkipValues(Parameter* parameter, long long count) {
  // A range computes each value from its position, so it moves there at
  // once instead of producing every value between.
  if (parameter->domain == DOM_RANGE && IsNumericType(parameter->type)) {
    long long target = parameter->enumIndex + count;
    if (target > INT_MAX) return nullptr;
    parameter->enumIndex = static_cast<int>(target);
    return RangeValue(parameter, target);
  }
  char* text = nullptr;
  for (long long i = 0; i < count; ++i) {
    if (!(text = NextValue(parameter))) return nullptr;
  }
  return text;
}

namespace {

// Walks the parameters that make the job count (all but compute ones: an
// expression that cannot be evaluated shows when the run is written) and
// multiplies the counts of the multi-valued ones.
template <typename Visit>
long long CountedProduct(List* parameters, Visit visit) {
  long long total = 1;
  list_foreach(parameters, [&](void* element) {
    auto* parameter = static_cast<Parameter*>(element);
    if (parameter->domain == DOM_COMPUTE) return;
    long long count = GetValueCount64(parameter);
    if (count >= 2) total = MultiplyCounts(total, count);
    visit(parameter);
  });
  return total;
}

}  // namespace

long long JobTotal(List* parameters) {
  return CountedProduct(parameters, [](Parameter*) {});
}

void CountJobs(Plan* plan) {
  int undefined = 0;
  long long total = CountedProduct(plan->parameters, [&](Parameter* parameter) {
    if (!FirstValue(parameter)) ++undefined;
  });
  plan->undefinedCount = undefined;
  plan->jobCount = total <= INT_MAX ? static_cast<int>(total) : -1;
}

std::vector<const Parameter*> UndefinedParameters(Plan* plan) {
  std::vector<const Parameter*> undefined;
  CountedProduct(plan->parameters, [&](Parameter* parameter) {
    if (!FirstValue(parameter)) undefined.push_back(parameter);
  });
  return undefined;
}

namespace {

// Fills element i of the array being built from the value text t.
void StoreElement(Parameter* parameter, void* array, int i, const char* t) {
  switch (parameter->type) {
    case PAR_INTEGER: {
      int value = parameter->integer.intValue;
      numread_wholeint(t, &value);
      static_cast<int*>(array)[i] = value;
      break;
    }
    case PAR_FLOAT: {
      // The element is the value its "%g" text shows, not the unrounded one.
      double value = parameter->floating.floatValue;
      numread_wholefloat(t, &value);
      static_cast<double*>(array)[i] = value;
      break;
    }
    case PAR_LOGICAL:
      static_cast<int*>(array)[i] = strcmp(t, "true") == 0;
      break;
    case PAR_TEXT:
      static_cast<char**>(array)[i] = copytext(t);
      break;
  }
}

std::size_t ElementSize(int type) {
  switch (type) {
    case PAR_INTEGER:
    case PAR_LOGICAL:
      return sizeof(int);
    case PAR_FLOAT:
      return sizeof(double);
    default:
      return sizeof(char*);
  }
}

void AttachArray(Parameter* parameter, void* array) {
  switch (parameter->type) {
    case PAR_INTEGER:
      parameter->integer.valueArray = static_cast<int*>(array);
      break;
    case PAR_FLOAT:
      parameter->floating.valueArray = static_cast<double*>(array);
      break;
    case PAR_LOGICAL:
      parameter->logical.valueArray = static_cast<int*>(array);
      break;
    case PAR_TEXT:
      parameter->text.valueArray = static_cast<char**>(array);
      break;
  }
}

}  // namespace

int value_generate(Parameter* parameter) {
  long long count = GetValueCount64(parameter);
  if (count == 0) return -1;
  if (count < 0) return 0;
  if (!IsKnownType(parameter->type)) {
    ReportType(parameter);
    return -1;
  }
  if (count > INT_MAX) {
    error_report(ERR_NOTICE | ERR_JOBGEN, "Parameter \"%s\" has %lld values, more than a run can hold.\n",
                 NameOf(parameter), count);
    return -1;
  }
  parfreearrays(parameter);
  int n = static_cast<int>(count);
  void* array = mem_alloc(MEM_TAG, ElementSize(parameter->type) * n);
  if (parameter->type == PAR_TEXT) memset(array, 0, sizeof(char*) * n);
  const char* t = FirstValue(parameter);
  for (int i = 0; i < n; ++i) {
    if (!t) {
      // The enumeration ended early after its own report; keep nothing.
      AttachArray(parameter, array);
      parameter->valueCount = i;
      parfreearrays(parameter);
      return -1;
    }
    StoreElement(parameter, array, i, t);
    t = i + 1 < n ? NextValue(parameter) : nullptr;
  }
  AttachArray(parameter, array);
  parameter->valueCount = n;
  return 0;
}

int RandomInt(int from, int to) {
  // rand() gives 0 .. 2^31 - 1; divided by 2^31 it is exactly a double in [0, 1).
  double u = rand() / 32768.0 / 32768.0 / 2.0;
  long long width = static_cast<long long>(to) - from + 1;
  return static_cast<int>(from + static_cast<long long>(width * static_cast<long double>(u)));
}

double RandomFloat(double from, double to) {
  double u = rand() / 32768.0 / 32768.0 / 2.0;
  return static_cast<double>((static_cast<long double>(to) - from) * u + from);
}
