#include "common/beat.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/evloop.h"
#include "common/proc.h"
#include "tests/support/testsupport.h"

namespace {

void Count(void* data) { static_cast<std::vector<long long>*>(data)->push_back(ev_nowms()); }

// A command's process is awaited with the beat given meanwhile, every
// period and not more often; a scope without a beat inside one gives none,
// and the beat before comes back after it.
TEST(Beat, ComesWhileACommandRunsAndOnlyInItsScope) {
  testsupport::TempDir dir;
  dir.Chdir();
  int exitcode = -1;
  int signal = 0;
  std::vector<long long> beats;
  long long start = ev_nowms();
  {
    Beat beat(Count, &beats, 100);
    ASSERT_EQ(proc_runcommand("sleep 0.45", "stdin", "stdout", "stderr", &exitcode, &signal), 0);
    EXPECT_EQ(exitcode, 0);
    std::size_t outer = beats.size();
    EXPECT_GE(outer, 3u);
    EXPECT_LE(outer, 5u);
    {
      Beat quiet(nullptr, nullptr, 0);
      EXPECT_EQ(beat_msleft(), -1);
      ASSERT_EQ(proc_runcommand("sleep 0.25", "stdin", "stdout", "stderr", &exitcode, &signal), 0);
    }
    EXPECT_EQ(beats.size(), outer);
    EXPECT_EQ(beat_msleft(), 0);  // overdue after the quiet scope
    beat_due();
    EXPECT_EQ(beats.size(), outer + 1);
  }
  for (std::size_t i = 1; i < beats.size(); i++) EXPECT_GE(beats[i] - beats[i - 1], 100) << i;
  EXPECT_GE(beats.front() - start, 100);
  EXPECT_EQ(beat_msleft(), -1);
  beat_due();  // nothing to give
}

}  // namespace
