// The golden fixtures of plan-print: plan files named NAME.pln in a fixture
// directory, each beside the file of what it must give.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace testsupport {

// The names of the fixture plans in directory, without their ".pln", sorted.
inline std::vector<std::string> PlanFixtureNames(const std::string& directory) {
  std::vector<std::string> names;
  for (const std::string& name : Entries(directory)) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pln") == 0) {
      names.push_back(name.substr(0, name.size() - 4));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testsupport
