#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/error.h"
#include "common/fs.h"
#include "common/os.h"
#include "tests/support/testsupport.h"

using testsupport::Exists;
using testsupport::MakeDirs;
using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

TEST(FsCopyTree, CopiesFilesToTheSameRelativePaths) {
  TempDir dir;
  dir.Chdir();
  MakeDirs("src/a/b");
  MakeDirs("src/empty");
  WriteFile(dir / "src/top", "top");
  WriteFile(dir / "src/a/mid", "mid");
  WriteFile(dir / "src/a/b/deep", std::string(3 * FS_BLOCKSIZE, 'x'));
  ASSERT_EQ(symlink("top", "src/alias"), 0);

  EXPECT_EQ(fs_copytree("src", "dst"), 0);
  EXPECT_EQ(ReadFile(dir / "dst/top"), "top");
  EXPECT_EQ(ReadFile(dir / "dst/a/mid"), "mid");
  EXPECT_EQ(ReadFile(dir / "dst/a/b/deep"), std::string(3 * FS_BLOCKSIZE, 'x'));
  EXPECT_EQ(os_isfile("dst/alias"), 1);  // the link's file is copied
  EXPECT_EQ(ReadFile(dir / "dst/alias"), "top");
  // Target directories come from the copies made into them.
  EXPECT_FALSE(Exists(dir / "dst/empty"));

  // A target inside the source is never copied into itself, whether it is
  // made by the copy or there from the start.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(fs_copytree("src", "src/a/copy"), 0);
    EXPECT_EQ(ReadFile(dir / "src/a/copy/a/b/deep"), std::string(3 * FS_BLOCKSIZE, 'x'));
    EXPECT_FALSE(Exists(dir / "src/a/copy/a/copy"));
  }
}

TEST(FsCopyTree, BadEntriesFailButTheRestIsCopied) {
  TempDir dir;
  dir.Chdir();
  MakeDirs("src/sub");
  WriteFile(dir / "src/sub/file", "file");
  WriteFile(dir / "src/file", "file");
  // A dangling link, a link back up the tree, and a FIFO, which must not
  // block the walk.
  ASSERT_EQ(symlink("nowhere", "src/dangling"), 0);
  ASSERT_EQ(symlink("..", "src/sub/up"), 0);
  ASSERT_EQ(mkfifo("src/fifo", 0600), 0);
  // Present above, so that no search upwards may stand in for the link.
  WriteFile(dir / "nowhere", "wrong");
  MakeDirs("dst");
  WriteFile(dir / "dst/dangling", "kept");

  EXPECT_EQ(fs_copytree("src", "dst"), -1);
  EXPECT_EQ(ReadFile(dir / "dst/file"), "file");
  EXPECT_EQ(ReadFile(dir / "dst/sub/file"), "file");
  EXPECT_EQ(ReadFile(dir / "dst/dangling"), "kept");
  EXPECT_FALSE(Exists(dir / "dst/sub/up"));
}

TEST(FsCopyTree, UnreadableSourceIsANotice) {
  TempDir dir;
  dir.Chdir();
  WriteFile(dir / "plain", "");
  auto result = RunChild([] {
    error_seton(OUT_STDERR);
    printf("%d %d\n", fs_copytree("missing", "dst"), fs_copytree("plain", "dst"));
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "-1 -1\n");
  EXPECT_NE(result.err.find("Unable to traverse directory \"missing\"\n"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("Unable to traverse directory \"plain\"\n"), std::string::npos);
  EXPECT_FALSE(Exists(dir / "dst"));
}

TEST(FsRemoveTree, RemovesFilesAndWholeDirectories) {
  TempDir dir;
  dir.Chdir();
  MakeDirs("tree/a/b");
  MakeDirs("tree/empty");
  WriteFile(dir / "tree/a/b/f", "");
  WriteFile(dir / "tree/g", "");
  WriteFile(dir / "single", "");

  EXPECT_EQ(fs_removetree("single"), 0);
  EXPECT_FALSE(Exists(dir / "single"));
  EXPECT_EQ(fs_removetree("tree/"), 0);
  EXPECT_FALSE(Exists(dir / "tree"));
  EXPECT_EQ(fs_removetree("tree"), -1);
  EXPECT_EQ(fs_removetree((dir / "missing").c_str()), -1);
}

TEST(FsRemoveTree, NeverFollowsSymbolicLinks) {
  TempDir dir;
  dir.Chdir();
  MakeDirs("other/inner");
  WriteFile(dir / "other/inner/precious", "data");
  MakeDirs("tree");
  ASSERT_EQ(symlink((dir / "other").c_str(), "tree/link"), 0);
  ASSERT_EQ(symlink("other", "toplink"), 0);

  EXPECT_EQ(fs_removetree("tree"), 0);
  EXPECT_FALSE(Exists(dir / "tree"));
  // A link given by name, even with a trailing slash, is removed as a link.
  EXPECT_EQ(fs_removetree("toplink/"), 0);
  EXPECT_FALSE(Exists(dir / "toplink"));
  EXPECT_EQ(ReadFile(dir / "other/inner/precious"), "data");
}

// A tree far deeper than the descriptors the process may hold, and whose
// paths are far longer than a path may be, goes whole.
TEST(FsRemoveTree, RemovesAnyDepthWithFewDescriptors) {
  TempDir dir;
  dir.Chdir();
  constexpr int DEPTH = 2000;
  auto result = RunChild([&dir] {
    const rlimit low{32, 32};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) _exit(2);
    if (mkdir("tree", 0700) != 0 || chdir("tree") != 0) _exit(3);
    // Beside the deep branch, a wide level, with more subdirectories than
    // one listing gathers: the listing goes on after those it went down
    // into.
    for (int i = 0; i < 1000; ++i) {
      std::string wide = "wide-" + std::to_string(i);
      if (mkdir(wide.c_str(), 0700) != 0 || close(creat((wide + "/file").c_str(), 0600)) != 0 ||
          close(creat(("file-" + std::to_string(i)).c_str(), 0600)) != 0) {
        _exit(3);
      }
    }
    for (int level = 0; level < DEPTH; ++level) {
      // A file and a link to the top at every level, and a name that makes
      // the whole path many times longer than PATH_MAX.
      if (mkdir("level-of-a-very-deep-tree", 0700) != 0 || close(creat("file", 0600)) != 0 ||
          symlink("/", "link") != 0 || chdir("level-of-a-very-deep-tree") != 0) {
        _exit(4);
      }
    }
    if (chdir(dir.path().c_str()) != 0) _exit(5);
    printf("%d\n", fs_removetree("tree"));
  });
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "0\n");
  EXPECT_FALSE(Exists(dir / "tree"));
}

TEST(FsRemoveTree, RefusesRootAndDotNames) {
  TempDir dir;
  dir.Chdir();
  MakeDirs("keep/sub");
  WriteFile(dir / "keep/sub/f", "f");
  ASSERT_EQ(chdir("keep/sub"), 0);
  for (const char* path : {"", "/", "//", ".", "..", "./", "../", "../.", "../sub/..", "/."}) {
    EXPECT_EQ(fs_removetree(path), -1) << '"' << path << '"';
  }
  EXPECT_EQ(ReadFile(dir / "keep/sub/f"), "f");
}

// A tree a job left as its user, with directories it took its own write
// or read permission from, is removed as that user; what still cannot be
// removed (a directory of another user's inside) stops the removal with a
// notice naming it and why.
TEST(FsRemoveTree, ReadOnlyDirectoriesAreOpenedUpAndRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  dir.Chdir();
  testsupport::ChildResult made = testsupport::RunAsStranger(
      "for t in tree other; do mkdir -p $t/ro/sub $t/hidden $t/blind && touch $t/ro/sub/f $t/ro/f "
      "$t/hidden/g $t/blind/h && chmod 500 $t/ro/sub $t/ro && chmod 000 $t/hidden && chmod 300 $t/blind "
      "|| exit 1; done");
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(mkdir("other/ro/rootdir", 0755), 0);
  WriteFile(dir / "other/ro/rootdir/f", "root's");

  for (const char* tree : {"tree", "other"}) {
    testsupport::ChildResult result = RunChild([tree] {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      error_seton(OUT_STDERR);
      printf("%d\n", fs_removetree(tree));
    });
    EXPECT_EQ(result.status, 0) << tree;
    if (tree == std::string("tree")) {
      EXPECT_EQ(result.out, "0\n");
      EXPECT_EQ(result.err, "");
      EXPECT_FALSE(Exists(dir / "tree"));
    } else {
      EXPECT_EQ(result.out, "-1\n");
      EXPECT_EQ(result.err, "*** User notice - file system ***\n"
                            "Unable to remove \"other/ro/rootdir/f\": Permission denied\n");
      EXPECT_EQ(ReadFile(dir / "other/ro/rootdir/f"), "root's");
    }
  }
}

}  // namespace
