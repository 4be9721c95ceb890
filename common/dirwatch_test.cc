#include "common/dirwatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

constexpr char EXCLUDED[] = "__job.";

class DirWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    watch_ = dirwatch_new(EXCLUDED);
    ASSERT_NE(watch_, nullptr);
    ASSERT_EQ(mkdir(dir().c_str(), 0700), 0);
  }
  void TearDown() override { dirwatch_free(watch_); }

  std::string dir() const { return top_ / "watched"; }

  // What the watch says the directory holds, sorted.
  std::vector<std::string> Listed(const std::string& directory) {
    std::vector<std::string> names;
    EXPECT_EQ(dirwatch_names(watch_, directory.c_str(), &names), 0);
    std::sort(names.begin(), names.end());
    return names;
  }
  // What a reading of the directory finds, sorted, the excluded names aside.
  std::vector<std::string> Read(const std::string& directory) {
    std::vector<std::string> names;
    for (const std::string& name : testsupport::Entries(directory)) {
      if (name.rfind(EXCLUDED, 0) != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // More changes in dir() than the kernel keeps notices of: an excluded
  // file made and removed again and again. False when that would take too
  // long.
  bool Flood() {
    long queued = std::stol(testsupport::ReadFile("/proc/sys/fs/inotify/max_queued_events"));
    if (queued > 100000) return false;
    const std::string flood = dir() + "/" + EXCLUDED + "flood";
    for (long i = 0; i <= queued / 2; ++i) {
      WriteFile(flood, "");
      unlink(flood.c_str());
    }
    return true;
  }

  TempDir top_;
  DirWatch* watch_ = nullptr;
};

// Every kind of change between two askings shows, as a reading of the
// directory would show it; names with the excluded prefix never do.
TEST_F(DirWatchTest, FollowsEveryChangeAsAReadingWouldSeeIt) {
  WriteFile(dir() + "/first", "");
  WriteFile(dir() + "/__job.1__", "");
  EXPECT_EQ(Listed(dir()), std::vector<std::string>{"first"});
  const std::string outside = top_ / "outside";
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"file made", [&] { WriteFile(dir() + "/made", "x"); }},
      {"directory made", [&] { mkdir((dir() + "/subdir").c_str(), 0700); }},
      {"excluded directory made", [&] { mkdir((dir() + "/__job.2__").c_str(), 0700); }},
      {"symbolic link made", [&] { symlink("first", (dir() + "/link").c_str()); }},
      {"two entries exchanged",
       [&] {
         ASSERT_EQ(renameat2(AT_FDCWD, (dir() + "/first").c_str(), AT_FDCWD, (dir() + "/link").c_str(),
                             RENAME_EXCHANGE),
                   0);
       }},
      {"hard link made", [&] { link((dir() + "/made").c_str(), (dir() + "/hard").c_str()); }},
      {"renamed inside", [&] { rename((dir() + "/made").c_str(), (dir() + "/renamed").c_str()); }},
      {"renamed to an excluded name", [&] { rename((dir() + "/hard").c_str(), (dir() + "/__job.x").c_str()); }},
      {"renamed from an excluded name", [&] { rename((dir() + "/__job.1__").c_str(), (dir() + "/back").c_str()); }},
      {"moved out", [&] { rename((dir() + "/renamed").c_str(), outside.c_str()); }},
      {"moved in", [&] { rename(outside.c_str(), (dir() + "/returned").c_str()); }},
      {"file removed", [&] { unlink((dir() + "/first").c_str()); }},
      {"directory removed", [&] { rmdir((dir() + "/subdir").c_str()); }},
      {"made and removed between askings",
       [&] {
         WriteFile(dir() + "/brief", "");
         unlink((dir() + "/brief").c_str());
       }},
      {"a change inside an entry", [&] { WriteFile(dir() + "/__job.2__/inside", ""); }},
  };
  for (const auto& [what, change] : changes) {
    change();
    EXPECT_EQ(Listed(dir()), Read(dir())) << what;
  }
  EXPECT_EQ(Listed(dir()), (std::vector<std::string>{"back", "link", "returned"}));
}

// A directory removed, or renamed away, and another made under its path:
// the listing is the new directory's.
TEST_F(DirWatchTest, ADirectoryReplacedUnderItsPathIsReadAfresh) {
  WriteFile(dir() + "/old", "");
  EXPECT_EQ(Listed(dir()), std::vector<std::string>{"old"});
  unlink((dir() + "/old").c_str());
  ASSERT_EQ(rmdir(dir().c_str()), 0);
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(dirwatch_names(watch_, dir().c_str(), &names), -1);
  EXPECT_TRUE(names.empty());
  ASSERT_EQ(mkdir(dir().c_str(), 0700), 0);
  WriteFile(dir() + "/new", "");
  EXPECT_EQ(Listed(dir()), std::vector<std::string>{"new"});

  ASSERT_EQ(rename(dir().c_str(), (top_ / "away").c_str()), 0);
  ASSERT_EQ(mkdir(dir().c_str(), 0700), 0);
  WriteFile(dir() + "/newer", "");
  EXPECT_EQ(Listed(dir()), std::vector<std::string>{"newer"});
  // The one renamed away is a directory of its own under its new path.
  WriteFile(top_ / "away/later", "");
  EXPECT_EQ(Listed(top_ / "away"), (std::vector<std::string>{"later", "new"}));
  EXPECT_EQ(Listed(dir()), std::vector<std::string>{"newer"});
}

// The path comes to name another directory while the one watched gets no
// notice of it: the listing is the other directory's, and follows it.
TEST_F(DirWatchTest, APathNamingAnotherDirectoryWithoutANoticeIsReadAfresh) {
  // Each case watches base/parent/watched, parent being a directory or a
  // symbolic link to base/first. held stays open to the case's end.
  int held = -1;
  struct Case {
    const char* what;
    bool linked;
    std::function<void(const std::string& base)> replace;
  };
  const Case cases[] = {
      {"removed while still open, and made anew", false,
       [&held](const std::string& base) {
         const std::string path = base + "/parent/watched";
         held = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         ASSERT_GE(held, 0);
         ASSERT_EQ(unlink((path + "/old").c_str()), 0);
         ASSERT_EQ(rmdir(path.c_str()), 0);
         ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
       }},
      {"its parent renamed away, and another made", false,
       [](const std::string& base) {
         ASSERT_EQ(rename((base + "/parent").c_str(), (base + "/away").c_str()), 0);
         ASSERT_EQ(mkdir((base + "/parent").c_str(), 0700), 0);
         ASSERT_EQ(mkdir((base + "/parent/watched").c_str(), 0700), 0);
       }},
      {"its parent, a symbolic link, pointed at another directory", true,
       [](const std::string& base) {
         ASSERT_EQ(mkdir((base + "/second").c_str(), 0700), 0);
         ASSERT_EQ(mkdir((base + "/second/watched").c_str(), 0700), 0);
         ASSERT_EQ(symlink("second", (base + "/link").c_str()), 0);
         ASSERT_EQ(rename((base + "/link").c_str(), (base + "/parent").c_str()), 0);
       }},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = top_ / ("case" + std::to_string(number++));
    const std::string path = base + "/parent/watched";
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    if (c.linked) {
      ASSERT_EQ(mkdir((base + "/first").c_str(), 0700), 0);
      ASSERT_EQ(symlink("first", (base + "/parent").c_str()), 0);
    } else {
      ASSERT_EQ(mkdir((base + "/parent").c_str(), 0700), 0);
    }
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    WriteFile(path + "/old", "");
    EXPECT_EQ(Listed(path), std::vector<std::string>{"old"});
    c.replace(base);
    WriteFile(path + "/new", "");
    EXPECT_EQ(Listed(path), std::vector<std::string>{"new"});
    WriteFile(path + "/later", "");
    EXPECT_EQ(Listed(path), (std::vector<std::string>{"later", "new"}));
    if (held >= 0) close(held);
    held = -1;
  }
}

// Two paths naming one directory (it and a symbolic link to it) share the
// kernel's watch of it: both listings follow its changes, and when the link
// comes to name another directory, whichever path is asked first, the
// directory's own listing still follows it and the link's follows the other.
TEST_F(DirWatchTest, TwoPathsNamingOneDirectoryEachFollowWhatTheyName) {
  for (bool directoryFirst : {true, false}) {
    SCOPED_TRACE(directoryFirst ? "the directory asked first" : "the link asked first");
    const std::string base = top_ / (directoryFirst ? "first" : "second");
    const std::string path = base + "/watched";
    const std::string alias = base + "/alias";
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(symlink("watched", alias.c_str()), 0);
    WriteFile(path + "/old", "");
    EXPECT_EQ(Listed(path), std::vector<std::string>{"old"});
    EXPECT_EQ(Listed(alias), std::vector<std::string>{"old"});
    WriteFile(path + "/made", "");
    unlink((path + "/old").c_str());
    EXPECT_EQ(Listed(path), std::vector<std::string>{"made"});
    EXPECT_EQ(Listed(alias), std::vector<std::string>{"made"});

    ASSERT_EQ(mkdir((base + "/other").c_str(), 0700), 0);
    WriteFile(base + "/other/elsewhere", "");
    ASSERT_EQ(symlink("other", (base + "/link").c_str()), 0);
    ASSERT_EQ(rename((base + "/link").c_str(), alias.c_str()), 0);
    if (directoryFirst) {
      EXPECT_EQ(Listed(path), std::vector<std::string>{"made"});
    }
    EXPECT_EQ(Listed(alias), std::vector<std::string>{"elsewhere"});
    WriteFile(path + "/later", "");
    WriteFile(base + "/other/more", "");
    EXPECT_EQ(Listed(path), (std::vector<std::string>{"later", "made"}));
    EXPECT_EQ(Listed(alias), (std::vector<std::string>{"elsewhere", "more"}));
    unlink((path + "/made").c_str());
    EXPECT_EQ(Listed(path), std::vector<std::string>{"later"});
  }
}

// More changes than the kernel keeps notices of between two askings: the
// listing is read again, and is what the directory holds.
TEST_F(DirWatchTest, LostNoticesMeanAFreshReading) {
  WriteFile(dir() + "/early", "");
  EXPECT_EQ(Listed(dir()), std::vector<std::string>{"early"});
  if (!Flood()) GTEST_SKIP() << "the kernel keeps more than 100000 notices";
  unlink((dir() + "/early").c_str());
  WriteFile(dir() + "/late", "");
  EXPECT_EQ(Listed(dir()), std::vector<std::string>{"late"});
  WriteFile(dir() + "/later", "");
  EXPECT_EQ(Listed(dir()), (std::vector<std::string>{"late", "later"}));
}

// Notices lost while the directory went and another came under its path
// (which may reuse its inode number): the new one is watched.
TEST_F(DirWatchTest, ADirectoryReplacedWhileNoticesWereLostIsWatchedAfresh) {
  WriteFile(dir() + "/old", "");
  EXPECT_EQ(Listed(dir()), std::vector<std::string>{"old"});
  if (!Flood()) GTEST_SKIP() << "the kernel keeps more than 100000 notices";
  ASSERT_EQ(unlink((dir() + "/old").c_str()), 0);
  ASSERT_EQ(rmdir(dir().c_str()), 0);
  ASSERT_EQ(mkdir(dir().c_str(), 0700), 0);
  WriteFile(dir() + "/new", "");
  EXPECT_EQ(Listed(dir()), std::vector<std::string>{"new"});
  WriteFile(dir() + "/later", "");
  EXPECT_EQ(Listed(dir()), (std::vector<std::string>{"later", "new"}));
}

}  // namespace
