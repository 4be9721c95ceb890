/*
 * Checks the log's destinations from inside RunChild lambdas, comparing stdout, stderr and file
 * contents after their times are replaced by TIME. The tests cover three cases: an entry reaching
 * every destination it was set on, the file being opened only at the first entry and appended to,
 * and a file that cannot be opened being skipped for that entry and opened at a later one.
 */
#include "common/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/diag.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;

TEST(Log, EntriesGoToEveryDestinationInOrderWithTheirTime) {
  TempDir dir;
  std::string both = dir / "both";
  std::string file = dir / "run.log";
  auto child = RunChild([&] {
    testsupport::MergeOutputs(both);
    log_seton(OUT_FILE, file.c_str());
    log_seton(OUT_STDERR);
    log_seton(OUT_STDOUT);
    // The "node%s" argument must come out as it stands, since only the first argument is a format.
    log_print("job %d on %s\n", 3, "node%s");
    log_print("%s", "second\n");
  });
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(testsupport::StripTimes(ReadFile(both)),
            "TIME: job 3 on node%s\nTIME: job 3 on node%s\nTIME: second\nTIME: second\n");
  EXPECT_EQ(testsupport::StripTimes(ReadFile(file)),
            "****** log started on TIME\nTIME: job 3 on node%s\nTIME: second\n");
}

TEST(Log, FileIsOpenedAtTheFirstEntryForAppending) {
  TempDir dir;
  std::string file = dir / "run.log";
  testsupport::WriteFile(file, "older run\n");
  auto child = RunChild([&] {
    log_seton(OUT_FILE, file.c_str());
    // The file must stay untouched until an entry is logged; an exit status of 3 would show
    // otherwise.
    if (ReadFile(file) != "older run\n") _exit(3);
    log_print("%s\n", "entry");
  });
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(testsupport::StripTimes(ReadFile(file)),
            "older run\n****** log started on TIME\nTIME: entry\n");
}

TEST(Log, FileThatCannotBeOpenedIsSkippedAndTriedAgain) {
  TempDir dir;
  std::string file = dir / "sub/run.log";
  auto child = RunChild([&] {
    log_seton(OUT_FILE, file.c_str());
    log_seton(OUT_STDOUT);
    log_print("%s\n", "lost for the file");
    mkdir((dir / "sub").c_str(), 0755);
    log_print("%s\n", "kept");
  });
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(testsupport::StripTimes(child.out), "TIME: lost for the file\nTIME: kept\n");
  EXPECT_EQ(testsupport::StripTimes(ReadFile(file)), "****** log started on TIME\nTIME: kept\n");
}

}  // namespace
