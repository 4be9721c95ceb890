// The copy command with every file on this side: files, trees, patterns,
// several sources, and its refusals with their notices.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/error.h"
#include "daemons/copy.h"
#include "daemons/interp.h"
#include "tests/support/relay.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::Exists;
using testsupport::RelayCapture;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class Copy : public ::testing::Test {
 protected:
  Copy() {
    dir_.Chdir();
    WriteFile("a", "A");
    WriteFile("b", "B");
    WriteFile("x.dat", "X");
    WriteFile("y.dat", "Y");
    WriteFile("z.txt", "Z");
  }

  int Run(const char* line) { return runcommand(&context_, line); }

  // Runs the line in a child whose reports go to standard error: what the
  // copy reported, with the line's result after "result ".
  std::string Reported(const char* line) {
    testsupport::ChildResult child = testsupport::RunChild([&] {
      error_seton(OUT_STDERR);
      fprintf(stderr, "result %d\n", runcommand(&context_, line));
    });
    return child.err;
  }

  TempDir dir_;
  TaskContext context_{SIDE_ROOT, 0, -1, nullptr, nullptr, 0};
  RelayCapture capture_;
};

TEST_F(Copy, OneFileToAFileOrIntoADirectory) {
  EXPECT_EQ(Run("copy a c"), 0);
  EXPECT_EQ(ReadFile("c"), "A");
  EXPECT_EQ(Run("copy b c"), 0);
  EXPECT_EQ(ReadFile("c"), "B");
  mkdir("dir", 0700);
  EXPECT_EQ(Run("copy a dir"), 0);
  EXPECT_EQ(ReadFile("dir/a"), "A");
  EXPECT_EQ(Run("copy a new/sub/f"), 0);
  EXPECT_EQ(ReadFile("new/sub/f"), "A");
}

TEST_F(Copy, SeveralSourcesGoIntoADirectory) {
  mkdir("dir", 0700);
  EXPECT_EQ(Run("copy a b dir"), 0);
  EXPECT_EQ(Sorted(testsupport::Entries("dir")), (std::vector<std::string>{"a", "b"}));
  // A missing destination becomes that directory, so no source replaces
  // another.
  EXPECT_EQ(Run("copy a b missing"), 0);
  EXPECT_EQ(Sorted(testsupport::Entries("missing")), (std::vector<std::string>{"a", "b"}));
  // A failing source does not stop the others, but fails the command.
  EXPECT_EQ(Run("copy a nosuch b more"), -1);
  EXPECT_EQ(Sorted(testsupport::Entries("more")), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Copy, PatternsExpandInTheLastComponentOnly) {
  EXPECT_EQ(Run("copy *.dat out"), 0);
  EXPECT_EQ(Sorted(testsupport::Entries("out")), (std::vector<std::string>{"x.dat", "y.dat"}));
  EXPECT_EQ(ReadFile("out/x.dat"), "X");
  // No match still makes the destination directory.
  EXPECT_EQ(Run("copy *.none empty"), 0);
  EXPECT_TRUE(testsupport::Entries("empty").empty());
  EXPECT_TRUE(Exists("empty"));
  // The directory part is taken as it stands, with its own characters.
  mkdir("d*", 0700);
  mkdir("d1", 0700);
  WriteFile("d*/x", "literal");
  WriteFile("d1/x", "other");
  EXPECT_EQ(Run("copy d*/? fromdir"), 0);
  EXPECT_EQ(ReadFile("fromdir/x"), "literal");
  mkdir("data", 0700);
  WriteFile("data/r1.dat", "1");
  WriteFile("data/r2.txt", "2");
  EXPECT_EQ(Run("copy data/r[0-9].dat res"), 0);
  EXPECT_EQ(testsupport::Entries("res"), std::vector<std::string>{"r1.dat"});
}

TEST_F(Copy, TreesCopyIntoTheDestinationItself) {
  mkdir("tree", 0700);
  mkdir("tree/sub", 0700);
  WriteFile("tree/top", "T");
  WriteFile("tree/sub/deep", "D");
  EXPECT_EQ(Run("copy tree copied"), 0);
  EXPECT_EQ(ReadFile("copied/top"), "T");
  EXPECT_EQ(ReadFile("copied/sub/deep"), "D");
}

// Files that fail are named as the job's task lines name them: on the job
// server's side a file of its own is a file of the node.
TEST_F(Copy, RefusalsNameTheirFiles) {
  struct {
    const char* line;
    const char* notice;
    int side = SIDE_ROOT;
  } const cases[] = {
      {"copy a b z.txt", "Multiple files will not be copied to a file \"z.txt\"\n"},
      {"copy *.dat z.txt", "Multiple files will not be copied to a file \"z.txt\"\n"},
      {"copy *.txt z.txt", "Multiple files will not be copied to a file \"z.txt\"\n"},
      {"copy tree z.txt", "Directory \"tree\" cannot be copied to a file \"z.txt\"\n"},
      {"copy nodir/*.dat out", "Unable to traverse the directory \"nodir\"\n"},
      {"copy nosuch out", "Unable to copy \"nosuch\": No such file or directory\n"},
      {"copy nosuch out", "Unable to copy \"node:nosuch\": No such file or directory\n", SIDE_NODE},
      {"copy a alpha:/tmp/a", "Unable to copy to \"alpha:/tmp/a\": files on another host are not copied\n"},
      {"copy alpha:/tmp/a a", "Unable to copy \"alpha:/tmp/a\" to \"a\": files on another host are not copied\n"},
      {"copy a node:a", "Unable to copy \"a\" to \"node:a\": this job has no node\n"},
  };
  mkdir("tree", 0700);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    context_.side = c.side;
    std::string reported = Reported(c.line);
    EXPECT_NE(reported.find(c.notice), std::string::npos) << reported;
    EXPECT_NE(reported.find("result -1"), std::string::npos) << reported;
  }
  EXPECT_EQ(ReadFile("z.txt"), "Z");
  EXPECT_EQ(RelayCapture::reports().size(), 0u);
}

TEST_F(Copy, AnotherHostIsNeverCopiedToOrFrom) {
  EXPECT_EQ(Run("copy alpha:/etc/hostname here"), -1);
  EXPECT_EQ(Run("copy a alpha:/tmp/a"), -1);
  EXPECT_FALSE(Exists("here"));
  ASSERT_FALSE(RelayCapture::reports().empty());
  EXPECT_EQ(RelayCapture::reports().back().text,
            "There was an error while executing the following line:\n\"copy a alpha:/tmp/a\"\n");
}

}  // namespace
