#include "common/safefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/error.h"
#include "tests/support/testsupport.h"

using testsupport::Entries;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A system error is told as one, also when it is EPERM (as /sys answers a
// new directory): it is never taken for a refusal whose notice was given.
TEST(SafeFileOpen, ASystemErrorIsToldWhateverItsNumber) {
  testsupport::ChildResult child = testsupport::RunChild([] {
    error_seton(OUT_STDERR);
    SafeFile file;
    printf("%d", file.Open("/sys/tessary-none/out", SafeFile::RUN_OUTPUT));
  });
  EXPECT_EQ(child.out, "-1");
  EXPECT_NE(child.err.find("Unable to open file \"/sys/tessary-none/out\" for writing.\n"), std::string::npos)
      << child.err;
}

// The file beside a target: a fresh, private, empty file in the target's
// directory that leaves the target alone, made with the missing directories
// only when asked.
TEST(SafeFileCreateBeside, MakesAFreshFileInTheTargetsDirectory) {
  TempDir dir;
  std::string path = "kept";
  EXPECT_EQ(SafeFile::CreateBeside((dir / "a/b/out").c_str(), false, &path), -1);
  EXPECT_EQ(path, "");
  EXPECT_EQ(Entries(dir.path()).size(), 0u);

  int fd = SafeFile::CreateBeside((dir / "a/b/out").c_str(), true, &path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(path.rfind(dir / "a/b/.out.", 0), 0u) << path;
  struct stat status;
  ASSERT_EQ(fstat(fd, &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_size, 0);
  EXPECT_TRUE(testsupport::CloseOnExec(fd));
  close(fd);

  // An existing target is not touched, and a second file gets a name of its own.
  WriteFile(dir / "a/b/out", "old");
  std::string second;
  fd = SafeFile::CreateBeside((dir / "a/b/out").c_str(), false, &second);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_NE(second, path);
  EXPECT_EQ(ReadFile(dir / "a/b/out"), "old");
  EXPECT_EQ(Entries(dir / "a/b").size(), 3u);
}

// In a directory others may write, someone gives the new file's name to a
// file of theirs before the new contents take the target's place: theirs
// never becomes the target, and the writer says so.
TEST(SafeFileCommit, OnlyItsOwnNewFileTakesTheTarget) {
  TempDir dir;
  WriteFile(dir / "out", "old");
  testsupport::ChildResult child = testsupport::RunChild([&] {
    error_seton(OUT_STDERR);
    SafeFile file;
    if (file.Open((dir / "out").c_str(), SafeFile::RUN_OUTPUT) != 0) _exit(3);
    fputs("new", file.stream());
    for (const std::string& name : Entries(dir.path())) {
      if (name.rfind(".out.", 0) != 0) continue;
      rename((dir / name).c_str(), (dir / "taken").c_str());
      WriteFile(dir / name, "theirs");
    }
    printf("%d", file.Commit());
  });
  EXPECT_EQ(child.out, "-1");
  EXPECT_NE(child.err.find("had its new contents taken away by someone else"), std::string::npos) << child.err;
  EXPECT_EQ(ReadFile(dir / "out"), "old");
}

}  // namespace
