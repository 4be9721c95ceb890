// Copies, appends and directories made in a shared project directory: the
// user runs them as a user of their own, and another member of the user's
// group (a second uid with the same group) has planted entries there first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/fs.h"
#include "common/os.h"
#include "tests/support/testsupport.h"

namespace {

// The test's helpers, its users among them.
using namespace testsupport;
using Lines = std::vector<std::string>;

const char PRIVATE[] = "PRIVATE-BYTES of the user\n";

// A directory owned by uid and gid with mode.
void MakeOwned(const std::string& path, int uid, int gid, mode_t mode) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A file of the user's with content and mode.
void WriteOwned(const std::string& path, const std::string& content, mode_t mode, int uid = SHARED_USER,
                int gid = SHARED_GROUP) {
  WriteFile(path, content);
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Runs body in the directory as uid and gid with the mask, its reports on
// standard error: what it did.
ChildResult RunAs(int uid, int gid, int mask, const std::string& directory, const std::function<long()>& body) {
  return RunChild([&] {
    alarm(10);  // an open that blocked would end the child
    if (!BecomeUser(uid, gid, mask) || chdir(directory.c_str()) != 0) _exit(3);
    error_seton(OUT_STDERR);
    printf("%ld", body());
  });
}

// The user's home (0700, holding a private file) and a study directory of
// the user's in the group's shared project directory, below a directory of
// the test's that both users may pass through.
class SharedStudy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
    ASSERT_EQ(chmod(top_.path().c_str(), 0711), 0);
    MakeOwned(home_, SHARED_USER, SHARED_USER, 0700);
    WriteOwned(home_ + "/secret", PRIVATE, 0600);
  }

  void MakeStudy(mode_t mode) {
    MakeOwned(study_, SHARED_USER, SHARED_GROUP, mode);
    WriteOwned(study_ + "/in.txt", "input\n", 0644);
  }

  // Runs the shell line in the study as the member.
  void Plant(const std::string& line) {
    ChildResult planted = RunAsUser(SHARED_MEMBER, SHARED_GROUP, "cd " + study_ + " && " + line);
    ASSERT_EQ(planted.status, 0) << line << ": " << planted.err;
  }

  TempDir top_;
  std::string home_ = top_ / "home";
  std::string study_ = top_ / "study";
};

// Every way a member's entry could steer the user's copy: each step is
// refused with a notice that names the path as the task wrote it and the
// rule, no private byte reaches the study, and nothing is written outside it.
TEST_F(SharedStudy, AMembersEntriesSteerNoCopy) {
  const std::string tmpName = "tessary-shared-" + std::to_string(getpid());
  struct Case {
    const char* what;
    mode_t mode;
    int mask;
    std::string plant;
    std::function<long()> step;
    std::string notice;
  };
  const Case cases[] = {
      {"a link at a copy source", 02770, 002, "rm -f in.txt && ln -s " + home_ + "/secret in.txt",
       [] { return fs_copy("in.txt", "out.txt"); },
       "File \"in.txt\" is a symbolic link in a shared directory, where links are not followed: it is not read\n"},
      {"a link on a source's way", 02775, 022, "ln -s " + home_ + " data",
       [] { return fs_copy("data/secret", "out.txt"); },
       "File \"data\" is a symbolic link in a shared directory, where links are not followed: it is not read\n"},
      {"a link at a target's directory", 02770, 022, "mkdir results && mv results results.old && ln -s " + home_ + " results",
       [] { return fs_copy("in.txt", "results/out.txt"); },
       "Directory \"results\" is a symbolic link in a shared directory, where links are not followed: nothing is "
       "written into it\n"},
      {"a link to /tmp at a target's directory", 02775, 002, "ln -s /tmp results",
       [tmpName] { return fs_copy("in.txt", ("results/" + tmpName).c_str()); },
       "Directory \"results\" is a symbolic link in a shared directory"},
      {"directories made through a link", 02770, 002, "ln -s " + home_ + " results",
       [] { return static_cast<long>(fs_mkpath("results/sub")); }, "Directory \"results\" is a symbolic link"},
      {"a link at an append target", 02770, 002, "ln -s " + home_ + "/secret log",
       [] { return fs_append("in.txt", "log"); }, "File \"log\" is a symbolic link: it is not written\n"},
      {"a FIFO as a source", 02775, 022, "mkfifo -m 666 fifo", [] { return fs_copy("fifo", "out.txt"); },
       "File \"fifo\" is a FIFO, not a regular file: it is not read\n"},
      {"a FIFO as a target", 02770, 002, "mkfifo -m 666 fifo", [] { return fs_copy("in.txt", "fifo"); },
       "File \"fifo\" is a FIFO, not a regular file: it is not written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeStudy(c.mode);
    Plant(c.plant);
    ChildResult child = RunAs(SHARED_USER, SHARED_GROUP, c.mask, study_, c.step);
    EXPECT_EQ(child.out, std::to_string(OS_REFUSED)) << child.err;
    EXPECT_NE(child.err.find(c.notice), std::string::npos) << child.err;
    EXPECT_EQ(FilesHolding(study_, "PRIVATE-BYTES"), Lines{});
    EXPECT_EQ(Entries(home_), Lines{"secret"});
    EXPECT_EQ(ReadFile(home_ + "/secret"), PRIVATE);
    EXPECT_FALSE(Exists("/tmp/" + tmpName));
    ASSERT_EQ(RunProgram("/bin/rm", {"rm", "-rf", study_}).status, 0);
  }
}

// What a member may give: a file of their own is read as a source, and one
// at a target's name is replaced by a new file of the user's, the member's
// file left as it was. Directories the copy makes get 0777 less the mask.
TEST_F(SharedStudy, AMembersOwnFilesAreReadAndNeverWrittenThrough) {
  MakeStudy(02770);
  Plant("echo theirs > theirs.txt && echo planted > out.txt && chmod 666 out.txt && ln out.txt kept");
  ChildResult child = RunAs(SHARED_USER, SHARED_GROUP, 002, study_, [] {
    return fs_copy("theirs.txt", "results/theirs.txt") + fs_copy("in.txt", "out.txt");
  });
  EXPECT_EQ(child.out, "13") << child.err;
  EXPECT_EQ(ReadFile(study_ + "/results/theirs.txt"), "theirs\n");
  EXPECT_EQ(ReadFile(study_ + "/out.txt"), "input\n");
  EXPECT_EQ(ReadFile(study_ + "/kept"), "planted\n");
  struct stat status;
  ASSERT_EQ(stat((study_ + "/out.txt").c_str(), &status), 0);
  EXPECT_EQ(static_cast<int>(status.st_uid), SHARED_USER);
  ASSERT_EQ(stat((study_ + "/results").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 02775u);  // the setgid bit comes from the study
}

// Links nobody else may change are followed: the user's own in the user's
// private directory, and in a sticky directory the user's own but not a
// member's; in a directory that only the user's private group may write,
// the user's links too.
TEST_F(SharedStudy, LinksNobodyElseMayChangeAreFollowed) {
  MakeStudy(02770);
  // The user's home holds a link to the study's input and one to a
  // directory of the study.
  MakeOwned(study_ + "/data", SHARED_USER, SHARED_GROUP, 02770);
  ASSERT_EQ(symlink((study_ + "/in.txt").c_str(), (home_ + "/in").c_str()), 0);
  ASSERT_EQ(symlink((study_ + "/data").c_str(), (home_ + "/data").c_str()), 0);
  ChildResult own = RunAs(SHARED_USER, SHARED_GROUP, 022, home_, [] {
    return fs_copy("in", "data/copied") + fs_copy("data/copied", "back");
  });
  EXPECT_EQ(own.out, "12") << own.err;
  EXPECT_EQ(ReadFile(home_ + "/back"), "input\n");

  std::string sticky = top_ / "sticky";
  MakeOwned(sticky, 0, 0, 01777);
  ASSERT_EQ(symlink((study_ + "/in.txt").c_str(), (sticky + "/mine").c_str()), 0);
  ASSERT_EQ(lchown((sticky + "/mine").c_str(), SHARED_USER, SHARED_GROUP), 0);
  ASSERT_EQ(RunAsUser(SHARED_MEMBER, SHARED_GROUP, "ln -s " + home_ + "/secret " + sticky + "/theirs").status,
            0);
  ChildResult inSticky = RunAs(SHARED_USER, SHARED_GROUP, 022, sticky, [] {
    return fs_copy("mine", "copy") * 100 + fs_copy("theirs", "copy2");
  });
  EXPECT_EQ(inSticky.out, std::to_string(6 * 100 + OS_REFUSED)) << inSticky.err;
  EXPECT_FALSE(Exists(sticky + "/copy2"));

  // A group that holds nobody but its user: that user's own links in a
  // directory the group may write are followed. "daemon" is such a user on
  // Debian.
  struct passwd* daemon = getpwnam("daemon");
  struct group* group = daemon ? getgrgid(daemon->pw_gid) : nullptr;
  if (!group || std::string(group->gr_name) != "daemon" || group->gr_mem[0]) {
    GTEST_SKIP() << "no user \"daemon\" with a group of its own";
  }
  int uid = static_cast<int>(daemon->pw_uid);
  int gid = static_cast<int>(daemon->pw_gid);
  std::string alone = top_ / "alone";
  MakeOwned(alone, uid, gid, 02770);
  WriteOwned(alone + "/in.txt", "alone\n", 0644, uid, gid);
  ASSERT_EQ(RunAsUser(uid, gid, "cd " + alone + " && ln -s in.txt link && mkdir d && ln -s d out").status, 0);
  ChildResult privateGroup = RunAs(uid, gid, 002, alone, [] { return fs_copy("link", "out/copy"); });
  EXPECT_EQ(privateGroup.out, "6") << privateGroup.err;
  EXPECT_EQ(ReadFile(alone + "/d/copy"), "alone\n");
}

}  // namespace
