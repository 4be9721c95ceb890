// For the Generator's tests: the values a parameter enumerates.
#pragma once

#include <string>
#include <vector>

#include "generator/values.h"

namespace testsupport {

// Every value of the parameter's enumeration, at most limit of them.
inline std::vector<std::string> Enumerate(Parameter* parameter, int limit = 1000) {
  std::vector<std::string> values;
  for (const char* text = FirstValue(parameter); text && static_cast<int>(values.size()) < limit;
       text = NextValue(parameter)) {
    values.push_back(text);
  }
  return values;
}

}  // namespace testsupport
