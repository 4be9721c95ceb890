#include "dispatcher/arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records and texts share each block from its two ends: however they mix,
// across blocks and with requests larger than a block, no two of them
// overlap, every record is aligned, and every text keeps its bytes. Each
// trial mixes other lengths, so that blocks run full in many ways.
TEST(Arena, RecordsAndTextsNeverOverlap) {
  struct Record {
    void* pointer;
    int number;
  };
  std::uint32_t random = 1;
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    Arena* arena = arena_new();
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    std::vector<std::pair<const char*, std::string>> texts;
    for (std::size_t total = 0, i = 0; total < (5u << 19); ++i) {
      random = random * 1103515245 + 12345;
      std::size_t length = i == 1000 ? (1u << 20) + 3 : (random >> 16) % 40;
      std::string text(length, static_cast<char>('a' + i % 26));
      const char* copy = arena_bytes(arena, text.data(), text.size());
      texts.push_back({copy, text});
      auto* record = static_cast<Record*>(arena_alloc(arena, sizeof(Record)));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(record) % alignof(Record), 0u);
      *record = Record{record, static_cast<int>(i)};
      auto start = reinterpret_cast<std::uintptr_t>(copy);
      if (length > 0) ranges.push_back({start, start + length});
      start = reinterpret_cast<std::uintptr_t>(record);
      ranges.push_back({start, start + sizeof(Record)});
      total += length + sizeof(Record);
    }
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i) ASSERT_LE(ranges[i - 1].second, ranges[i].first) << i;
    for (const auto& [copy, text] : texts) ASSERT_EQ(std::memcmp(copy, text.data(), text.size()), 0);
    arena_free(arena);
  }
}

}  // namespace
