// Fuzz target: the copy command's pattern match, a pattern and a name taken
// from the input (split at its first line end), checked against a plain
// matcher that tries every way a "*" can stretch.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "daemons/copy.h"

namespace {

// Whether name[j..] matches pattern[i..] for patterns of "*", "?" and
// plain characters, each pair of positions decided once.
bool Reference(const std::string& pattern, const std::string& name) {
  std::size_t rows = pattern.size() + 1;
  std::size_t columns = name.size() + 1;
  std::vector<char> matches(rows * columns, 0);
  auto at = [&](std::size_t i, std::size_t j) -> char& { return matches[i * columns + j]; };
  at(pattern.size(), name.size()) = 1;
  for (std::size_t i = pattern.size(); i-- > 0;) {
    for (std::size_t j = columns; j-- > 0;) {
      char p = pattern[i];
      if (p == '*') {
        at(i, j) = at(i + 1, j) || (j < name.size() && at(i, j + 1));
      } else if (j < name.size() && (p == '?' || p == name[j])) {
        at(i, j) = at(i + 1, j + 1);
      }
    }
  }
  return at(0, 0) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  input = input.substr(0, input.find('\0'));
  std::size_t split = input.find('\n');
  if (split == std::string::npos) return 0;
  std::string pattern = input.substr(0, split);
  std::string name = input.substr(split + 1);
  int matched = matchpattern(pattern.c_str(), name.c_str());
  if (matched != 0 && matched != 1) std::abort();
  // Without sets, the match is the plain one.
  if (pattern.find('[') == std::string::npos && matched != (Reference(pattern, name) ? 1 : 0)) {
    std::abort();
  }
  return 0;
}
