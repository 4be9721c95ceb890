#include "common/taskdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/mem.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::Entries;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;
using testsupport::WriteFile;

void MakeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path; }

ino_t Inode(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class TaskDirTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.Chdir(); }
  TempDir dir_;
};

TEST_F(TaskDirTest, JoinConcatenatesInDirectoryOrder) {
  MakeDir("a");
  MakeDir("b");
  MakeDir("c");
  WriteFile("a/out", "1\n");
  WriteFile("b/other", "x\n");
  WriteFile("c/out", "2\n");
  WriteFile("out", "not in a subdirectory\n");
  // Entries of the name that are not regular files are passed over,
  // without blocking on a FIFO.
  MakeDir("d");
  MakeDir("d/out");
  MakeDir("e");
  ASSERT_EQ(mkfifo("e/out", 0600), 0);
  alarm(30);

  ASSERT_EQ(fs_join("out", "results/all"), 0);
  std::string expected;
  for (const std::string& name : Entries(".")) {
    if (name == "a") expected += "1\n";
    if (name == "c") expected += "2\n";
  }
  EXPECT_EQ(ReadFile("results/all"), expected);
  alarm(0);
}

// Names that no subdirectory holds as an entry of its own give an empty
// output: a name never reaches into deeper directories or out of ".".
TEST_F(TaskDirTest, JoinOfNamesNoSubdirectoryHolds) {
  // The join runs one level down, so that "../passwd" is a file of the
  // scratch directory too.
  WriteFile("passwd", "");
  MakeDir("run");
  ASSERT_EQ(chdir("run"), 0);
  MakeDir("sub");
  MakeDir("sub/a");
  WriteFile("sub/a/out", "deeper\n");
  for (const char* name : {"missing", "a/out", "..", ".", "../passwd"}) {
    SCOPED_TRACE(name);
    WriteFile("all", "old content\n");
    EXPECT_EQ(fs_join(name, "all"), 0);
    EXPECT_EQ(ReadFile("all"), "");
  }
}

TEST_F(TaskDirTest, JoinDoesNotTruncateThroughAHardLink) {
  MakeDir("job");
  MakeDir("job/a");
  WriteFile("shared", "manager's file\n");
  ASSERT_EQ(link("shared", "job/all"), 0);
  WriteFile("job/a/out", "1\n");
  ASSERT_EQ(chdir("job"), 0);

  ASSERT_EQ(fs_join("out", "all"), 0);
  EXPECT_EQ(ReadFile("all"), "1\n");
  EXPECT_EQ(ReadFile(dir_ / "shared"), "manager's file\n");
}

TEST_F(TaskDirTest, CollectCopiesWithTheSubdirectorysExtension) {
  MakeDir("job.7");
  MakeDir("job.8");
  MakeDir("plain");
  WriteFile("job.7/res.dat", "7\n");
  WriteFile("job.8/res.dat", "8\n");
  WriteFile("job.8/result", "r8\n");
  WriteFile("job.8/other", "o\n");
  WriteFile("job.8/.hidden", "h\n");
  WriteFile("plain/res", "p\n");
  // Results that are not regular files are passed over, wherever the
  // directory lists them, without blocking on a FIFO.
  MakeDir("job.8/resdir");
  ASSERT_EQ(mkfifo("job.8/res.fifo", 0600), 0);
  alarm(30);

  ASSERT_EQ(fs_collect("res"), 0);
  alarm(0);
  EXPECT_FALSE(Exists("resdir.8"));
  EXPECT_FALSE(Exists("res.fifo.8"));
  EXPECT_EQ(ReadFile("res.dat.7"), "7\n");
  EXPECT_EQ(ReadFile("res.dat.8"), "8\n");
  EXPECT_EQ(ReadFile("result.8"), "r8\n");
  EXPECT_EQ(ReadFile("res.plain"), "p\n");
  EXPECT_FALSE(Exists("other.8"));

  // A prefix that "." and ".." also start with takes only real entries.
  ASSERT_EQ(fs_collect("."), 0);
  EXPECT_EQ(ReadFile(".hidden.8"), "h\n");
}

TEST_F(TaskDirTest, SaveChoosesTheTargetByTheDirectoryName) {
  struct Case {
    const char* directory;
    const char* target;  // where out1 goes, relative to the directory
  };
  const Case cases[] = {
      {"node.3", "../../out1.3"},    {"rexec", "../out1"},          {"root", "../out1"},
      {"job.5", "../../../out1.5"},  {"manager.0", "../../out1.0"}, {"__job.5__", "~/out1.5__"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    TempDir top;
    std::string here = top / "x/y/z/" + c.directory;
    for (const char* part : {"x", "x/y", "x/y/z"}) MakeDir(top / part);
    MakeDir(here);
    WriteFile(here + "/out1", "saved\n");
    WriteFile(here + "/other", "not saved\n");
    MakeDir(here + "/outdir");
    ASSERT_EQ(chdir(here.c_str()), 0);

    ASSERT_EQ(fs_save("out"), 0);
    EXPECT_EQ(ReadFile(c.target), "saved\n");
    // Only regular files whose names start with the prefix are saved.
    std::string target = c.target;
    for (const char* skipped : {"outdir", "other"}) {
      std::string path = target;
      path.replace(target.find("out1"), 4, skipped);
      EXPECT_FALSE(Exists(path)) << path;
    }
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
}

// The node server's use: a job directory inside its manager directory sees
// the manager's entries but not the other job directories.
TEST_F(TaskDirTest, LinkdirLinksWhatItCanAndReportsTheRest) {
  WriteFile("input", "in\n");
  WriteFile("__jobnotes", "excluded\n");
  MakeDir("data");
  MakeDir("__job.5__");
  MakeDir("__job.6__");
  ASSERT_EQ(chdir("__job.6__"), 0);

  // The directory data cannot be linked; everything else is.
  EXPECT_EQ(fs_linkdir("..", ".", "__job."), -1);
  std::vector<std::string> linked = Entries(".");
  std::sort(linked.begin(), linked.end());
  EXPECT_EQ(linked, (std::vector<std::string>{"__jobnotes", "input"}));
  EXPECT_EQ(Inode("input"), Inode(dir_ / "input"));
}

TEST_F(TaskDirTest, LinkdirResults) {
  MakeDir("source");
  MakeDir("target");
  WriteFile("source/a", "a\n");
  WriteFile("source/b", "b\n");
  // An empty excluded prefix excludes every entry.
  EXPECT_EQ(fs_linkdir("source", "target", ""), 0);
  EXPECT_TRUE(Entries("target").empty());
  EXPECT_EQ(fs_linkdir("source", "target", "x"), 0);
  EXPECT_EQ(Inode("target/a"), Inode("source/a"));
  EXPECT_EQ(Inode("target/b"), Inode("source/b"));
  // Linked again: every entry exists already.
  EXPECT_EQ(fs_linkdir("source", "target", "x"), -1);
  EXPECT_EQ(fs_linkdir("missing", "target", "x"), -1);
}

// A job's inputs: files linked without write permission (the original's
// mode is the link's), directories made anew at every depth with their
// files linked the same way, symbolic links linked as they are; a name that
// cannot be given fails the call but not the others.
TEST_F(TaskDirTest, LinkinputsSharesFilesReadOnlyAndDirectoriesAsOwn) {
  MakeDir("source");
  MakeDir("target");
  WriteFile("source/data", "data\n");
  WriteFile("source/tool", "#!/bin/sh\n");
  ASSERT_EQ(chmod("source/tool", 0775), 0);
  MakeDir("source/tree");
  MakeDir("source/tree/deeper");
  WriteFile("source/tree/leaf", "leaf\n");
  WriteFile("source/tree/deeper/bottom", "bottom\n");
  ASSERT_EQ(chmod("source/tree", 0500), 0);
  ASSERT_EQ(symlink("data", "source/pointer"), 0);
  std::vector<std::string> names;
  ASSERT_EQ(fs_entrynames("source", "tr", &names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"data", "pointer", "tool"}));

  std::string failure;
  EXPECT_EQ(fs_linkinputs("source", "target", {"data", "tool", "tree", "pointer", "missing"}, &failure), -1);
  EXPECT_EQ(failure, "\"missing\": " + std::string(strerror(ENOENT)));
  auto mode = [](const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
  };
  struct Linked {
    const char* name;
    mode_t mode;
  } linked[] = {{"data", 0444}, {"tool", 0555}, {"tree/leaf", 0444}, {"tree/deeper/bottom", 0444}};
  for (const Linked& file : linked) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(Inode("target/" + std::string(file.name)), Inode("source/" + std::string(file.name)));
    EXPECT_EQ(mode("target/" + std::string(file.name)) & 07777, file.mode);
  }
  for (const char* directory : {"tree", "tree/deeper"}) {
    SCOPED_TRACE(directory);
    EXPECT_NE(Inode("target/" + std::string(directory)), Inode("source/" + std::string(directory)));
    EXPECT_EQ(mode("target/" + std::string(directory)) & S_IRWXU, S_IRWXU);
  }
  EXPECT_TRUE(S_ISLNK(mode("target/pointer")));
  EXPECT_EQ(ReadFile("target/pointer"), "data\n");
  ASSERT_EQ(chmod("source/tree", 0700), 0);
}

TEST_F(TaskDirTest, LinkAndRename) {
  WriteFile("a", "a\n");
  EXPECT_EQ(fs_link("a", "b"), 0);
  EXPECT_EQ(Inode("a"), Inode("b"));
  EXPECT_EQ(fs_link("a", "b"), -1);
  EXPECT_EQ(fs_link("missing", "c"), -1);
  EXPECT_EQ(fs_rename("b", "c"), 0);
  EXPECT_FALSE(Exists("b"));
  EXPECT_EQ(ReadFile("c"), "a\n");
  EXPECT_EQ(fs_rename("missing", "d"), -1);
}

TEST_F(TaskDirTest, RunDirectories) {
  MakeDir("existing");
  char* sub = createsubdir("existing");
  EXPECT_STREQ(sub, "existing");
  mem_free(MEM_TAG, sub);
  mode_t mask = umask(027);
  sub = createsubdir("fresh");
  umask(mask);
  EXPECT_STREQ(sub, "fresh");
  mem_free(MEM_TAG, sub);
  struct stat status;
  ASSERT_EQ(stat("fresh", &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0750u);  // 0777 less the mask

  for (const char* name : {"main", "existing"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    char* main = createmaindir(name);
    EXPECT_EQ(std::string(main), dir_ / name);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), dir_ / name);
    mem_free(MEM_TAG, main);
  }
}

TEST_F(TaskDirTest, RunDirectoryFailuresAreFatal) {
  WriteFile("file", "");
  struct Case {
    const char* what;
    std::function<void()> body;
    const char* message;
  };
  const Case cases[] = {
      {"main directory cannot be made", [] { createmaindir("missing/main"); },
       "Unable to open the main run directory \"missing/main\"\n"},
      {"main directory cannot be entered", [] { createmaindir("file"); },
       "Unable to change the current working directory to \"file\"\n"},
      {"subdirectory cannot be made", [] { createsubdir("missing/sub"); },
       "Unable to open a subdirectory \"missing/sub\"\n"},
      {"current directory too long to read back",
       [] {
         // Five levels of 250-character names take the path past 1024 bytes.
         std::string name(250, 'd');
         for (int i = 0; i < 5; ++i) {
           if (mkdir(name.c_str(), 0700) != 0 || chdir(name.c_str()) != 0) _exit(3);
         }
         createmaindir("main");
       },
       "Unable to obtain the current working directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ChildResult child = RunChild([&c] {
      error_seton(OUT_STDERR);
      c.body();
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.err, std::string("*** Fatal error - file system ***\n") + c.message);
  }
}

}  // namespace
