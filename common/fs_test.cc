#include "common/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/os.h"
#include "tests/support/testsupport.h"

using testsupport::Exists;
using testsupport::MakeDirs;
using testsupport::Pattern;
using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

unsigned Mode(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// A name no parent directory of a test's scratch directory holds.
std::string UniqueName(const char* what) {
  return std::string(".ovt-test-") + what + "-" + std::to_string(getpid());
}

TEST(FsFindUp, FindsTheNameInTheNearestParent) {
  TempDir dir;
  MakeDirs(dir / "a/b/c/sub");
  MakeDirs(dir / "a/b/sub");
  MakeDirs(dir / "a/sub");
  std::string name = UniqueName("config");
  WriteFile(dir / ("a/" + name), "top");
  WriteFile(dir / "a/sub/data", "data");
  WriteFile(dir / "a/b/c/here", "here");
  dir.Chdir();  // the previous directory comes back when the test ends
  ASSERT_EQ(chdir("a/b/c"), 0);

  char out[FS_PATHMAX];
  ASSERT_EQ(fs_findup(name.c_str(), out), 0);
  EXPECT_EQ(std::string(out), "../../" + name);
  ASSERT_EQ(fs_findup("here", out), 0);
  EXPECT_STREQ(out, "here");
  ASSERT_EQ(fs_findup("sub/data", out), 0);
  EXPECT_STREQ(out, "../../sub/data");

  // Found with the relative path, opened through it.
  int fd = fs_openup(name.c_str());
  ASSERT_GE(fd, 0);
  char text[8] = {};
  EXPECT_EQ(read(fd, text, sizeof text - 1), 3);
  EXPECT_STREQ(text, "top");
  close(fd);
  FILE* stream = fs_fopenup("sub/data");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(fgetc(stream), 'd');
  fclose(stream);
}

TEST(FsFindUp, NotFoundIsMinusOne) {
  TempDir dir;
  MakeDirs(dir / "a/b");
  dir.Chdir();
  ASSERT_EQ(chdir((dir / "a/b").c_str()), 0);
  char out[FS_PATHMAX];
  // Every case ends the search quietly: up to the root, a directory part
  // that is missing here or further up, an absolute name, the empty name.
  std::string missing = UniqueName("missing");
  for (std::string name : {missing, "nodir/" + missing, "/" + missing, std::string()}) {
    EXPECT_EQ(fs_findup(name.c_str(), out), -1) << '"' << name << '"';
    EXPECT_EQ(fs_openup(name.c_str()), -1);
    EXPECT_EQ(fs_fopenup(name.c_str()), nullptr);
  }
}

TEST(FsFindUp, UnreadableDirectoryPartIsFatal) {
  TempDir dir;
  dir.Chdir();
  ASSERT_EQ(symlink("loop", "loop"), 0);
  auto result = RunChild([] {
    error_seton(OUT_STDERR);
    char out[FS_PATHMAX];
    fs_findup("loop/x", out);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Unable to get identifier for the file \"loop\"\n"), std::string::npos)
      << result.err;
}

TEST(FsFindUp, PathGrowingToTheLimitIsFatal) {
  TempDir dir;
  MakeDirs(dir / "a/b");
  dir.Chdir();
  ASSERT_EQ(chdir((dir / "a/b").c_str()), 0);
  // "../" and the name fit below 1024 characters; "../../" and the name do not.
  std::string name(1020, 'n');
  auto result = RunChild([&] {
    error_seton(OUT_STDERR);
    char out[FS_PATHMAX];
    fs_findup(name.c_str(), out);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("File path \"..\" too long\n"), std::string::npos) << result.err;

  std::string longer(FS_PATHMAX, 'n');
  result = RunChild([&] {
    error_seton(OUT_STDERR);
    char out[FS_PATHMAX];
    fs_findup(longer.c_str(), out);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("File path \".\" too long\n"), std::string::npos) << result.err;
}

// Directories the system makes get 0777 less the file-creation mask, as a
// shared study's results may be read by its group.
TEST(FsMkpath, CreatesEveryDirectoryOnce) {
  TempDir dir;
  dir.Chdir();
  mode_t mask = umask(002);
  ASSERT_EQ(fs_mkpath("one/two/three"), 0);
  umask(mask);
  for (const char* path : {"one", "one/two", "one/two/three"}) {
    EXPECT_EQ(os_isdir(path), 1) << path;
    EXPECT_EQ(Mode(dir / path) & 0777, 0775u) << path;
  }
  EXPECT_EQ(fs_mkpath("one/two/three"), 0);
  EXPECT_EQ(fs_mkpath((dir / "abs//x/").c_str()), 0);
  EXPECT_EQ(os_isdir("abs/x"), 1);
  EXPECT_EQ(fs_mkpath("."), 0);

  WriteFile(dir / "file", "");
  EXPECT_EQ(fs_mkpath("file/below"), -1);
  EXPECT_EQ(fs_mkpath(""), -1);
}

TEST(FsCopy, CopiesWholeFilesCreatingDirectories) {
  TempDir dir;
  dir.Chdir();
  std::string content = Pattern(3 * FS_BLOCKSIZE + 17);
  WriteFile(dir / "source", content);
  mode_t mask = umask(022);
  EXPECT_EQ(fs_copy("source", "out/sub/f"), static_cast<long>(content.size()));
  umask(mask);
  EXPECT_EQ(ReadFile(dir / "out/sub/f"), content);
  EXPECT_EQ(Mode(dir / "out") & 0777, 0755u);
  EXPECT_EQ(Mode(dir / "out/sub") & 0777, 0755u);

  // A longer target is truncated to the copy.
  WriteFile(dir / "short", "abc");
  EXPECT_EQ(fs_copy("short", "out/sub/f"), 3);
  EXPECT_EQ(ReadFile(dir / "out/sub/f"), "abc");
  WriteFile(dir / "empty", "");
  EXPECT_EQ(fs_copy("empty", "out/sub/f"), 0);
  EXPECT_EQ(ReadFile(dir / "out/sub/f"), "");
}

TEST(FsCopy, SourceIsFoundInAParent) {
  TempDir dir;
  MakeDirs(dir / "job");
  WriteFile(dir / "input", "shared");
  dir.Chdir();
  ASSERT_EQ(chdir("job"), 0);
  EXPECT_EQ(fs_copy("input", "local"), 6);
  EXPECT_EQ(ReadFile(dir / "job/local"), "shared");
  EXPECT_EQ(fs_append("input", "local"), 6);
  EXPECT_EQ(ReadFile(dir / "job/local"), "sharedshared");
}

TEST(FsCopy, BadSourcesAndTargetsLeaveFilesAlone) {
  TempDir dir;
  dir.Chdir();
  WriteFile(dir / "keep", "kept");
  MakeDirs(dir / "folder");
  WriteFile(dir / "plain", "plain");

  struct Case {
    const char* source;
    const char* target;
    long result;  // -1, or OS_REFUSED where a notice said what the file is
  };
  const Case cases[] = {
      {"missing", "keep", -1},              // no source: the target is not truncated
      {"folder", "keep", OS_REFUSED},       // a directory is no source
      {"plain", "folder", OS_REFUSED},      // nor a target
      {"plain", "keep/below", -1},          // a file where a directory belongs
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs_copy(c.source, c.target), c.result) << c.source << " -> " << c.target;
    EXPECT_EQ(fs_append(c.source, c.target), c.result) << c.source << " -> " << c.target;
    EXPECT_EQ(ReadFile(dir / "keep"), "kept");
    EXPECT_EQ(ReadFile(dir / "plain"), "plain");
  }
  EXPECT_EQ(os_isdir("folder"), 1);
}

TEST(FsCopy, ReadAndWriteErrorsAreMinusOne) {
  TempDir dir;
  dir.Chdir();
  WriteFile(dir / "source", Pattern(FS_BLOCKSIZE * 2));
  // Writes past a file size limit fail.
  auto result = RunChild([] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit{FS_BLOCKSIZE, FS_BLOCKSIZE};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    printf("%ld %ld\n", fs_copy("source", "copy"), fs_append("source", "appended"));
  });
  EXPECT_EQ(result.out, "-1 -1\n");
  // A device is refused as the target of either, with a notice.
  EXPECT_EQ(fs_append("source", "/dev/full"), OS_REFUSED);
  EXPECT_EQ(fs_copy("source", "/dev/full"), OS_REFUSED);
  // Reading the start of the process's own memory fails.
  EXPECT_EQ(fs_copy("/proc/self/mem", "target"), -1);
}

// Copy targets: a symbolic link is replaced, never written through; a FIFO,
// device or socket is refused with a notice naming it. A FIFO among the
// sources is refused too, and nothing blocks on one.
TEST(FsCopy, OnlyRegularFilesAreReadOrWritten) {
  TempDir dir;
  dir.Chdir();
  WriteFile(dir / "source", "new");
  WriteFile(dir / "elsewhere", "theirs");
  ASSERT_EQ(symlink("elsewhere", "link"), 0);
  EXPECT_EQ(fs_copy("source", "link"), 3);
  EXPECT_EQ(os_isfile("link"), 1);
  EXPECT_EQ(ReadFile(dir / "link"), "new");
  EXPECT_EQ(ReadFile(dir / "elsewhere"), "theirs");
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  EXPECT_EQ(fs_copy("source", "dangling"), 3);
  EXPECT_FALSE(Exists(dir / "nowhere"));
  int created = os_opentrunc("dangling");
  ASSERT_GE(created, 0);
  close(created);
  EXPECT_FALSE(Exists(dir / "nowhere"));

  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  auto result = RunChild([] {
    alarm(10);  // a blocking open would end the child
    error_seton(OUT_STDERR);
    printf("%ld %ld %ld %ld %d\n", fs_copy("source", "fifo"), fs_copy("fifo", "target"),
           fs_append("fifo", "target"), fs_copy("source", "/dev/null"), fs_openup("fifo"));
  });
  EXPECT_EQ(result.out, "-2 -2 -2 -2 -2\n");
  EXPECT_NE(result.err.find("File \"fifo\" is a FIFO, not a regular file: it is not written\n"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("File \"fifo\" is a FIFO, not a regular file: it is not read\n"), std::string::npos);
  EXPECT_NE(result.err.find("File \"/dev/null\" is a device, not a regular file: it is not written\n"),
            std::string::npos);
  EXPECT_FALSE(Exists(dir / "target"));
  struct stat status;
  ASSERT_EQ(lstat("fifo", &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// Another user's file at the name of a file written anew (a copy target, a
// list the job manager writes and sends) is replaced, not written through:
// what they hold open or write into it later never reaches the new file.
TEST(FsOpenTrunc, AnotherUsersFileIsReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempDir dir;
  dir.Chdir();
  WriteFile("list", "planted\n");
  ASSERT_EQ(chmod("list", 0666), 0);
  ASSERT_EQ(chown("list", 65534, 65534), 0);
  int theirs = open("list", O_RDWR | O_APPEND);
  ASSERT_GE(theirs, 0);
  int fd = os_opentrunc("list");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "ours\n", 5), 5);
  close(fd);
  ASSERT_EQ(write(theirs, "added\n", 6), 6);
  close(theirs);
  EXPECT_EQ(ReadFile("list"), "ours\n");
  struct stat status;
  ASSERT_EQ(stat("list", &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
}

TEST(FsCopy, OntoItselfKeepsTheFile) {
  TempDir dir;
  dir.Chdir();
  WriteFile(dir / "self", "content");
  ASSERT_EQ(symlink("self", "alias"), 0);
  EXPECT_EQ(fs_copy("self", "self"), 7);
  EXPECT_EQ(fs_copy("self", "alias"), 7);
  EXPECT_EQ(fs_copy("alias", "./self"), 7);
  EXPECT_EQ(ReadFile(dir / "self"), "content");

  // Appending a file to itself is refused.
  EXPECT_EQ(fs_append("self", "self"), -1);
  EXPECT_EQ(fs_append("self", "alias"), -1);
  EXPECT_EQ(ReadFile(dir / "self"), "content");
}

// Job directories hold hard links to their manager directory's files: a
// write to the job's name must leave the manager's file alone.
TEST(FsCopy, HardLinkedTargetsAreDetached) {
  TempDir dir;
  MakeDirs(dir / "manager/job");
  dir.Chdir();
  WriteFile(dir / "manager/input", "manager's");
  ASSERT_EQ(chmod((dir / "manager/input").c_str(), 0640), 0);
  WriteFile(dir / "new", "job's");
  auto relink = [] {
    unlink("manager/job/input");
    return link("manager/input", "manager/job/input");
  };

  // The append goes to a private copy of the old content, same mode.
  ASSERT_EQ(relink(), 0);
  EXPECT_EQ(fs_append("new", "manager/job/input"), 5);
  EXPECT_EQ(ReadFile(dir / "manager/job/input"), "manager'sjob's");
  EXPECT_EQ(Mode(dir / "manager/job/input"), 0640u);
  EXPECT_EQ(ReadFile(dir / "manager/input"), "manager's");
  DIR* handle = os_opendir("manager/job");
  ASSERT_NE(handle, nullptr);
  std::set<std::string> names;
  while (const char* name = os_readdir(handle)) names.insert(name);
  os_closedir(handle);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "input"}));  // no copy left over

  ASSERT_EQ(relink(), 0);
  EXPECT_EQ(fs_copy("new", "manager/job/input"), 5);
  EXPECT_EQ(ReadFile(dir / "manager/job/input"), "job's");
  EXPECT_EQ(ReadFile(dir / "manager/input"), "manager's");

  ASSERT_EQ(relink(), 0);
  int truncated = os_opentrunc("manager/job/input");
  ASSERT_GE(truncated, 0);
  close(truncated);
  EXPECT_EQ(ReadFile(dir / "manager/job/input"), "");
  EXPECT_EQ(ReadFile(dir / "manager/input"), "manager's");

  // A symbolic link in the manager directory, linked into the job directory
  // with the rest, reaches the job's hard link of the shared file: a copy
  // replaces the link, an append is refused.
  ASSERT_EQ(relink(), 0);
  ASSERT_EQ(symlink("input", "manager/alias"), 0);
  ASSERT_EQ(link("manager/alias", "manager/job/alias"), 0);
  EXPECT_EQ(fs_copy("new", "manager/job/alias"), 5);
  errno = EMLINK;  // left by an earlier call: the refusal is still one
  EXPECT_EQ(fs_append("new", "manager/alias"), OS_REFUSED);
  EXPECT_EQ(ReadFile(dir / "manager/job/alias"), "job's");
  EXPECT_EQ(ReadFile(dir / "manager/input"), "manager's");
  EXPECT_EQ(ReadFile(dir / "manager/job/input"), "manager's");
}

// A run directory that others may write, where a stranger planted entries
// at the names of the member's outputs: nothing the member writes goes
// through them to the stranger's choice of file, or to the stranger. Each
// refusal is a notice naming the entry, and the step fails.
TEST(FsOutputs, EntriesAStrangerPlantedAreNeverWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  TempDir victims;  // root's own, out of the stranger's reach
  WriteFile(victims / "victim", "secret\n");
  ASSERT_EQ(chmod((victims / "victim").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((victims / "rootonly").c_str(), 0700), 0);
  WriteFile(victims / "rootonly/r", "kept\n");
  TempDir run;
  ASSERT_EQ(chmod(run.path().c_str(), 01777), 0);
  run.Chdir();
  WriteFile("source", "result\n");
  testsupport::ChildResult planted = testsupport::RunAsStranger(
      "ln -s " + victims / "victim" + " log && ln -s " + victims / "rootonly" +
      " results && mkfifo errors && echo forged > theirs && chmod 666 theirs && mkdir -m 777 shared");
  ASSERT_EQ(planted.status, 0) << planted.err;
  int reader = open("errors", O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // the stranger listening
  ASSERT_GE(reader, 0);

  struct Case {
    const char* what;
    std::function<long()> write;
    const char* notice;
  };
  const Case cases[] = {
      {"append to a link", [] { return fs_append("source", "log"); },
       "File \"log\" is a symbolic link: it is not written\n"},
      {"append to a FIFO", [] { return fs_append("source", "errors"); },
       "File \"errors\" is a FIFO, not a regular file: it is not written\n"},
      {"append to their file", [] { return fs_append("source", "theirs"); },
       "File \"theirs\" belongs to another user: it is not written\n"},
      {"copy through a linked directory", [] { return fs_copy("source", "results/r"); },
       "Directory \"results\" is a symbolic link in a shared directory, where links are not followed: "
       "nothing is written into it\n"},
      {"copy into their directory", [] { return fs_copy("source", "shared/sub/r"); },
       "Directory \"shared\" belongs to another user: nothing is written into it\n"},
      {"directories made through a linked directory",
       [] { return static_cast<long>(fs_mkpath("results/new")); },
       "Directory \"results\" is a symbolic link in a shared directory"},
      {"a copy's target truncated", [] { return static_cast<long>(std::min(os_opentrunc("shared/r"), 0)); },
       "Directory \"shared\" belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ChildResult child = RunChild([&] {
      alarm(10);  // an open that blocked would end the child
      error_seton(OUT_STDERR);
      printf("%ld", c.write());
    });
    // A refusal is its own result: the notice has said which file and why.
    EXPECT_EQ(child.out, std::to_string(OS_REFUSED));
    EXPECT_NE(child.err.find(c.notice), std::string::npos) << child.err;
  }
  char got[16];
  EXPECT_EQ(read(reader, got, sizeof got), 0);  // nothing came, and no writer is left
  close(reader);
  EXPECT_EQ(ReadFile(victims / "victim"), "secret\n");
  EXPECT_EQ(testsupport::Entries(victims / "rootonly"), std::vector<std::string>{"r"});
  EXPECT_EQ(ReadFile(victims / "rootonly/r"), "kept\n");
  EXPECT_EQ(ReadFile("theirs"), "forged\n");
  EXPECT_EQ(testsupport::Entries("shared"), std::vector<std::string>{});

  // The member's own link, in a directory nobody else may write, is followed.
  TempDir own;
  ASSERT_EQ(symlink(victims.path().c_str(), (own / "out").c_str()), 0);
  EXPECT_EQ(fs_copy("source", (own / "out/mine").c_str()), 7);
  EXPECT_EQ(ReadFile(victims / "mine"), "result\n");
}

// Files the system creates are not executable unless they copy an
// executable file; a copy target of the user's that already exists keeps its
// mode, and gains execute bits only from an executable source.
TEST(FsOutputs, NewFilesAreModeReadWriteLessTheMask) {
  TempDir dir;
  dir.Chdir();
  WriteFile("data", "d");
  WriteFile("program", "p");
  ASSERT_EQ(chmod("program", 0755), 0);
  WriteFile("kept", "");
  ASSERT_EQ(chmod("kept", 0600), 0);
  WriteFile("private", "");
  ASSERT_EQ(chmod("private", 0600), 0);
  mode_t mask = umask(027);
  EXPECT_EQ(fs_copy("data", "sub/data"), 1);
  EXPECT_EQ(fs_copy("program", "sub/program"), 1);
  EXPECT_EQ(fs_append("program", "appended"), 1);
  EXPECT_EQ(fs_copy("data", "kept"), 1);
  EXPECT_EQ(fs_copy("program", "private"), 1);
  int truncated = os_opentrunc("truncated");
  umask(mask);
  ASSERT_GE(truncated, 0);
  close(truncated);
  const std::pair<const char*, unsigned> modes[] = {
      {"sub/data", 0640}, {"sub/program", 0750}, {"appended", 0640}, {"kept", 0600},
      {"private", 0700},  {"truncated", 0640},
  };
  for (const auto& [path, mode] : modes) EXPECT_EQ(Mode(dir / path), mode) << path;
}

// What was held beside a target is appended from the file itself, whatever
// its name holds by then.
TEST(FsAppend, FromAnOpenFileWhateverItsNameHolds) {
  TempDir dir;
  dir.Chdir();
  WriteFile("held", "arrived\n");
  int fd = open("held", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 3, SEEK_SET), 3);
  WriteFile("planted", "planted\n");
  ASSERT_EQ(rename("planted", "held"), 0);
  WriteFile("log", "first\n");
  EXPECT_EQ(fs_appendopen(fd, "log"), 8);
  close(fd);
  EXPECT_EQ(ReadFile("log"), "first\narrived\n");
}

TEST(FsAppend, AppendsAndCreates) {
  TempDir dir;
  dir.Chdir();
  std::string content = Pattern(FS_BLOCKSIZE + 1);
  WriteFile(dir / "part", content);
  EXPECT_EQ(fs_append("part", "whole/log"), static_cast<long>(content.size()));
  EXPECT_EQ(fs_append("part", "whole/log"), static_cast<long>(content.size()));
  EXPECT_EQ(ReadFile(dir / "whole/log"), content + content);
}

}  // namespace
