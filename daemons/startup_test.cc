/*
 * Runs startup_daemon in a child process once per case and reduces what it did to one line of
 * text, so that each combination of arguments and flags can be checked by comparing strings.
 */
#include "daemons/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "common/error.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::RunChild;

// What the start-up did, as one line: banner or not, whether a report
// reached standard error, and the SIGHUP, SIGPIPE and process-group
// settings.
std::string StartUp(std::vector<const char*> words, int flags) {
  testsupport::TempDir dir;
  dir.Chdir();
  testsupport::ChildResult child = RunChild([&] {
    // Both signals start at their default disposition, so any "ignored" printed later was set by
    // startup_daemon and not inherited from the test runner.
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    words.push_back(nullptr);
    if (!startup_daemon(static_cast<int>(words.size()) - 1, const_cast<char**>(words.data()), "Test Daemon",
                        flags)) {
      std::printf("banner\n");
      return;
    }
    error_report(ERR_NOTICE, "report\n");
    // std::signal returns the previous handler, so setting SIG_DFL reads the current disposition;
    // getpgrp() equals getpid() only when the child leads its own process group.
    std::printf("hup %s pipe %s group %s\n", std::signal(SIGHUP, SIG_DFL) == SIG_IGN ? "ignored" : "default",
                std::signal(SIGPIPE, SIG_DFL) == SIG_IGN ? "ignored" : "default",
                getpgrp() == getpid() ? "own" : "parent's");
  });
  return child.out + (child.err.empty() ? "" : "stderr\n");
}

TEST(DaemonStartUp, DoesWhatItsFlagsSay) {
  EXPECT_EQ(StartUp({"daemon"}, 0), "hup default pipe ignored group parent's\n");
  EXPECT_EQ(StartUp({"daemon", "-s", "3"}, STARTUP_STDERR | STARTUP_OWNGROUP),
            "hup default pipe ignored group own\nstderr\n");
  EXPECT_EQ(StartUp({"daemon"}, STARTUP_NOHANGUP | STARTUP_OWNGROUP), "hup ignored pipe ignored group own\n");
  std::string banner = StartUp({"daemon", "-v"}, STARTUP_STDERR);
  EXPECT_EQ(banner.rfind("Tessary Test Daemon 0.9.0b for ", 0), 0u) << banner;
  EXPECT_NE(banner.find("\nbanner\n"), std::string::npos) << banner;
}

}  // namespace
