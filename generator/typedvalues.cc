#include "generator/typedvalues.h"

#include <cstring>

#include "common/ascii.h"
#include "common/error.h"
#include "common/mem.h"
#include "common/numread.h"

namespace {

const char* NameOf(const Parameter* parameter) { return parameter->name ? parameter->name : ""; }

void ReportUnknownDomain(const Parameter* parameter) {
  error_report(ERR_NOTICE | ERR_GENERAL, "Unknown domain %d of parameter \"%s\".\n", parameter->domain,
               NameOf(parameter));
}

// --- reading typed texts ---------------------------------------------------
// Each reader gives true with the value, or warns and gives false; numbers
// that do not fit (int overflow, inf, nan) are refused like any bad text.

bool ReadInteger(const char* text, int* value) {
  if (IsIntegerText(text) && numread_wholeint(text, value) == NUMREAD_OK) return true;
  error_report(ERR_WARNING | ERR_INPUT,
               "String \"%s\" is not an integer.\nThe string is being ignored. Please, type a new value.\n",
               text);
  return false;
}

// A float is the whole text: "1,5" or "2.5x" is no number, not 1 or 2.5.
bool ReadFloat(const char* text, double* value) {
  if (numread_wholefloat(text, value) == NUMREAD_OK) return true;
  error_report(ERR_WARNING | ERR_INPUT, "String \"%s\" is not a floating point number.\n", text);
  return false;
}

// An index or a number of points: the whole text an integer.
bool ReadIndex(const char* text, int* value) {
  if (numread_wholeint(text, value) == NUMREAD_OK) return true;
  error_report(ERR_WARNING | ERR_INPUT, "String \"%s\" is not an integer.\n", text);
  return false;
}

bool ReadLogical(const char* text, int* value) {
  if (strcmp(text, "true") == 0 || strcmp(text, "false") == 0) {
    *value = strcmp(text, "true") == 0;
    return true;
  }
  error_report(ERR_WARNING | ERR_INPUT,
               "String \"%s\" is not a logical value.\nThe string is being ignored. Please, type a new value.\n",
               text);
  return false;
}

// --- value cells -----------------------------------------------------------

// A new value cell of the parameter's type: an int or a double of its own,
// or the text itself.
void* NewCell(const Parameter* parameter, const void* value) {
  if (parameter->type == PAR_TEXT) return copytext(static_cast<const char*>(value));
  std::size_t size = parameter->type == PAR_FLOAT ? sizeof(double) : sizeof(int);
  void* cell = mem_alloc(MEM_TAG, size);
  memcpy(cell, value, size);
  return cell;
}

// Replaces the list held in field by a new one of the parameter's type that
// holds a copy of value, or nothing when value is null.
void ReplaceList(const Parameter* parameter, List*& field, const void* value) {
  List* list = valuelistnew(parameter->type);
  if (value) list_insertlast(list, NewCell(parameter, value));
  if (field) list_destroy(field);
  field = list;
}

// --- storing ---------------------------------------------------------------

// A single value: an undefined parameter becomes a constant, a constant
// takes the value, a list becomes the list of this value alone. Any other
// domain cannot take a single value.
bool StoreSingle(Parameter* parameter, const void* value) {
  switch (parameter->domain) {
    case DOM_NONE:
    case DOM_CONSTANT:
      parameter->domain = DOM_CONSTANT;
      switch (parameter->type) {
        case PAR_INTEGER:
          parameter->integer.constValue = *static_cast<const int*>(value);
          break;
        case PAR_FLOAT:
          parameter->floating.constValue = *static_cast<const double*>(value);
          break;
        case PAR_LOGICAL:
          parameter->logical.constValue = *static_cast<const int*>(value);
          break;
        case PAR_TEXT:
          if (parameter->text.constValue) mem_free(MEM_TAG, parameter->text.constValue);
          parameter->text.constValue = copytext(static_cast<const char*>(value));
          break;
      }
      return true;
    case DOM_LIST:
      ReplaceList(parameter, parameter->valueList, value);
      return true;
    default:
      break;
  }
  ReportUnknownDomain(parameter);
  return false;
}

// The selection rule: "anyof" selects, in list order, every listed value
// whose check button is on; "oneof" selects the listed value at index.
bool ApplySelection(Parameter* parameter, int index, const CheckState& checks) {
  if (parameter->selectMode == SEL_ANYOF) {
    List* chosen = valuelistnew(parameter->type);
    int position = 0;
    for (ListNode* node = list_firstnode(parameter->selectValues); node;
         node = list_nextnode(parameter->selectValues, node), ++position) {
      if (checks && checks(parameter, position)) list_insertlast(chosen, NewCell(parameter, list_nodedata(node)));
    }
    if (parameter->selectDefaults) list_destroy(parameter->selectDefaults);
    parameter->selectDefaults = chosen;
    return true;
  }
  // A radio button only sends indices in range; a script can send any, and
  // one that names no listed value changes nothing.
  int count = parameter->selectValues ? list_count(parameter->selectValues) : 0;
  if (index < 0 || index >= count) {
    error_report(ERR_WARNING | ERR_INPUT, "Index %d names no listed value of parameter \"%s\".\n", index,
                 NameOf(parameter));
    return false;
  }
  ListNode* node = list_firstnode(parameter->selectValues);
  for (int i = 0; i < index; ++i) node = list_nextnode(parameter->selectValues, node);
  ReplaceList(parameter, parameter->selectDefaults, list_nodedata(node));
  return true;
}

// A bound, step or number of points of a range or random domain, by the
// attribute word. Numbers of type T go to the typed data's fields.
template <typename T, typename Data>
bool StoreBound(Parameter* parameter, Data& data, const char* attribute, T value) {
  if (strcmp(attribute, "from") == 0) {
    parameter->domainFlags |= HAS_FROM;
    data.fromValue = value;
  } else if (strcmp(attribute, "to") == 0) {
    parameter->domainFlags |= HAS_TO;
    data.toValue = value;
  } else if (strcmp(attribute, "step") == 0 && parameter->domain == DOM_RANGE) {
    parameter->domainFlags |= HAS_STEP;
    data.stepValue = value;
  } else {
    return false;
  }
  return true;
}

// The number of points: a range gains HAS_POINTS; a random domain has points
// only when there is at least one, else a fresh value for every job.
bool StorePoints(Parameter* parameter, int points) {
  parameter->pointCount = points;
  if (parameter->domain == DOM_RANGE || points > 0) parameter->domainFlags |= HAS_POINTS;
  else parameter->domainFlags &= ~HAS_POINTS;
  return true;
}

bool IsBoundDomain(const Parameter* parameter) {
  return parameter->domain == DOM_RANGE || parameter->domain == DOM_RANDOM;
}

}  // namespace

int IsIntegerText(const char* text) {
  if (*text == '+' || *text == '-') ++text;
  for (; *text; ++text) {
    if (!ascii_isdigit(static_cast<unsigned char>(*text))) return 0;
  }
  return 1;
}

bool SetIntPar(Parameter* parameter, const char* attribute, const char* text, const CheckState& checks) {
  int value;
  if (!ReadInteger(text, &value)) return false;
  if (IsBoundDomain(parameter)) {
    if (strcmp(attribute, "points") == 0) return StorePoints(parameter, value);
    return StoreBound(parameter, parameter->integer, attribute, value);
  }
  if (parameter->domain == DOM_SELECT) return ApplySelection(parameter, value, checks);
  return StoreSingle(parameter, &value);
}

bool SetFloatPar(Parameter* parameter, const char* attribute, const char* text, const CheckState& checks) {
  int index;
  double value;
  if (IsBoundDomain(parameter)) {
    if (strcmp(attribute, "points") == 0) return ReadIndex(text, &index) && StorePoints(parameter, index);
    bool bound = strcmp(attribute, "from") == 0 || strcmp(attribute, "to") == 0 ||
                 (strcmp(attribute, "step") == 0 && parameter->domain == DOM_RANGE);
    return bound && ReadFloat(text, &value) && StoreBound(parameter, parameter->floating, attribute, value);
  }
  if (parameter->domain == DOM_SELECT) {
    // The text is read as an index also for "anyof", which does not use it.
    return ReadIndex(text, &index) && ApplySelection(parameter, index, checks);
  }
  if (parameter->domain == DOM_NONE || parameter->domain == DOM_CONSTANT || parameter->domain == DOM_LIST) {
    return ReadFloat(text, &value) && StoreSingle(parameter, &value);
  }
  ReportUnknownDomain(parameter);
  return false;
}

namespace {

// Logical and text selections: "anyof" reads no text, "oneof" an index.
bool SetSelection(Parameter* parameter, const char* text, const CheckState& checks) {
  int index = 0;
  if (parameter->selectMode != SEL_ANYOF && !ReadIndex(text, &index)) return false;
  return ApplySelection(parameter, index, checks);
}

}  // namespace

bool SetLogicalPar(Parameter* parameter, const char* /*attribute*/, const char* text,
                   const CheckState& checks) {
  int value;
  if (parameter->domain == DOM_SELECT) return SetSelection(parameter, text, checks);
  if (parameter->domain == DOM_NONE || parameter->domain == DOM_CONSTANT || parameter->domain == DOM_LIST) {
    return ReadLogical(text, &value) && StoreSingle(parameter, &value);
  }
  ReportUnknownDomain(parameter);
  return false;
}

bool SetTextPar(Parameter* parameter, const char* /*attribute*/, const char* text, const CheckState& checks) {
  if (parameter->domain == DOM_SELECT) return SetSelection(parameter, text, checks);
  return StoreSingle(parameter, text);
}

bool SetParameterValue(Parameter* parameter, const char* attribute, const char* text,
                       const CheckState& checks) {
  switch (parameter->type) {
    case PAR_INTEGER:
      return SetIntPar(parameter, attribute, text, checks);
    case PAR_FLOAT:
      return SetFloatPar(parameter, attribute, text, checks);
    case PAR_LOGICAL:
      return SetLogicalPar(parameter, attribute, text, checks);
    case PAR_TEXT:
      return SetTextPar(parameter, attribute, text, checks);
  }
  error_report(ERR_WARNING | ERR_GENERAL, "Unknown type %d for parameter \"%s\" in SetParameterValue\n",
               parameter->type, NameOf(parameter));
  return false;
}

void SplitParameterKey(const char* key, std::string* name, std::string* attribute) {
  const char* open = strchr(key, '(');
  if (!open) {
    *name = key;
    attribute->clear();
    return;
  }
  name->assign(key, open - key);
  const char* close = strchr(open + 1, ')');
  attribute->assign(open + 1, close ? close - open - 1 : strlen(open + 1));
}

Parameter* SetParameterByKey(Plan* plan, const char* key, const char* value, const CheckState& checks,
                             bool* stored) {
  if (stored) *stored = false;
  if (!value || !*value) return nullptr;
  std::string name;
  std::string attribute;
  SplitParameterKey(key, &name, &attribute);
  auto* parameter = plan ? static_cast<Parameter*>(list_find(plan->parameters, name.c_str())) : nullptr;
  if (!parameter) {
    error_report(ERR_NOTICE | ERR_GENERAL, "Unable to find parameter \"%s\" in SetParameter\n", name.c_str());
    return nullptr;
  }
  bool done = SetParameterValue(parameter, attribute.c_str(), value, checks);
  if (stored) *stored = done;
  return parameter;
}
