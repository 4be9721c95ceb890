// For the daemons' tests: a job's pair list made from name/value pairs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "daemons/taskfile.h"

namespace testsupport {

// A new pair list holding copies of the pairs, in order.
inline List* MakePairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  List* list = pairlistnew();
  for (const auto& [name, value] : pairs) addapairtolist(list, name.c_str(), value.c_str());
  return list;
}

}  // namespace testsupport
