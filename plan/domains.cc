// Parameter domains (the part of a parameter statement after its type) and
// value statements, for the four parameter types.

#include "plan/domains.h"

#include <memory>
#include <string>

#include "common/mem.h"
#include "plan/expr.h"
#include "plan/parsehelp.h"
#include "plan/scanner.h"

namespace {

// What the domain grammar needs to know of a parameter type: how its values
// are read, held in list cells, matched and stored as the constant.

// Values held by copy: a list cell holds one int or double, found by value.
template <typename V>
struct CopiedValue {
  using Value = V;
  static void* cell(Value value) {
    auto* cell = static_cast<Value*>(mem_alloc(MEM_TAG, sizeof(Value)));
    *cell = value;
    return cell;
  }
  static const void* key(const Value& value) { return &value; }
  static void release(Value) {}
};

struct IntegerType : CopiedValue<int> {
  static constexpr bool numeric = true;
  static constexpr int type = PAR_INTEGER;
  static constexpr const char* invalidDefault = "The value is invalid for this parameter";
  static constexpr const char* stepZero = "'step' value must be different than 0";
  static constexpr const char* stepPositive = "'step' value must be greater than 0";
  static constexpr const char* stepNegative = "'step' value must be less than 0";
  static Value read() { return getint(); }
  static bool startsvalue() { return isintstart(tokenclass); }
  static IntegerData& data(Parameter* parameter) { return parameter->integer; }
  static void setconstant(Parameter* parameter, Value value) { parameter->integer.constValue = value; }
};

struct FloatType : CopiedValue<double> {
  static constexpr bool numeric = true;
  static constexpr int type = PAR_FLOAT;
  static constexpr const char* invalidDefault = "Previous value is invalid for this parameter";
  static constexpr const char* stepZero = "'by' value must be different than 0";
  static constexpr const char* stepPositive = "'by' value must be greater than 0";
  static constexpr const char* stepNegative = "'by' value must be less than 0";
  static Value read() { return getfloat(); }
  static bool startsvalue() { return isfloatstart(tokenclass); }
  static FloatData& data(Parameter* parameter) { return parameter->floating; }
  static void setconstant(Parameter* parameter, Value value) { parameter->floating.constValue = value; }
};

struct LogicalType : CopiedValue<int> {
  static constexpr bool numeric = false;
  static constexpr int type = PAR_LOGICAL;
  static constexpr const char* invalidDefault = "The value is invalid for this parameter";
  static Value read() { return getlogical(); }
  static bool startsvalue() { return islogical(tokenclass, tokentext); }
  static void setconstant(Parameter* parameter, Value value) { parameter->logical.constValue = value; }
};

struct TextType {
  using Value = char*;  // a heap text; a list cell is the text itself
  static constexpr bool numeric = false;
  static constexpr int type = PAR_TEXT;
  static constexpr const char* invalidDefault = "The value is invalid for this parameter";
  static Value read() { return getstring(); }
  static bool startsvalue() { return istext(tokenclass); }
  static void* cell(Value value) { return value; }
  static const void* key(const Value& value) { return value; }
  static void release(Value value) { mem_free(MEM_TAG, value); }
  static void setconstant(Parameter* parameter, Value value) {
    if (parameter->text.constValue) mem_free(MEM_TAG, parameter->text.constValue);
    parameter->text.constValue = value;
  }
};

struct ListDestroy {
  void operator()(List* list) const { list_destroy(list); }
};
using OwnedList = std::unique_ptr<List, ListDestroy>;

// Requires the keyword word as the current token, else the syntax error
// message; reads the token after it.
void expectkeyword(const char* word, const char* message) {
  if (!iskeyword(word)) planerror(message);
  gettoken();
}

// Replaces a list of the parameter by a new one and destroys the old one.
void replacelist(List*& field, OwnedList list) {
  if (field) list_destroy(field);
  field = list.release();
}

// Reads one chosen value of a select, which must be among its values; the
// check follows the value, so the caret stands at the token after it. The
// value's list cell.
template <typename T>
void* chosenvalue(List* values) {
  typename T::Value value = T::read();
  if (!list_find(values, T::key(value))) {
    T::release(value);
    planerror(T::invalidDefault);
  }
  return T::cell(value);
}

// Every value that follows, in a new list; the list is freed when a value
// fails to read. With among, each value must be one of among's.
template <typename T>
OwnedList readvalues(List* among = nullptr) {
  OwnedList values(valuelistnew(T::type));
  while (T::startsvalue()) list_insertlast(values.get(), among ? chosenvalue<T>(among) : T::cell(T::read()));
  return values;
}

// Releases what a previous domain left in the generated value arrays and,
// for text, the constant.
void clearvalues(Parameter* parameter) {
  parfreearrays(parameter);
  if (parameter->text.constValue) mem_free(MEM_TAG, parameter->text.constValue);
  parameter->text.constValue = nullptr;
}

// The checks of a range's step, for the parts that flags says were given.
template <typename T, typename Value>
void checkstep(int flags, Value from, Value to, Value step) {
  if (!(flags & HAS_STEP)) return;
  if (step == 0) planerror(T::stepZero);
  if ((flags & HAS_FROM) && (flags & HAS_TO)) {
    if (from < to && step < 0) planerror(T::stepPositive);
    if (from > to && step > 0) planerror(T::stepNegative);
  }
}

// select anyof|oneof V... [default V...]; entered after "select".
template <typename T>
void selectdomain(Parameter* parameter) {
  SelectMode mode;
  if (iskeyword("anyof")) {
    mode = SEL_ANYOF;
  } else if (iskeyword("oneof")) {
    mode = SEL_ONEOF;
  } else {
    planerror("anyof/oneof expected");
  }
  gettoken();
  // Both lists are linked in before any value is read, so that the record
  // stays whole whatever value fails.
  replacelist(parameter->selectValues, OwnedList(valuelistnew(T::type)));
  replacelist(parameter->selectDefaults, OwnedList(valuelistnew(T::type)));
  parameter->selectMode = mode;
  parameter->domain = DOM_SELECT;
  List* values = parameter->selectValues;
  List* defaults = parameter->selectDefaults;
  while (T::startsvalue()) list_insertlast(values, T::cell(T::read()));
  if (!iskeyword("default")) return;
  gettoken();
  while (T::startsvalue()) {
    list_insertlast(defaults, chosenvalue<T>(values));
    if (mode == SEL_ONEOF && list_count(defaults) > 1) planerror("More than one value is specified for select oneof");
  }
}

// Reads "keyword V" when the current token is keyword: the value goes to
// field and bit is set in domainFlags.
template <typename Value, typename Read>
void optionalpart(Parameter* parameter, const char* keyword, int bit, Value& field, Read read) {
  if (!iskeyword(keyword)) return;
  gettoken();
  field = read();
  parameter->domainFlags |= bit;
}

// range [from V] [to V] [step V] [points N]; entered after "range".
template <typename T>
void rangedomain(Parameter* parameter) {
  auto& data = T::data(parameter);
  parameter->domain = DOM_RANGE;
  parameter->domainFlags = 0;
  optionalpart(parameter, "from", HAS_FROM, data.fromValue, T::read);
  optionalpart(parameter, "to", HAS_TO, data.toValue, T::read);
  optionalpart(parameter, "step", HAS_STEP, data.stepValue, T::read);
  optionalpart(parameter, "points", HAS_POINTS, parameter->pointCount, getint);

  int flags = parameter->domainFlags;
  if ((flags & HAS_POINTS) && (flags & HAS_STEP)) planerror("'points' and 'step' cannot be specified for the same range");
  checkstep<T>(flags, data.fromValue, data.toValue, data.stepValue);
}

// random [from V] [to V] [points N]; entered after "random".
template <typename T>
void randomdomain(Parameter* parameter) {
  auto& data = T::data(parameter);
  parameter->domain = DOM_RANDOM;
  parameter->domainFlags = 0;
  parameter->pointCount = 0;
  optionalpart(parameter, "from", HAS_FROM, data.fromValue, T::read);
  optionalpart(parameter, "to", HAS_TO, data.toValue, T::read);
  optionalpart(parameter, "points", HAS_POINTS, parameter->pointCount, getint);
}

// The domain part of a parameter statement of type T. A keyword that the
// type does not take ends it without a domain.
template <typename T>
void domainpart(List* parameters, Parameter* parameter) {
  clearvalues(parameter);
  if (iskeyword("default")) {
    gettoken();
    T::setconstant(parameter, T::read());
    parameter->domain = DOM_CONSTANT;
  } else if (iskeyword("select")) {
    gettoken();
    selectdomain<T>(parameter);
  } else if constexpr (T::numeric) {
    if (iskeyword("range")) {
      gettoken();
      rangedomain<T>(parameter);
    } else if (iskeyword("random")) {
      gettoken();
      randomdomain<T>(parameter);
    } else if (iskeyword("compute")) {
      gettoken();
      // A computed parameter never gets a panel, whatever its display keyword.
      parameter->display = 0;
      parameter->exprTree = expression(parameters);
      parameter->domain = DOM_COMPUTE;
      // Its value would be whatever an earlier job left in it.
      if (tnodedependson(parameter->exprTree, parameter)) {
        std::string message = "Parameter \"" + std::string(parameter->name) + "\" is computed from itself.";
        planerror(message.c_str());
      }
    }
  }
}

// from V to V [points N] [step V] of a range value statement; with
// withStep false, from V to V [points N] of a random one. The parameter
// changes only once the whole part has been read and its step passed the
// checks of a range. Points and step may both be given here (the printer
// then writes the points).
template <typename T>
void boundvalues(Parameter* parameter, bool withStep) {
  expectkeyword("from", "Keyword 'from' expected");
  typename T::Value from = T::read();
  expectkeyword("to", "Keyword 'to' expected");
  typename T::Value to = T::read();
  if (withStep && !iskeyword("points") && !iskeyword("step")) planerror("Keywords 'points' or 'step' expected");
  int flags = HAS_FROM | HAS_TO;
  int points = 0;
  typename T::Value step{};
  if (iskeyword("points")) {
    gettoken();
    points = getint();
    flags |= HAS_POINTS;
  }
  if (withStep && iskeyword("step")) {
    gettoken();
    step = T::read();
    flags |= HAS_STEP;
  }
  checkstep<T>(flags, from, to, step);
  auto& data = T::data(parameter);
  data.fromValue = from;
  data.toValue = to;
  if (flags & HAS_STEP) data.stepValue = step;
  // A random domain without points has none; a range keeps its old count
  // behind the cleared bit.
  if ((flags & HAS_POINTS) || !withStep) parameter->pointCount = points;
  parameter->domainFlags = flags;
}

// The values of a value statement in the form the parameter's domain calls
// for; entered after the parameter's name.
template <typename T>
void valuepart(Parameter* parameter) {
  switch (parameter->domain) {
    case DOM_NONE:
    case DOM_CONSTANT:
      expectkeyword("constant", "Keyword 'constant' expected");
      T::setconstant(parameter, T::read());
      parameter->domain = DOM_CONSTANT;
      return;
    case DOM_LIST:
      expectkeyword("list", "Keyword 'list' expected");
      replacelist(parameter->valueList, readvalues<T>());
      return;
    case DOM_SELECT:
      // The chosen values must be among the select's, as in its statement.
      if (parameter->selectMode == SEL_ONEOF) {
        expectkeyword("constant", "Keyword 'constant' expected");
        OwnedList chosen(valuelistnew(T::type));
        list_insertlast(chosen.get(), chosenvalue<T>(parameter->selectValues));
        replacelist(parameter->selectDefaults, std::move(chosen));
      } else if (parameter->selectMode == SEL_ANYOF) {
        expectkeyword("list", "Keyword 'list' expected");
        replacelist(parameter->selectDefaults, readvalues<T>(parameter->selectValues));
      }
      return;
    default:
      break;
  }
  if constexpr (T::numeric) {
    if (parameter->domain == DOM_RANGE) boundvalues<T>(parameter, true);
    if (parameter->domain == DOM_RANDOM) boundvalues<T>(parameter, false);
  }
}

}  // namespace

void parint(List* parameters, Parameter* parameter) { domainpart<IntegerType>(parameters, parameter); }
void parfloat(List* parameters, Parameter* parameter) { domainpart<FloatType>(parameters, parameter); }
void parlogical(List* parameters, Parameter* parameter) { domainpart<LogicalType>(parameters, parameter); }
void partext(List* parameters, Parameter* parameter) { domainpart<TextType>(parameters, parameter); }

void valint(Parameter* parameter) { valuepart<IntegerType>(parameter); }
void valfloat(Parameter* parameter) { valuepart<FloatType>(parameter); }
void vallogical(Parameter* parameter) { valuepart<LogicalType>(parameter); }
void valtext(Parameter* parameter) { valuepart<TextType>(parameter); }

void valstatement(List* parameters) {
  if (tokenclass != TOK_NAME) planerror("Name expected");
  auto* parameter = static_cast<Parameter*>(list_find(parameters, tokentext));
  if (!parameter) planerror("Undefined parameter");
  gettoken();
  switch (parameter->type) {
    case PAR_INTEGER: valint(parameter); break;
    case PAR_FLOAT: valfloat(parameter); break;
    case PAR_LOGICAL: vallogical(parameter); break;
    case PAR_TEXT: valtext(parameter); break;
    default: planerror("Undefined parameter type");
  }
  endstatement();
}
