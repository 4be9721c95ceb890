#include "preparator/paramdialog.h"

#include <cstring>
#include <vector>

#include "common/ascii.h"
#include "common/error.h"
#include "common/mem.h"
#include "common/numread.h"
#include "plan/expr.h"
#include "plan/printer.h"
#include "plan/scanner.h"
#include "plan/textform.h"
#include "preparator/fieldtext.h"

namespace {

const char NOT_SAVED[] = "Parameter values were not saved.\nProbably the parameter description is incomplete\n";

// The typed parts of the save functions: how a field's number is read and
// stored, and the notices that name a refused one. A number is the whole
// field: "1,5", "2abc" or "1.2.3" is no number, not 1, 2 or 1.2.
struct IntegerFields {
  using Value = int;
  static constexpr int type = PAR_INTEGER;
  static int read(const char* text, Value* value) { return numread_wholeint(text, value); }
  static IntegerData& data(Parameter* parameter) { return parameter->integer; }
  static void notnumber(const char* text) { error_report(ERR_NOTICE, "String \"%s\" is not an integer\n", text); }
  static void notdefault(Value value) { error_report(ERR_NOTICE, "%d is not a valid default value\n", value); }
};

struct FloatFields {
  using Value = double;
  static constexpr int type = PAR_FLOAT;
  static int read(const char* text, Value* value) { return numread_wholefloat(text, value); }
  static FloatData& data(Parameter* parameter) { return parameter->floating; }
  static void notnumber(const char* text) {
    error_report(ERR_NOTICE, "String \"%s\" is not a floating point number\n", text);
  }
  static void notdefault(Value value) {
    error_report(ERR_NOTICE, "%s is not a valid default value\n", FieldFloatText(value).c_str());
  }
};

// The text of a number field without the blanks around it; a field of
// blanks only is empty.
std::string numberfield(const std::string& text) {
  std::size_t first = 0, end = text.size();
  while (first < end && ascii_iswhite(text[first])) ++first;
  while (end > first && ascii_iswhite(text[end - 1])) --end;
  return text.substr(first, end - first);
}

// A number field: 1 with its number in *value, 0 when the field is empty,
// or -1 after refuse's notice naming the text when it is not one number
// that fits.
template <typename Value, typename Read, typename Refuse>
int numberof(const std::string& field, Value* value, Read read, Refuse refuse) {
  std::string text = numberfield(field);
  if (text.empty()) return 0;
  if (read(text.c_str(), value) == NUMREAD_OK) return 1;
  refuse(text.c_str());
  return -1;
}

// An optional part of a range or random domain: stored with its bit when the
// field holds a number, left out when it is empty.
template <typename Value, typename Read, typename Refuse>
int optionalfield(Parameter* parameter, const std::string& text, int bit, Value* field, Read read,
                  Refuse refuse) {
  Value value;
  int result = numberof(text, &value, read, refuse);
  if (result < 0) return -1;
  if (result > 0) {
    *field = value;
    parameter->domainFlags |= bit;
  }
  return 0;
}

int readpoints(const char* text, int* value) { return numread_wholeint(text, value); }
void refusepoints(const char* text) { IntegerFields::notnumber(text); }

// The select lists of any type: the values, then the defaults among them.
// cell makes a list cell of one word, or null after its notice.
template <typename Cell, typename Refuse>
int saveselect(Parameter* parameter, const ParamFields& fields, int code, Cell cell, Refuse notdefault) {
  if (fields.value.empty()) {
    error_report(ERR_NOTICE, "The value string is empty.\n");
    return -1;
  }
  std::vector<std::string> words;
  if (FieldWords("Values", fields.value.c_str(), false, &words) < 0) return -1;
  parameter->selectMode = code == PDOM_SELECTANY ? SEL_ANYOF : SEL_ONEOF;
  parameter->domain = DOM_SELECT;
  parameter->selectValues = valuelistnew(parameter->type);
  parameter->selectDefaults = valuelistnew(parameter->type);
  for (const std::string& word : words) {
    void* value = cell(word);
    if (!value) return -1;
    list_insertlast(parameter->selectValues, value);
  }
  if (list_isempty(parameter->selectValues)) {
    error_report(ERR_NOTICE, "No values were found.\n");
    return -1;
  }
  if (fields.defaults.empty()) return 0;
  if (FieldWords("Default", fields.defaults.c_str(), false, &words) < 0) return -1;
  for (const std::string& word : words) {
    void* value = cell(word);
    if (!value) return -1;
    if (!list_find(parameter->selectValues, value)) {
      notdefault(value, word);
      valuefree(value);
      return -1;
    }
    list_insertlast(parameter->selectDefaults, value);
  }
  if (parameter->selectMode == SEL_ONEOF && list_count(parameter->selectDefaults) > 1) {
    error_report(ERR_NOTICE, "More than one value is specified for select oneof\n");
    return -1;
  }
  return 0;
}

// A compute expression over the plan's parameters: the expression that
// starts the text, under a recovery point of its own; text after it is not
// read.
int savecompute(Parameter* parameter, List* parameters, const std::string& text) {
  ExprNode* tree = nullptr;
  bool parsed = planrecover([&] {
    if (planopenstring(text.c_str()) < 0) return;
    gettoken();
    tree = expression(parameters);
    plancloseinput();
  });
  if (!parsed || !tree) {
    error_report(ERR_NOTICE, "Incorrect expression: %s\n", text.c_str());
    return -1;
  }
  parameter->domain = DOM_COMPUTE;
  parameter->exprTree = tree;
  // As in a plan's statement, a computed parameter never gets a panel.
  parameter->display = 0;
  return 0;
}

template <typename T>
int savenumeric(Parameter* parameter, List* parameters, const ParamFields& fields) {
  using Value = typename T::Value;
  int code = parameter->domain;
  parameter->domain = DOM_NONE;
  if (!DomainOffered(T::type, code)) return 0;
  auto& data = T::data(parameter);
  switch (code) {
    case PDOM_SINGLE: {
      Value value;
      int result = numberof(fields.single, &value, T::read, T::notnumber);
      if (result <= 0) return result;
      parameter->domain = DOM_CONSTANT;
      data.constValue = value;
      return 0;
    }
    case PDOM_RANGE:
    case PDOM_RANDOM: {
      bool range = code == PDOM_RANGE;
      parameter->domain = range ? DOM_RANGE : DOM_RANDOM;
      parameter->domainFlags = 0;
      if (optionalfield(parameter, fields.from, HAS_FROM, &data.fromValue, T::read, T::notnumber) < 0 ||
          optionalfield(parameter, fields.to, HAS_TO, &data.toValue, T::read, T::notnumber) < 0) {
        return -1;
      }
      if (range && optionalfield(parameter, fields.step, HAS_STEP, &data.stepValue, T::read, T::notnumber) < 0) {
        return -1;
      }
      // A range shows its Step field, or its Points field when Find brought
      // points; should both hold text, the step wins, since a range cannot
      // hold both.
      if (range && (parameter->domainFlags & HAS_STEP)) return 0;
      return optionalfield(parameter, fields.points, HAS_POINTS, &parameter->pointCount, readpoints, refusepoints);
    }
    case PDOM_SELECTANY:
    case PDOM_SELECTONE:
      return saveselect(
          parameter, fields, code,
          [](const std::string& word) -> void* {
            Value value;
            if (T::read(word.c_str(), &value) != NUMREAD_OK) {
              T::notnumber(word.c_str());
              return nullptr;
            }
            auto* cell = static_cast<Value*>(mem_alloc(MEM_TAG, sizeof(Value)));
            *cell = value;
            return cell;
          },
          [](const void* cell, const std::string&) { T::notdefault(*static_cast<const Value*>(cell)); });
    case PDOM_COMPUTE:
      return savecompute(parameter, parameters, fields.compute);
  }
  return 0;
}

// The dialog's domain code of a parameter's domain.
int domaincode(const Parameter* parameter) {
  if (parameter->domain == DOM_SELECT) return parameter->selectMode == SEL_ANYOF ? PDOM_SELECTANY : PDOM_SELECTONE;
  return parameter->domain;
}

std::string numbertext(int value) { return std::to_string(value); }
std::string numbertext(double value) { return formatfloat(value); }

// The values of a select list as Find shows them: each after a blank, text
// values in double quotes.
std::string selecttext(int type, List* values) {
  std::string text;
  for (ListNode* node = list_firstnode(values); node; node = list_nextnode(values, node)) {
    const void* cell = list_nodedata(node);
    text += ' ';
    switch (type) {
      case PAR_INTEGER:
        text += numbertext(*static_cast<const int*>(cell));
        break;
      case PAR_FLOAT:
        text += numbertext(*static_cast<const double*>(cell));
        break;
      case PAR_LOGICAL:
        text += logicalname(*static_cast<const int*>(cell));
        break;
      case PAR_TEXT: {
        // A value that holds a double quote cannot stand in quotes.
        const auto* word = static_cast<const char*>(cell);
        text += std::strchr(word, '"') ? std::string(word) : "\"" + std::string(word) + "\"";
        break;
      }
    }
  }
  return text;
}

// The first text value of the list that the select fields cannot show as
// one word, or null: a double quote can only stand inside a word without
// white space that it does not start, since a field's words have no escape.
const char* unshownvalue(List* values) {
  for (ListNode* node = list_firstnode(values); node; node = list_nextnode(values, node)) {
    const auto* word = static_cast<const char*>(list_nodedata(node));
    if (!std::strchr(word, '"')) continue;
    bool white = false;
    for (const char* c = word; *c; ++c) white = white || ascii_iswhite(*c);
    if (white || word[0] == '"') return word;
  }
  return nullptr;
}

// The domain fields of an integer or float parameter whose numbers are in data.
template <typename Data>
void findnumeric(const Parameter* parameter, const Data& data, ParamFields* fields) {
  int flags = parameter->domainFlags;
  switch (parameter->domain) {
    case DOM_CONSTANT:
      fields->single = numbertext(data.constValue);
      break;
    case DOM_RANGE:
    case DOM_RANDOM:
      if (flags & HAS_FROM) fields->from = numbertext(data.fromValue);
      if (flags & HAS_TO) fields->to = numbertext(data.toValue);
      if (flags & HAS_POINTS) fields->points = numbertext(parameter->pointCount);
      if ((flags & HAS_STEP) && parameter->domain == DOM_RANGE) fields->step = numbertext(data.stepValue);
      break;
    case DOM_COMPUTE: {
      DynString* text = dstrnew();
      tnodeprint(parameter->exprTree, text);
      fields->compute = dstrtext(text);
      dstrfree(text);
      break;
    }
    default:
      break;
  }
}

// The name field: 0 with the parameter of that name (null when the plan
// has none and absent is allowed), -1 after the notice.
int namedparameter(Plan* model, const std::string& name, bool absent, Parameter** found) {
  if (name.empty()) {
    error_report(ERR_NOTICE, "No name is being specified for the parameter\n");
    return -1;
  }
  *found = static_cast<Parameter*>(list_find(model->parameters, name.c_str()));
  if (!*found && !absent) {
    error_report(ERR_NOTICE, "Parameter \"%s\" is not found\n", name.c_str());
    return -1;
  }
  return 0;
}

struct ParameterRelease {
  void operator()(Parameter* parameter) const { parfree(parameter); }
};

// The record of the dialog's fields: 0, or -1 after the notices.
int makeparameter(Plan* model, const ParamFields& fields, Parameter* parameter) {
  const struct {
    const char* field;
    const std::string& text;
  } lines[] = {{"Label", fields.label},   {"Single value", fields.single}, {"From", fields.from},
               {"To", fields.to},         {"Step", fields.step},           {"Points", fields.points},
               {"Values", fields.value},  {"Default", fields.defaults},    {"Expression", fields.compute}};
  for (const auto& line : lines) {
    if (FieldOneLine(line.field, line.text.c_str()) < 0) return -1;
  }
  if (!ascii_isblanktext(fields.label.c_str())) parameter->label = copytext(fields.label.c_str());
  int type;
  if (numread_int(fields.type.c_str(), &type) != NUMREAD_OK) {
    error_report(ERR_NOTICE, "No type is being specified for the parameter\n");
    return -1;
  }
  parameter->type = static_cast<ParType>(type);
  int domain = 0;
  if (numread_int(fields.domain.c_str(), &domain) != NUMREAD_OK) domain = 0;
  // The dialog's domain code (PDOM_*), which the save function turns into the
  // model's domain.
  parameter->domain = static_cast<DomainKind>(domain);
  int saved = -1;
  if (type == PAR_INTEGER) saved = SaveInteger(parameter, model->parameters, fields);
  if (type == PAR_FLOAT) saved = SaveFloat(parameter, model->parameters, fields);
  if (type == PAR_TEXT) saved = SaveText(parameter, model->parameters, fields);
  if (saved < 0) error_report(ERR_NOTICE, NOT_SAVED);
  return saved;
}

// The plan text of the model with one parameter changed: replacement stands
// where old stood (old left out when replacement is null), or at the end of
// the parameters when old is null.
std::string printedchange(Plan* model, const Parameter* old, const Parameter* replacement) {
  DynString* printed = dstrnew();
  List* parameters = model->parameters;
  for (ListNode* node = list_firstnode(parameters); node; node = list_nextnode(parameters, node)) {
    const auto* current = static_cast<const Parameter*>(list_nodedata(node));
    if (current != old) parprint(current, printed);
    else if (replacement) parprint(replacement, printed);
  }
  if (!old && replacement) parprint(replacement, printed);
  PrintTasks(model->tasks, printed);
  PrintSettings(model, printed);
  return TakeText(printed);
}

}  // namespace

void ParamFields::ClearDomainFields() {
  for (std::string* field : {&single, &from, &to, &step, &points, &value, &defaults, &compute}) field->clear();
}

bool DomainOffered(int type, int domain) {
  switch (domain) {
    case PDOM_SINGLE:
    case PDOM_SELECTANY:
    case PDOM_SELECTONE:
      return true;
    case PDOM_RANGE:
    case PDOM_RANDOM:
    case PDOM_COMPUTE:
      return type == PAR_INTEGER || type == PAR_FLOAT;
  }
  return false;
}

int FindParameter(Plan* model, ParamFields* fields) {
  Parameter* parameter;
  if (namedparameter(model, fields->name, false, &parameter) < 0) return -1;
  // Shown split or joined otherwise, such a value would be stored changed by
  // an Apply of what Find showed. The defaults are among the values.
  if (parameter->type == PAR_TEXT && parameter->domain == DOM_SELECT) {
    if (const char* value = unshownvalue(parameter->selectValues)) {
      error_report(ERR_NOTICE,
                   "The value %s of parameter \"%s\" cannot be shown as one word in the Values field.\nFind "
                   "operation not attempted.\n",
                   quotedtext(value).c_str(), parameter->name);
      return -1;
    }
  }
  fields->ClearDomainFields();
  fields->label = parameter->label ? parameter->label : "";
  fields->type = std::to_string(parameter->type);
  fields->domain = std::to_string(domaincode(parameter));
  switch (parameter->type) {
    case PAR_INTEGER:
      findnumeric(parameter, parameter->integer, fields);
      break;
    case PAR_FLOAT:
      findnumeric(parameter, parameter->floating, fields);
      break;
    case PAR_LOGICAL:
      if (parameter->domain == DOM_CONSTANT) fields->single = logicalname(parameter->logical.constValue);
      break;
    case PAR_TEXT:
      if (parameter->domain == DOM_CONSTANT && parameter->text.constValue) fields->single = parameter->text.constValue;
      break;
  }
  if (parameter->domain == DOM_SELECT) {
    fields->value = selecttext(parameter->type, parameter->selectValues);
    fields->defaults = selecttext(parameter->type, parameter->selectDefaults);
  }
  return 0;
}

int SaveInteger(Parameter* parameter, List* parameters, const ParamFields& fields) {
  return savenumeric<IntegerFields>(parameter, parameters, fields);
}

int SaveFloat(Parameter* parameter, List* parameters, const ParamFields& fields) {
  return savenumeric<FloatFields>(parameter, parameters, fields);
}

int SaveText(Parameter* parameter, List*, const ParamFields& fields) {
  int code = parameter->domain;
  parameter->domain = DOM_NONE;
  if (code == PDOM_SINGLE) {
    if (fields.single.empty()) return 0;
    parameter->domain = DOM_CONSTANT;
    parameter->text.constValue = copytext(fields.single.c_str());
    return 0;
  }
  if (code != PDOM_SELECTANY && code != PDOM_SELECTONE) return 0;
  return saveselect(
      parameter, fields, code, [](const std::string& word) -> void* { return copytext(word.c_str()); },
      [](const void*, const std::string& word) {
        error_report(ERR_NOTICE, "%s is not a valid default value\n", word.c_str());
      });
}

int ApplyParameter(Plan* model, const ParamFields& fields, PlanPtr* changed, std::string* text) {
  Parameter* replaced;
  if (namedparameter(model, fields.name, true, &replaced) < 0 || FieldName(fields.name.c_str()) < 0) return -1;
  std::unique_ptr<Parameter, ParameterRelease> parameter(paralloc());
  parameter->name = copytext(fields.name.c_str());
  // The dialog does not show whether the Generator displays the parameter:
  // a replaced parameter keeps its setting.
  if (replaced) parameter->display = replaced->display;
  if (makeparameter(model, fields, parameter.get()) < 0) return -1;
  return ParseChange(printedchange(model, replaced, parameter.get()), NOT_SAVED, changed, text);
}

int DeleteParameter(Plan* model, const ParamFields& fields, PlanPtr* changed, std::string* text) {
  Parameter* deleted;
  if (namedparameter(model, fields.name, false, &deleted) < 0) return -1;
  List* parameters = model->parameters;
  for (ListNode* node = list_firstnode(parameters); node; node = list_nextnode(parameters, node)) {
    auto* user = static_cast<Parameter*>(list_nodedata(node));
    if (user != deleted && user->domain == DOM_COMPUTE && tnodenames(user->exprTree, deleted)) {
      error_report(ERR_NOTICE,
                   "Parameter \"%s\" is used in the expression of parameter \"%s\".\nDelete operation not "
                   "attempted.\n",
                   deleted->name, user->name);
      return -1;
    }
  }
  return ParseChange(printedchange(model, deleted, nullptr), "Delete operation not attempted.\n", changed, text);
}
