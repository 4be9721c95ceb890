// For the plan tests: value cells, lists and tasks made the way the
// parser makes them, expression trees built by hand, and the output of a
// print callback or of a whole plan.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/list.h"
#include "common/mem.h"
#include "plan/expr.h"
#include "plan/model.h"

namespace testsupport {

template <typename T>
T* HeapCell(T value) {
  auto* cell = static_cast<T*>(mem_alloc(MEM_TAG, sizeof(T)));
  *cell = value;
  return cell;
}

inline List* IntList(std::initializer_list<int> values) {
  List* list = intlistnew();
  for (int value : values) list_insertlast(list, HeapCell(value));
  return list;
}

inline List* LogicalList(std::initializer_list<int> values) {
  List* list = logicallistnew();
  for (int value : values) list_insertlast(list, HeapCell(value));
  return list;
}

inline List* FloatList(std::initializer_list<double> values) {
  List* list = floatlistnew();
  for (double value : values) list_insertlast(list, HeapCell(value));
  return list;
}

inline List* TextList(std::initializer_list<const char*> values) {
  List* list = textlistnew();
  for (const char* value : values) list_insertlast(list, copytext(value));
  return list;
}

// A new task holding copies of the lines, in order.
inline Task* MakeTask(const std::string& name, const std::vector<std::string>& lines) {
  Task* task = newtask(name);
  for (const std::string& line : lines) appendline(task, line);
  return task;
}

inline Parameter* NewParameter(const char* name, int type, int domain = DOM_NONE) {
  Parameter* parameter = paralloc();
  parameter->name = copytext(name);
  parameter->type = static_cast<ParType>(type);
  parameter->domain = static_cast<DomainKind>(domain);
  return parameter;
}

// Expression trees.
inline ExprNode* IntConst(int value) {
  ExprNode* node = tnodealloc();
  node->kind = EXPR_CONST;
  node->op = VAL_INT;
  node->constant.i = value;
  return node;
}

inline ExprNode* FloatConst(double value) {
  ExprNode* node = tnodealloc();
  node->kind = EXPR_CONST;
  node->op = VAL_FLOAT;
  node->constant.f = value;
  return node;
}

inline ExprNode* Reference(Parameter* parameter) {
  ExprNode* node = tnodealloc();
  node->kind = EXPR_PARAM;
  node->parameter = parameter;
  return node;
}

// The printed text of a tree; result, when given, gets tnodeprint's result.
inline std::string Printed(const ExprNode* tree, int* result = nullptr) {
  DynString* string = dstrnew();
  int code = tnodeprint(tree, string);
  if (result) *result = code;
  std::string text(dstrtext(string), dstrlen(string));
  dstrfree(string);
  return text;
}

// The outcome of an evaluation: "fails", "none", "int N" or "float X".
inline std::string Evaluated(ExprNode* tree) {
  if (tnodeeval(tree) != 0) return "fails";
  switch (tree->resultType) {
    case VAL_NONE:
      return "none";
    case VAL_INT:
      return "int " + std::to_string(tree->resultValue.i);
    case VAL_FLOAT: {
      char text[64];
      snprintf(text, sizeof text, "float %.17g", tree->resultValue.f);
      return text;
    }
  }
  return "type " + std::to_string(tree->resultType);
}

// What write(stream) writes, e.g. one print callback or list_print.
template <typename Write>
std::string Captured(Write write) {
  char* buffer = nullptr;
  std::size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  write(stream);
  fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// The parameters, tables and tasks of a plan, printed with their list
// callbacks as plan-print and the plan save print them.
inline std::string PrintedPlan(Plan* plan) {
  return Captured([&](FILE* stream) {
    list_print(stream, plan->parameters);
    list_print(stream, plan->tables);
    list_print(stream, plan->tasks);
  });
}

}  // namespace testsupport
