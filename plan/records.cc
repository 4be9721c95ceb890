// The records' own code: the packed job columns and the name of a logical
// value.
#include "plan/records.h"

#include <cstring>

const char* logicalname(int value) { return value ? "true" : "false"; }

// A packed column: a list position as a number of 7-bit groups, lowest
// first, with the top bit set on all but the last, of twice the position,
// so that its first byte is even; or the byte 1 and a value text with its
// NUL.
namespace {

constexpr unsigned char VALUE_MARK = 1;

// The entry of column in the packed text of job, which has that column.
const unsigned char* jobcolumn(const Job* job, int column) {
  const char* id = job->id;
  auto* entry = reinterpret_cast<const unsigned char*>(id + std::strlen(id) + 1);
  for (int skipped = 0; skipped < column; ++skipped) {
    if (*entry == VALUE_MARK) {
      entry += std::strlen(reinterpret_cast<const char*>(entry + 1)) + 2;
    } else {
      while (*entry & 0x80) ++entry;
      ++entry;
    }
  }
  return entry;
}

}  // namespace

int Job::listIndex(int column) const {
  if (column < 0 || column >= indexCount) return -1;
  const unsigned char* entry = jobcolumn(this, column);
  if (*entry == VALUE_MARK) return -1;
  unsigned value = 0;
  for (int shift = 0;; shift += 7, ++entry) {
    value |= static_cast<unsigned>(*entry & 0x7f) << shift;
    if (!(*entry & 0x80)) break;
  }
  return static_cast<int>(value >> 1);
}

const char* Job::valueTexts(int column) const {
  if (column < 0 || column >= indexCount) return nullptr;
  const unsigned char* entry = jobcolumn(this, column);
  return *entry == VALUE_MARK ? reinterpret_cast<const char*>(entry + 1) : nullptr;
}

void jobpackposition(std::string* packed, int position) {
  unsigned value = static_cast<unsigned>(position) << 1;
  for (; value >= 0x80; value >>= 7) packed->push_back(static_cast<char>((value & 0x7f) | 0x80));
  packed->push_back(static_cast<char>(value));
}

void jobpackvalue(std::string* packed, std::string_view text) {
  packed->push_back(static_cast<char>(VALUE_MARK));
  packed->append(text);
  packed->push_back('\0');
}
