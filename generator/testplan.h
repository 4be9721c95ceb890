// Plans parsed from text, and value sequences, for the Generator's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/runfile.h"
#include "generator/values.h"
#include "plan/planparse.h"

class TestPlan {
 public:
  explicit TestPlan(const std::string& text) : plan_(CreatePlan()) {
    EXPECT_EQ(parsestring(text.c_str(), plan_), 0) << text;
  }
  ~TestPlan() { FreePlan(plan_); }
  TestPlan(const TestPlan&) = delete;
  TestPlan& operator=(const TestPlan&) = delete;

  Plan* get() const { return plan_; }
  Plan* operator->() const { return plan_; }
  Parameter* operator[](const char* name) const {
    return static_cast<Parameter*>(list_find(plan_->parameters, name));
  }

 private:
  Plan* plan_;
};

// Every value of the parameter's enumeration, at most limit of them.
inline std::vector<std::string> Enumerate(Parameter* parameter, int limit = 1000) {
  std::vector<std::string> values;
  for (const char* text = FirstValue(parameter); text && static_cast<int>(values.size()) < limit;
       text = NextValue(parameter)) {
    values.push_back(text);
  }
  return values;
}
