// Parameter records: constructor, destructor and typed attribute access; the
// plan record.
#include "plan/model.h"

#include <cstring>

#include "common/mem.h"
#include "plan/expr.h"

// Every byte is zeroed, so all pointers start null and all counts, flags, kinds and domains start
// at zero; display is then the only field set to 1.
Parameter* paralloc() {
  auto* parameter = static_cast<Parameter*>(mem_alloc(MEM_TAG, sizeof(Parameter)));
  std::memset(parameter, 0, sizeof *parameter);
  parameter->display = 1;
  return parameter;
}

namespace {

// The pointer is taken by reference and cleared after the free, so the record keeps no dangling
// text and a second release of the same field does nothing.
void releasetext(char*& text) {
  if (text) mem_free(MEM_TAG, text);
  text = nullptr;
}

// Same pattern for lists: list_destroy is skipped for a null list, and the field is cleared so the
// record cannot reach the destroyed list.
void releaselist(List*& list) {
  if (list) list_destroy(list);
  list = nullptr;
}

// Frees only the array block, not anything its elements point to; callers that own element texts
// release those first.
template <typename T>
void releasearray(T*& array) {
  if (array) mem_free(MEM_TAG, array);
  array = nullptr;
}

}  // namespace

// Arrays of all four types are released whatever the parameter's type. The text array's elements
// are freed first, with valueCount taken as its length, because freeing the array first would lose
// those pointers; valueCount must match that array's length.
void parfreearrays(Parameter* parameter) {
  releasearray(parameter->integer.valueArray);
  releasearray(parameter->floating.valueArray);
  releasearray(parameter->logical.valueArray);
  if (char** texts = parameter->text.valueArray) {
    for (int i = 0; i < parameter->valueCount; ++i) releasetext(texts[i]);
  }
  releasearray(parameter->text.valueArray);
}

// Releases every part the record holds, whatever its domain says: code that
// changes a domain frees the parts it replaces and clears their pointers, so
// every pointer still set is owned here.
void parfree(Parameter* parameter) {
  // A null record is accepted and nothing happens.
  if (!parameter) return;
  releasetext(parameter->name);
  releasetext(parameter->label);
  releasetext(parameter->firstWidget);
  releasetext(parameter->lastWidget);

  releasetext(parameter->text.constValue);
  releaselist(parameter->valueList);
  releaselist(parameter->selectValues);
  releaselist(parameter->selectDefaults);
  tnodefree(parameter->exprTree);
  parameter->exprTree = nullptr;

  // The same routine that drops the generated arrays alone is used here, so the texts of a text
  // array are released too.
  parfreearrays(parameter);
  // listValues points at texts of valueList: only the array is ours.
  releasearray(parameter->listValues);
  // The record itself goes last, after every field has been read.
  mem_free(MEM_TAG, parameter);
}

namespace {

// Every refusing path returns before transfer runs, so a call that gives UNAVAILABLE leaves both
// the record and *value unchanged.
constexpr int DONE = 0;
constexpr int UNAVAILABLE = 1;

// Copies between the record's field and the caller's storage.
template <typename T>
int transfer(T& field, int set, void* value) {
  // *value must have the field's own type: a double field needs a double*, and a list field needs
  // a List** whose pointer is copied as it is, with no copy of the list.
  if (set)
    field = *static_cast<T*>(value);
  else
    *static_cast<T*>(value) = field;
  return DONE;
}

// A bound, step or point count of a range or random domain: readable only
// when its presence bit is set; writing sets the bit.
template <typename T>
int transferpart(Parameter* parameter, int bit, T& field, int set, void* value) {
  // A read of an absent part is refused, but a write always succeeds and sets the bit. Example:
  // domainFlags 0, reading ATTR_FROM gives 1; writing 9 to ATTR_STEP stores 9 and leaves flags at
  // HAS_STEP.
  if (!set && !(parameter->domainFlags & bit)) return UNAVAILABLE;
  transfer(field, set, value);
  if (set) parameter->domainFlags |= bit;
  return DONE;
}

// The attributes every type has: the select mode, values and defaults, and
// the value list.
int transfershared(Parameter* parameter, int set, int attribute, void* value) {
  // A list domain offers only DEFAULT, which is its valueList; a select domain offers FLAGS as
  // selectMode, VALUES and DEFAULT; every other domain gets UNAVAILABLE.
  switch (parameter->domain) {
    case DOM_LIST:
      if (attribute == ATTR_DEFAULT) return transfer(parameter->valueList, set, value);
      break;
    case DOM_SELECT:
      if (attribute == ATTR_FLAGS) return transfer(parameter->selectMode, set, value);
      if (attribute == ATTR_VALUES) return transfer(parameter->selectValues, set, value);
      if (attribute == ATTR_DEFAULT) return transfer(parameter->selectDefaults, set, value);
      break;
    default:
      break;
  }
  return UNAVAILABLE;
}

// Integer and float parameters: numbers of type T in data.
template <typename T, typename Data>
int transfernumeric(Parameter* parameter, Data& data, int set, int attribute, void* value) {
  // ARRAY is tested before the domain, so it can be read and written in every domain, compute and
  // none included.
  if (attribute == ATTR_ARRAY) return transfer(data.valueArray, set, value);
  switch (parameter->domain) {
    case DOM_CONSTANT:
      if (attribute == ATTR_DEFAULT) return transfer<T>(data.constValue, set, value);
      return UNAVAILABLE;
    case DOM_RANGE:
    case DOM_RANDOM:
      switch (attribute) {
        case ATTR_FLAGS:
          // FLAGS reads or replaces the whole domainFlags word, so writing 0 hides parts that are
          // already stored without clearing their values.
          return transfer(parameter->domainFlags, set, value);
        case ATTR_FROM:
          return transferpart<T>(parameter, HAS_FROM, data.fromValue, set, value);
        case ATTR_TO:
          return transferpart<T>(parameter, HAS_TO, data.toValue, set, value);
        case ATTR_POINTS:
          // The point count is read and written with the type of pointCount for both numeric
          // types, not with T, so a float parameter still takes int-sized storage here.
          return transferpart(parameter, HAS_POINTS, parameter->pointCount, set, value);
        case ATTR_STEP:
          if (parameter->domain != DOM_RANGE) return UNAVAILABLE;
          return transferpart<T>(parameter, HAS_STEP, data.stepValue, set, value);
      }
      return UNAVAILABLE;
    case DOM_COMPUTE:
      // Every attribute reads the tree; none can be written.
      if (set || attribute < ATTR_FLAGS || attribute > ATTR_TREE) return UNAVAILABLE;
      // Whatever the attribute, *value is treated as storage for the tree pointer.
      return transfer(parameter->exprTree, set, value);
    default:
      break;
  }
  // The list, select and none domains reach the shared attributes; none finds nothing there and
  // gets UNAVAILABLE.
  return transfershared(parameter, set, attribute, value);
}

}  // namespace

int parattrint(Parameter* parameter, int set, int attribute, void* value) {
  return transfernumeric<int>(parameter, parameter->integer, set, attribute, value);
}

int parattrfloat(Parameter* parameter, int set, int attribute, void* value) {
  return transfernumeric<double>(parameter, parameter->floating, set, attribute, value);
}

int parattrlogical(Parameter* parameter, int set, int attribute, void* value) {
  // Logical and text parameters have no range, random or compute parts: only the array, the
  // constant default and the shared attributes.
  if (attribute == ATTR_ARRAY) return transfer(parameter->logical.valueArray, set, value);
  if (parameter->domain == DOM_CONSTANT && attribute == ATTR_DEFAULT)
    return transfer(parameter->logical.constValue, set, value);
  return transfershared(parameter, set, attribute, value);
}

int parattrtext(Parameter* parameter, int set, int attribute, void* value) {
  if (attribute == ATTR_ARRAY) return transfer(parameter->text.valueArray, set, value);
  if (parameter->domain == DOM_CONSTANT && attribute == ATTR_DEFAULT)
    return transfer(parameter->text.constValue, set, value);
  return transfershared(parameter, set, attribute, value);
}

int parattr(Parameter* parameter, int set, int attribute, void* value) {
  // A null record or a null value is refused before the type is looked at.
  if (!parameter || !value) return UNAVAILABLE;
  switch (parameter->type) {
    case PAR_INTEGER:
      return parattrint(parameter, set, attribute, value);
    case PAR_FLOAT:
      return parattrfloat(parameter, set, attribute, value);
    case PAR_LOGICAL:
      return parattrlogical(parameter, set, attribute, value);
    case PAR_TEXT:
      return parattrtext(parameter, set, attribute, value);
  }
  // Any type outside the four, 0 included, is refused.
  return UNAVAILABLE;
}

// The name and each line appended later are copied, so the task owns its texts and the caller's
// views may go away.
Task* newtask(std::string_view name) {
  auto* task = static_cast<Task*>(mem_alloc(MEM_TAG, sizeof(Task)));
  task->name = copytext(name);
  task->lines = textlistnew();
  return task;
}

void appendline(Task* task, std::string_view line) { list_insertlast(task->lines, copytext(line)); }

Plan* planalloc() {
  auto* plan = static_cast<Plan*>(mem_alloc(MEM_TAG, sizeof(Plan)));
  // Zeroing first gives every field not set below, such as keepRootFiles and keepNodeFiles, the
  // value zero.
  std::memset(plan, 0, sizeof *plan);
  plan->parameters = parlistnew();
  plan->tables = tablelistnew();
  plan->tasks = tasklistnew();
  plan->nodeFileName = dstrnew();
  return plan;
}

void planfree(Plan* plan) {
  if (!plan) return;
  // Each list is destroyed only if it is present.
  if (plan->parameters) list_destroy(plan->parameters);
  if (plan->tables) list_destroy(plan->tables);
  if (plan->tasks) list_destroy(plan->tasks);
  if (plan->nodeFileName) dstrfree(plan->nodeFileName);
  mem_free(MEM_TAG, plan);
}
