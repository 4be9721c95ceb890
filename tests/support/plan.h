// For the plan tests: plans parsed from text, a parameter's domain
// described, and the notice of a syntax error.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/error.h"
#include "plan/expr.h"
#include "plan/model.h"
#include "plan/planparse.h"
#include "tests/support/records.h"
#include "tests/support/testsupport.h"

namespace testsupport {

// A plan that lives as long as the object: empty, or parsed from text, in
// which case a syntax error fails the test.
class TestPlan {
 public:
  TestPlan() : plan_(planalloc()) {}
  explicit TestPlan(const std::string& text) : TestPlan() {
    EXPECT_EQ(parsestring(text.c_str(), plan_), 0) << text;
  }
  ~TestPlan() { planfree(plan_); }
  TestPlan(const TestPlan&) = delete;
  TestPlan& operator=(const TestPlan&) = delete;

  Plan* get() const { return plan_; }
  Plan* operator->() const { return plan_; }
  // The parameter of that name, or null.
  Parameter* operator[](const std::string& name) const {
    return static_cast<Parameter*>(list_find(plan_->parameters, name.c_str()));
  }

 private:
  Plan* plan_;
};

inline std::string Value(int type, const void* cell) {
  char text[64];
  switch (type) {
    case PAR_INTEGER: snprintf(text, sizeof text, "%d", *static_cast<const int*>(cell)); return text;
    case PAR_FLOAT: snprintf(text, sizeof text, "%g", *static_cast<const double*>(cell)); return text;
    case PAR_LOGICAL: return *static_cast<const int*>(cell) ? "true" : "false";
    default: return "\"" + std::string(static_cast<const char*>(cell)) + "\"";
  }
}

inline std::string Values(int type, List* list) {
  if (!list) return "null";
  std::string out = "[";
  for (ListNode* node = list_firstnode(list); node; node = list_nextnode(list, node)) {
    if (out.size() > 1) out += " ";
    out += Value(type, list_nodedata(node));
  }
  return out + "]";
}

// The constant, a bound or a step of the parameter's type, by field.
inline std::string Number(const Parameter* p, int integerValue, double floatValue) {
  return p->type == PAR_FLOAT ? Value(PAR_FLOAT, &floatValue) : Value(PAR_INTEGER, &integerValue);
}

// A compact text of the parameter's type, display and domain fields.
inline std::string Describe(Parameter* p) {
  static const char* types[] = {"untyped", "integer", "float", "logical", "text"};
  std::string out = p->type >= 0 && p->type <= 4 ? types[p->type] : "badtype";
  if (!p->display) out += " hidden";
  switch (p->domain) {
    case DOM_NONE: return out + " none";
    case DOM_CONSTANT:
      switch (p->type) {
        case PAR_INTEGER: return out + " constant " + Value(PAR_INTEGER, &p->integer.constValue);
        case PAR_FLOAT: return out + " constant " + Value(PAR_FLOAT, &p->floating.constValue);
        case PAR_LOGICAL: return out + " constant " + Value(PAR_LOGICAL, &p->logical.constValue);
        default: return out + " constant " + Value(PAR_TEXT, p->text.constValue);
      }
    case DOM_LIST: return out + " list " + Values(p->type, p->valueList);
    case DOM_SELECT:
      return out + (p->selectMode == SEL_ONEOF ? " oneof " : p->selectMode == SEL_ANYOF ? " anyof " : " mode? ") +
             Values(p->type, p->selectValues) + " default " + Values(p->type, p->selectDefaults);
    case DOM_RANGE:
    case DOM_RANDOM: {
      out += p->domain == DOM_RANGE ? " range" : " random";
      out += " flags=" + std::to_string(p->domainFlags);
      if (p->domainFlags & HAS_FROM) out += " from " + Number(p, p->integer.fromValue, p->floating.fromValue);
      if (p->domainFlags & HAS_TO) out += " to " + Number(p, p->integer.toValue, p->floating.toValue);
      if (p->domainFlags & HAS_STEP) out += " step " + Number(p, p->integer.stepValue, p->floating.stepValue);
      if ((p->domainFlags & HAS_POINTS) || p->domain == DOM_RANDOM) out += " points " + std::to_string(p->pointCount);
      return out;
    }
    case DOM_COMPUTE: {
      DynString* text = dstrnew();
      tnodeprint(p->exprTree, text);
      out += " compute " + std::string(dstrtext(text));
      dstrfree(text);
      return out;
    }
    default: return out + " domain " + std::to_string(p->domain);
  }
}

// The first parameter of a plan parsed from text, described.
inline std::string DescribeFirst(const std::string& text) {
  TestPlan plan(text);
  auto* first = static_cast<Parameter*>(list_first(plan->parameters));
  return first ? Describe(first) : "no parameter";
}

// The notice that parsing text gives on standard error, from a child. The
// parse is also run here, where it must return -1 and leave a plan that
// prints and frees cleanly (the sanitizers check that): a failed parse
// leaves no half-built lists or trees.
inline std::string Notice(const std::string& text) {
  TestPlan plan;
  EXPECT_EQ(parsestring(text.c_str(), plan.get()), -1) << text;
  PrintedPlan(plan.get());
  return testsupport::RunChild([&] {
           error_seton(OUT_STDERR);
           Plan* scratch = planalloc();
           parsestring(text.c_str(), scratch);
         })
      .err;
}

// The message of the syntax error that text gives, with its position as
// "line L, character C: message".
inline std::string ErrorOf(const std::string& text) {
  std::string notice = Notice(text);
  auto line = notice.find("line ");
  auto colon = notice.find(":\n");
  auto caret = notice.find("^--- ");
  if (line == std::string::npos || colon == std::string::npos || caret == std::string::npos) return "no error: " + notice;
  std::string message = notice.substr(caret + 5);
  if (!message.empty() && message.back() == '\n') message.pop_back();
  return notice.substr(line, colon - line) + ": " + message;
}

}  // namespace testsupport
