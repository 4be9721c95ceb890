// Fuzz target: parse any text as a compute expression over a few parameters
// of each type, then print it, evaluate it and parse its printed form again,
// which must succeed and print the same.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "plan/expr.h"
#include "plan/model.h"
#include "plan/planparse.h"
#include "plan/scanner.h"

namespace {

Plan* plan;

void MakeParameters() {
  plan = planalloc();
  parsestring(
      "parameter a integer default 3;\n"
      "parameter n integer select oneof 1 2 3;\n"
      "parameter b float default 2.5;\n"
      "parameter l logical default true;\n"
      "parameter t text default \"x\";\n"
      "parameter ln integer default 1;\n",
      plan);
  auto* a = static_cast<Parameter*>(list_find(plan->parameters, "a"));
  a->integer.intValue = -7;
  auto* n = static_cast<Parameter*>(list_find(plan->parameters, "n"));
  static int values[] = {1, 2, 3};
  n->genKind = GEN_LIST;
  n->valueIndex = 2;
  n->integer.valueArray = values;
  auto* b = static_cast<Parameter*>(list_find(plan->parameters, "b"));
  b->floating.floatValue = 0.5;
}

// The tree of the expression text, or none after a syntax error.
ExprNode* Parse(const char* text) {
  ExprNode* tree = nullptr;
  planrecover([&] {
    planopenstring(text);
    gettoken();
    tree = expression(plan->parameters);
    plancloseinput();
  });
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!plan) MakeParameters();
  std::string text(reinterpret_cast<const char*>(data), size);
  ExprNode* tree = Parse(text.c_str());
  if (!tree) return 0;
  DynString* printed = dstrnew();
  tnodeprint(tree, printed);
  tnodeeval(tree);
  ExprNode* again = Parse(dstrtext(printed));
  if (!again) abort();
  DynString* reprinted = dstrnew();
  tnodeprint(again, reprinted);
  if (std::string(dstrtext(reprinted)) != dstrtext(printed)) abort();
  tnodeeval(again);
  tnodefree(again);
  dstrfree(reprinted);
  dstrfree(printed);
  tnodefree(tree);
  return 0;
}
