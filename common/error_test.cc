#include "common/error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/log.h"
#include "tests/support/diag.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;

struct Flag {
  int bits;
  const char* text;
};

const std::vector<Flag> SEVERITIES = {
    {0, ""},
    {ERR_NOTICE, "*** User notice"},
    {ERR_WARNING, "*** Warning"},
    {ERR_FATAL, "*** Fatal error"},
    // The first severity bit in the order notice, warning, fatal names the header.
    {ERR_NOTICE | ERR_FATAL, "*** User notice"},
    {ERR_WARNING | ERR_FATAL, "*** Warning"},
};

const std::vector<Flag> CATEGORIES = {
    {0, ""},
    {ERR_GENERAL, ""},
    {ERR_SYSTEM, " - operating system"},
    {ERR_FILE, " - file system"},
    {ERR_PARSE, " - parsing"},
    {ERR_JOBGEN, " - job generation"},
    {ERR_INPUT, " - user input"},
    // The first category bit in the order system, file, parse, jobgen, input.
    {ERR_FILE | ERR_INPUT, " - file system"},
    {ERR_PARSE | ERR_JOBGEN, " - parsing"},
};

std::string Header(const Flag& severity, const Flag& category) {
  return std::string(severity.text) + category.text + " ***\n";
}

TEST(ErrorReport, NonFatalHeadersForEverySeverityAndCategory) {
  std::string expected;
  for (const Flag& severity : SEVERITIES) {
    if (severity.bits & ERR_FATAL) continue;
    for (const Flag& category : CATEGORIES) {
      // Outside text is an argument, never a format.
      expected += Header(severity, category) + "code " +
                  std::to_string(severity.bits | category.bits) + ": 100% %s done\n";
    }
  }
  auto child = RunChild([] {
    error_seton(OUT_STDOUT);
    for (const Flag& severity : SEVERITIES) {
      if (severity.bits & ERR_FATAL) continue;
      for (const Flag& category : CATEGORIES) {
        int code = severity.bits | category.bits;
        if (error_report(code, "code %d: %s\n", code, "100% %s done") != 0) _exit(3);
      }
    }
  });
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.out, expected);
  EXPECT_EQ(child.err, "");
}

TEST(ErrorReport, FatalReportWritesThenExitsWithStatusOne) {
  for (const Flag& severity : SEVERITIES) {
    if (!(severity.bits & ERR_FATAL)) continue;
    for (const Flag& category : CATEGORIES) {
      SCOPED_TRACE(Header(severity, category));
      auto child = RunChild([&] {
        error_seton(OUT_STDERR);
        error_report(severity.bits | category.bits, "%s\n", "last words");
        fputs("returned\n", stdout);
      });
      EXPECT_EQ(child.status, 1);
      EXPECT_EQ(child.err, Header(severity, category) + "last words\n");
      EXPECT_EQ(child.out, "");
    }
  }
}

TEST(ErrorReport, WritesToEveryDestinationInOrder) {
  TempDir dir;
  std::string all = dir / "all";
  auto child = RunChild([&] {
    testsupport::MergeOutputs(all);
    // The error file is the same file, so one text shows the order.
    error_seton(OUT_LOG);
    error_seton(OUT_FILE, all.c_str());
    error_seton(OUT_STDERR);
    error_seton(OUT_STDOUT);
    log_seton(OUT_STDOUT);
    error_report(ERR_WARNING | ERR_PARSE, "line %d\n", 7);
  });
  EXPECT_EQ(child.status, 0);
  const std::string report = "*** Warning - parsing ***\nline 7\n";
  EXPECT_EQ(testsupport::StripTimes(ReadFile(all)),
            report + report + report + "TIME: *** Warning - parsing ***\nTIME: line 7\n");
}

TEST(ErrorReport, WithoutAReachableDestinationWritesNothing) {
  TempDir dir;
  dir.Chdir();
  struct Case {
    const char* name;
    int destinations;
    int code;
    int status;
  };
  // The error option "log" alone reaches nothing while the log has no destination.
  const Case cases[] = {
      {"none, notice", 0, ERR_NOTICE | ERR_INPUT, 0},
      {"none, fatal", 0, ERR_FATAL | ERR_SYSTEM, 1},
      {"log only, warning", OUT_LOG, ERR_WARNING, 0},
      {"log only, fatal", OUT_LOG, ERR_FATAL, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = RunChild([&] {
      if (c.destinations) error_seton(c.destinations);
      if (error_report(c.code, "%s\n", "unseen") != 0) _exit(3);
    });
    EXPECT_EQ(child.status, c.status);
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(child.err, "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a report created a file";
}

TEST(ErrorReport, ErrorFileIsAppendedAndRetriedUntilItOpens) {
  TempDir dir;
  std::string kept = dir / "kept";
  testsupport::WriteFile(kept, "earlier\n");
  std::string late = dir / "sub/errors";
  auto child = RunChild([&] {
    error_seton(OUT_FILE, kept.c_str());
    error_report(ERR_NOTICE, "%s\n", "one");
    error_seton(OUT_FILE, late.c_str());
    // The directory is missing: this report skips the file.
    error_report(ERR_NOTICE, "%s\n", "two");
    mkdir((dir / "sub").c_str(), 0755);
    // The fatal exit runs no clean-up; the write must already be complete.
    error_report(ERR_FATAL | ERR_FILE, "%s\n", "three");
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(ReadFile(kept), "earlier\n*** User notice ***\none\n");
  EXPECT_EQ(ReadFile(late), "*** Fatal error - file system ***\nthree\n");
}

TEST(ErrorReport, FatalExitInAForkedChildRunsNoExitHandlers) {
  auto child = RunChild([] {
    // The child's copy of stdio and exit handlers belong to the parent.
    atexit([] {
      fputs("exit handler ran\n", stdout);
      fflush(stdout);
    });
    error_seton(OUT_STDERR);
    error_report(ERR_FATAL, "%s\n", "stop");
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(child.out, "");
  EXPECT_EQ(child.err, "*** Fatal error ***\nstop\n");
}

TEST(ErrorReport, WrappersForFailedAllocationsAndListOperations) {
  struct Case {
    void (*call)();
    const char* err;
  };
  const Case cases[] = {
      {[] { error_mallocfailed("plancreate"); },
       "*** Fatal error - operating system ***\nMalloc failed in \"plancreate\"\n"},
      {[] { error_listfailed("readservers", "list_insertlast"); },
       "*** Fatal error - operating system ***\n"
       "list operation list_insertlast failed in \"readservers\"\n"},
  };
  for (const Case& c : cases) {
    auto child = RunChild([&] {
      error_seton(OUT_STDERR);
      c.call();
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.err, c.err);
  }
}

TEST(ErrorCapture, KeepsTheLatestMessageWhileItLives) {
  ErrorCapture outer;
  EXPECT_EQ(outer.last(), "");
  error_report(ERR_NOTICE | ERR_FILE, "first %d\n", 1);
  {
    ErrorCapture inner;
    error_report(ERR_NOTICE | ERR_PARSE, "Invalid in %s, line %d:\nthe line\n", "f.run", 3);
    EXPECT_EQ(inner.last(), "Invalid in f.run, line 3:\nthe line");
  }
  EXPECT_EQ(outer.last(), "first 1");
  error_report(ERR_WARNING, "second\n");
  EXPECT_EQ(outer.messages(), (std::vector<std::string>{"first 1", "second"}));

  // Handed on at once; a report made while handing one on is not taken.
  static std::vector<std::string> handed;
  {
    ErrorCapture each([](const std::string& message) {
      handed.push_back(message);
      error_report(ERR_NOTICE, "about %s\n", message.c_str());
    });
    error_report(ERR_NOTICE, "third\n");
    EXPECT_TRUE(each.messages().empty());
  }
  EXPECT_EQ(handed, std::vector<std::string>{"third"});
  EXPECT_EQ(outer.last(), "second");
}

// A holding capture keeps the reports of its process and writes none (the
// watch sees none either); a fatal report is written and ends the process
// all the same; once it ends, reports are written again.
TEST(ErrorCapture, HoldingKeepsReportsUnwritten) {
  auto child = RunChild([] {
    error_seton(OUT_STDOUT);
    error_setwatch([](int, const char* text) {
      printf("[watched %s]", text);
      fflush(stdout);
    });
    {
      ErrorCapture held(ErrorCapture::HOLD);
      error_report(ERR_NOTICE, "tried %d\n", 1);
      error_report(ERR_WARNING | ERR_FILE, "tried %d\n", 2);
      printf("[held %zu: %s]\n", held.messages().size(), held.last().c_str());
      fflush(stdout);
    }
    error_report(ERR_NOTICE, "after\n");
    ErrorCapture held(ErrorCapture::HOLD);
    error_report(ERR_FATAL, "fatal\n");
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(child.out,
            "[held 2: tried 2]\n*** User notice ***\nafter\n[watched after\n]*** Fatal error ***\nfatal\n"
            "[watched fatal\n]");
}

void PrintingRelay(int code, const char* format, va_list args) TESSARY_PRINTF(2, 0);
void PrintingRelay(int code, const char* format, va_list args) {
  printf("relay %x: ", code);
  vprintf(format, args);
  fflush(stdout);
}

TEST(ErrorRelay, DefaultBodyIsTheErrorReport) {
  auto child = RunChild([] {
    error_seton(OUT_STDOUT);
    error_relay(ERR_WARNING | ERR_INPUT, "bad %s\n", "word");
    error_relay(ERR_FATAL | ERR_INPUT, "worse %s\n", "word");
    fputs("returned\n", stdout);
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(
      child.out,
      "*** Warning - user input ***\nbad word\n*** Fatal error - user input ***\nworse word\n");
}

TEST(ErrorRelay, InstalledBodyReportsAndNeverReturnsFromAFatalCode) {
  auto child = RunChild([] {
    error_seton(OUT_STDERR);
    error_setrelay(PrintingRelay);
    error_relay(ERR_NOTICE, "%d %s\n", 1, "notice");
    // This body returns even for a fatal code; the relay must not.
    error_relay(ERR_FATAL | ERR_SYSTEM, "%d %s\n", 2, "fatal");
    fputs("returned\n", stdout);
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(child.out, "relay 10000: 1 notice\nrelay 40002: 2 fatal\n");
  EXPECT_EQ(child.err, "");
}

// The watch sees each report of its own process after it was written, the
// fatal one before the exit; a child forked from that process does not call
// it (a started program's reports before its exec are its own).
void PrintingWatch(int code, const char* text) {
  printf("[watch %x: %s]", code, text);
  fflush(stdout);
}

TEST(ErrorWatch, SeesEachReportOfItsOwnProcessOnly) {
  auto child = RunChild([] {
    error_seton(OUT_STDOUT);
    error_setwatch(PrintingWatch);
    error_report(ERR_WARNING | ERR_INPUT, "bad %s\n", "word");
    fflush(stdout);
    pid_t forked = fork();
    if (forked == 0) {
      error_report(ERR_NOTICE, "in the child\n");
      _exit(0);
    }
    waitpid(forked, nullptr, 0);
    error_relay(ERR_FATAL | ERR_SYSTEM, "%d %s\n", 2, "fatal");
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(child.out,
            "*** Warning - user input ***\nbad word\n[watch 20040: bad word\n]"
            "*** User notice ***\nin the child\n"
            "*** Fatal error - operating system ***\n2 fatal\n[watch 40002: 2 fatal\n]");
}

// Captures and the watch observe the same reports: a report a capture takes,
// or that its each makes, still reaches the watch; a watch set to null sees
// nothing more.
TEST(ErrorWatch, SeesWhatACaptureTakesToo) {
  auto child = RunChild([] {
    error_setwatch(PrintingWatch);
    {
      ErrorCapture why;
      error_report(ERR_NOTICE | ERR_FILE, "taken\n");
      printf("[kept %s]", why.last().c_str());
    }
    {
      ErrorCapture each([](const std::string& message) { error_report(ERR_NOTICE, "about %s\n", message.c_str()); });
      error_report(ERR_WARNING, "handed\n");
    }
    error_setwatch(nullptr);
    error_report(ERR_NOTICE, "unwatched\n");
  });
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.out,
            "[watch 10004: taken\n][kept taken]"
            "[watch 10000: about handed\n][watch 20000: handed\n]");
}

}  // namespace
