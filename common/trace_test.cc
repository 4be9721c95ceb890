/*
 * Tests the message trace inside forked children through RunChild, so each trace file is keyed by
 * the child's pid and the child's umask and trace state never reach the test runner. Each child
 * prints the trace path it will use as its first line of output. The parent reads that line back,
 * registers the path with Cleanup and compares the file's contents with their times stripped. The
 * cases cover creation at the first line with owner-only mode, refusal to write through an entry
 * already at the path, rejection of a name holding '/', and a file of its own for a child forked
 * before any line.
 */
#include "common/trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/error.h"
#include "tests/support/diag.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::TracePath;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;

// A trace name no other test or process uses.
std::string UniqueName(const char* test) {
  // The pid keeps concurrent runs apart; the test "fork" in process 4242 gets
  // "diagtest-fork-4242".
  return std::string("diagtest-") + test + "-" + std::to_string(getpid());
}

// Removes the trace files a test made, whatever the test's outcome.
struct Cleanup {
  std::vector<std::string> paths;
  // Runs when the test body leaves, also after a failed ASSERT returns early, so files from
  // failing children are removed too.
  ~Cleanup() {
    for (const std::string& path : paths) unlink(path.c_str());
  }
};

TEST(Trace, FileAppearsAtTheFirstLineOwnerOnly) {
  std::string name = UniqueName("first");
  Cleanup cleanup;
  auto child = RunChild([&] {
    std::string path = TracePath(name, getpid());
    printf("%s\n", path.c_str());
    fflush(stdout);
    // With a zero mask, any group or other bits would show in the file's mode, so the 0600 check
    // below proves the trace sets its own mask.
    umask(0);
    rexcom_set(1, name.c_str());
    // rexcom_set alone must create nothing; exit code 3 marks a file made too early.
    if (Exists(path)) _exit(3);
    rexcom_trace(":%d.snd: %2d %s\n", 5, 12, "start a b c ***");
    // umask returns the previous mask, which must still be 0: the trace puts the caller's mask
    // back after creating its file.
    if (umask(0) != 0) _exit(4);
    rexcom_set(0, "ignored");
    // Written while the trace is off, so it must not appear in the expected contents.
    rexcom_trace("%s\n", "while off");
    rexcom_set(1, name.c_str());
    rexcom_trace(":%d.rcv: %2d\n", 5, 0);
  });
  // The parent cannot compute the path itself because it does not know the child's pid, hence the
  // printed first line.
  std::string path = child.out.substr(0, child.out.find('\n'));
  cleanup.paths.push_back(path);
  ASSERT_EQ(child.status, 0);
  struct stat status;
  ASSERT_EQ(lstat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // "%2d" pads 12 to "12" and 0 to " 0", giving ":5.rcv:  0" with two blanks.
  EXPECT_EQ(testsupport::StripTimes(ReadFile(path)),
            "****** TIME\n:5.snd: 12 start a b c ***\n:5.rcv:  0\n");
}

TEST(Trace, NeverWritesThroughAnEntryPlantedAtItsPath) {
  TempDir dir;
  std::string target = dir / "target";
  struct Case {
    const char* name;
    bool symlink;
    bool targetExists;
  };
  const Case cases[] = {
      {"symlink to a file", true, true},
      {"symlink to a missing file", true, false},
      {"regular file", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = UniqueName("planted");
    // Each case starts without a target, since the previous case may have left one.
    unlink(target.c_str());
    if (c.targetExists) testsupport::WriteFile(target, "precious\n");
    Cleanup cleanup;
    auto child = RunChild([&] {
      std::string path = TracePath(name, getpid());
      printf("%s\n", path.c_str());
      fflush(stdout);
      if (c.symlink) {
        // With a link to a missing file, an open without O_EXCL would create the target through
        // the link; the check below expects it to stay absent.
        if (symlink(target.c_str(), path.c_str()) != 0) _exit(3);
      } else {
        testsupport::WriteFile(path, "planted\n");
      }
      rexcom_set(1, name.c_str());
      rexcom_trace("%s\n", "dropped");
      // The first line is dropped, because exclusive creation fails on the existing entry, and the
      // planted contents stay untouched.
      if (!c.symlink && ReadFile(path) != "planted\n") _exit(4);
      // Once the entry is gone, the next line creates the file.
      unlink(path.c_str());
      rexcom_trace("%s\n", "written");
    });
    std::string path = child.out.substr(0, child.out.find('\n'));
    cleanup.paths.push_back(path);
    EXPECT_EQ(child.status, 0);
    // In all three cases the target keeps its state: not created through a dangling link and not
    // removed.
    EXPECT_EQ(Exists(target), c.targetExists);
    if (c.targetExists) {
      EXPECT_EQ(ReadFile(target), "precious\n");
    }
    // Only "written" appears, so the dropped line was not kept for a later write.
    EXPECT_EQ(testsupport::StripTimes(ReadFile(path)), "****** TIME\nwritten\n");
  }
}

TEST(Trace, NameWithASlashIsRefused) {
  auto child = RunChild([] {
    error_seton(OUT_STDERR);
    rexcom_set(1, UniqueName("valid").c_str());
    // After a valid name, a refused one turns the trace off rather than keeping the earlier name.
    rexcom_set(1, "../../etc/x");
    printf("%d\n", trace_ison() ? 1 : 0);
  });
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.out, "0\n");
  EXPECT_EQ(child.err,
            "*** Warning - user input ***\n"
            "Trace name \"../../etc/x\" must not contain '/'; the message trace is off\n");
}

TEST(Trace, ChildForkedBeforeTheFirstLineWritesItsOwnFile) {
  std::string name = UniqueName("fork");
  Cleanup cleanup;
  auto child = RunChild([&] {
    rexcom_set(1, name.c_str());
    // Empties stdio buffers before the fork so that nothing buffered is written twice, which would
    // spoil the parsed output.
    fflush(nullptr);
    pid_t grandchild = fork();
    if (grandchild == 0) {
      // No trace file was open before the fork, so the grandchild's first line creates a file
      // under its own pid.
      rexcom_trace("%s\n", "grandchild");
      _exit(0);
    }
    // Waiting makes sure the grandchild's file exists before both paths are printed and the child
    // exits.
    waitpid(grandchild, nullptr, 0);
    rexcom_trace("%s\n", "child");
    printf("%s\n%s\n", TracePath(name, getpid()).c_str(), TracePath(name, grandchild).c_str());
  });
  ASSERT_EQ(child.status, 0);
  std::string own = child.out.substr(0, child.out.find('\n'));
  // Output is "own\nforked\n": the second path has the total length less own's length and both
  // newlines.
  std::string forked = child.out.substr(own.size() + 1, child.out.size() - own.size() - 2);
  cleanup.paths = {own, forked};
  EXPECT_EQ(testsupport::StripTimes(ReadFile(own)), "****** TIME\nchild\n");
  EXPECT_EQ(testsupport::StripTimes(ReadFile(forked)), "****** TIME\ngrandchild\n");
}

}  // namespace
