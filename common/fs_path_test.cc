#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/fs.h"
#include "tests/support/testsupport.h"

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

TEST(FsPath, DirnameAndBasename) {
  struct Case {
    const char* path;
    const char* dirname;
    const char* basename;
  };
  const Case cases[] = {
      {"x", ".", "x"},        {"a/b", "a", "b"},       {"a/b/", "a/b", ""},
      {"/x", ".", "x"},       {"a/", "a", ""},         {"", ".", ""},
      {"//x", "/", "x"},      {"../../f.c", "../..", "f.c"},
  };
  for (const Case& c : cases) {
    char out[FS_PATHMAX];
    fs_dirname(c.path, out);
    EXPECT_STREQ(out, c.dirname) << "dirname of \"" << c.path << "\"";
    fs_basename(c.path, out);
    EXPECT_STREQ(out, c.basename) << "basename of \"" << c.path << "\"";
  }
}

TEST(FsPath, LongPathsAreCutToTheBuffer) {
  std::string path(3000, 'd');
  path += "/";
  path += std::string(2000, 'b');
  char out[FS_PATHMAX];
  fs_dirname(path.c_str(), out);
  EXPECT_EQ(std::string(out), std::string(FS_PATHMAX - 1, 'd'));
  fs_basename(path.c_str(), out);
  EXPECT_EQ(std::string(out), std::string(FS_PATHMAX - 1, 'b'));
}

TEST(FsPath, Extension) {
  struct Case {
    const char* name;
    const char* extension;
  };
  const Case cases[] = {
      {"a.b.c", "c"}, {"abc", "abc"}, {".abc", "abc"}, {"abc.", ""}, {"", ""}, {"job.7", "7"},
  };
  for (const Case& c : cases) {
    const char* result = fs_extension(c.name);
    EXPECT_STREQ(result, c.extension) << "extension of \"" << c.name << "\"";
    // The result points into the name itself.
    EXPECT_GE(result, c.name);
    EXPECT_LE(result, c.name + std::string(c.name).size());
  }
}

TEST(FsPath, NextSlash) {
  struct Case {
    const char* path;
    int from;
    int to;
  };
  const Case cases[] = {
      {"one/two", 0, 3}, {"one/two", 3, 7}, {"/a/b", 0, 2}, {"a//b", 1, 2},
      {"abc", 0, 3},     {"abc", 3, 3},  // at the end it stays there
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs_nextslash(c.path + c.from) - c.path, c.to)
        << "from " << c.from << " in \"" << c.path << "\"";
  }
}

// Sets PATH for the scope of one test, restoring it afterwards.
class ScopedPath {
 public:
  explicit ScopedPath(const char* value) {
    if (const char* old = getenv("PATH")) saved_ = old;
    if (value) setenv("PATH", value, 1);
    else unsetenv("PATH");
  }
  ~ScopedPath() {
    if (saved_) setenv("PATH", saved_->c_str(), 1);
    else unsetenv("PATH");
  }

 private:
  std::optional<std::string> saved_;
};

TEST(FsFindExec, SearchesPathElementsInOrder) {
  TempDir dir;
  dir.Chdir();
  ASSERT_EQ(mkdir((dir / "first").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "second").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "third-longer").c_str(), 0700), 0);
  WriteFile(dir / "second/ovtjobmanager", "");
  WriteFile(dir / "third-longer/ovtjobmanager", "");
  // Not taken: a bare name is never looked up in the current directory.
  WriteFile(dir / "ovtjobmanager", "");

  std::string path = ":" + (dir / "first") + "::" + (dir / "second") + ":" + (dir / "third-longer");
  ScopedPath scoped(path.c_str());
  char out[FS_PATHMAX];
  ASSERT_EQ(fs_findexec("ovtjobmanager", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), dir / "second/ovtjobmanager");
  EXPECT_EQ(fs_findexec("missing", out, sizeof out), -1);
  EXPECT_EQ(fs_findexec("", out, sizeof out), -1);
  // An element whose path the output cannot hold gives nothing.
  std::size_t length = (dir / "second/ovtjobmanager").size();
  EXPECT_EQ(fs_findexec("ovtjobmanager", out, length), -1);
  ASSERT_EQ(fs_findexec("ovtjobmanager", out, length + 1), 0);
  EXPECT_EQ(std::string(out), dir / "second/ovtjobmanager");
}

TEST(FsFindExec, EmptyElementsDoNotStandForTheCurrentDirectory) {
  TempDir dir;
  dir.Chdir();
  WriteFile(dir / "tool", "");
  char out[FS_PATHMAX];
  for (const char* path : {"", ":", "::", "/nonexistent-dir:"}) {
    ScopedPath scoped(path);
    EXPECT_EQ(fs_findexec("tool", out, sizeof out), -1) << "PATH \"" << path << "\"";
  }
  ScopedPath unset(nullptr);
  EXPECT_EQ(fs_findexec("tool", out, sizeof out), -1);
}

TEST(FsFindExec, NameWithSlashIsTakenAsItIs) {
  TempDir dir;
  dir.Chdir();
  WriteFile(dir / "tool", "");
  ScopedPath scoped("/usr/bin:/bin");
  char out[FS_PATHMAX];
  ASSERT_EQ(fs_findexec("./tool", out, sizeof out), 0);
  EXPECT_STREQ(out, "./tool");
  ASSERT_EQ(fs_findexec((dir / "tool").c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), dir / "tool");
  EXPECT_EQ(fs_findexec("./missing", out, sizeof out), -1);
  EXPECT_EQ(fs_findexec("./tool", out, 6), -1);  // no room for the terminator
}

}  // namespace
