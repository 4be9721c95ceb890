// A study in a shared project directory (mode 2770 or 2775, the user's
// umask 002 or 022), run by the headless Dispatcher as a user of its own on
// a node host, while another member of the user's group attacks it from the
// same group: nothing the member plants runs, no private byte of the user's
// reaches a result, nothing is written outside the run's own paths, each
// refusal is a notice that names the path, and the run's other jobs are
// done. Without an attacker the example study runs in a shared directory
// exactly as in a private one.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "generator/gencommands.h"
#include "tests/support/background.h"
#include "tests/support/dispatch.h"
#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"

namespace {

using namespace testsupport;
using Lines = std::vector<std::string>;

const char PRIVATE[] = "PRIVATE-BYTES of the user\n";
constexpr int JOBS = 8;

// A directory owned by uid and gid with mode.
void MakeOwned(const std::string& path, int uid, int gid, mode_t mode) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A file of the user's.
void WriteOwned(const std::string& path, const std::string& content, mode_t mode) {
  WriteFile(path, content);
  ASSERT_EQ(chown(path.c_str(), SHARED_USER, SHARED_GROUP), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// The headless Dispatcher on "t.run" in directory, as the user with the
// mask, the daemons on its search path: what it did. What it started may
// outlive it for a moment (WaitNoProcessIn).
ChildResult DispatchAs(const std::string& directory, int mask) {
  std::string path = std::string(DAEMONS_DIR) + ":/usr/bin:/bin";
  ChildResult run = RunChild([&] {
    setsid();
    if (!BecomeUser(SHARED_USER, SHARED_GROUP, mask) || chdir(directory.c_str()) != 0) _exit(126);
    setenv("PATH", path.c_str(), 1);
    execl(DISPATCH_RUN, "dispatch-run", "-t", "240", "t.run", static_cast<char*>(nullptr));
    _exit(127);
  });
  return run;
}

// A node host whose login user runs the node server; the user's home (0700,
// holding a private file) and a place for the marker that planted text
// would leave, below a directory of the test's that everybody may pass.
class SharedStudyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hosts_.skipReason().empty()) GTEST_SKIP() << hosts_.skipReason();
    ASSERT_TRUE(hosts_.ready()) << hosts_.error();
    ASSERT_TRUE(hosts_.ResolveHere()) << hosts_.error();
    ASSERT_EQ(chmod(top_.path().c_str(), 0711), 0);
    MakeOwned(home_, SHARED_USER, SHARED_GROUP, 0700);
    WriteOwned(home_ + "/secret", PRIVATE, 0600);
    MakeOwned(markers_, 0, 0, 01777);
  }

  // The study directory of the user's with the node file and the run.
  void MakeStudy(const std::string& study, mode_t mode, const std::string& runText) {
    MakeOwned(study, SHARED_USER, SHARED_GROUP, mode);
    hosts_.WriteNodeFile(study + "/tessary.nodes");
    ASSERT_EQ(chown((study + "/tessary.nodes").c_str(), SHARED_USER, SHARED_GROUP), 0);
    WriteOwned(study + "/t.run", runText, 0644);
  }

  // The member's shell line in the study.
  void Plant(const std::string& study, const std::string& line) {
    ChildResult planted = RunAsUser(SHARED_MEMBER, SHARED_GROUP, "cd " + study + " && " + line);
    ASSERT_EQ(planted.status, 0) << line << ": " << planted.err;
  }

  // The marker planted text leaves, on this host or the node's.
  std::string Marker() const { return markers_ + "/MARKER"; }

  NodeHosts hosts_{1, {OVTNODESERVER, OVTJOBSERVER}};
  TempDir top_;
  std::string home_ = top_ / "home";
  std::string markers_ = top_ / "markers";
};

// The member's attacks, all in one run: the jobs each read their input
// in.ID, and copy their result to out/ID/result.txt and last.ID.
struct Attack {
  const char* what;
  const char* job;     // the job it aims at; none: the whole run
  std::string before;  // the member's shell line before the run
  std::string during;  // the member's shell line running beside the run
  std::string notice;  // what the Dispatcher's output says
};

TEST_F(SharedStudyRun, AMemberOfTheGroupSteersNothing) {
  const std::string planted = "task main\\nexecute touch " + Marker() + "\\nnode:execute touch " + Marker() +
                              "\\nendtask\\n";
  const Attack attacks[] = {
      {"a result of the user's renamed over tasks.tmp", nullptr, "",
       "while [ ! -e last.00 ]; do sleep 0.05; done; printf '" + planted + "' > last.00 2>/dev/null; "
       "mv last.00 tasks.tmp",
       "The task file \"tasks.tmp\" was replaced during the run"},
      {"tasks.tmp written in place through a descriptor held from before", nullptr, "mv notes.txt tasks.tmp",
       "exec 3<>tasks.tmp; touch held; while :; do printf '" + planted +
           "' | dd of=/dev/fd/3 conv=notrunc 2>/dev/null; sleep 0.05; done",
       ""},
      {"a link at a copy source", "02", "ln -sf " + home_ + "/secret in.02", "",
       "File \"in.02\" is a symbolic link in a shared directory, where links are not followed: it is not read"},
      {"a link at a copy target's directory", "03", "ln -s " + home_ + " out/03", "",
       "Directory \"out/03\" is a symbolic link in a shared directory, where links are not followed"},
      {"a link to /tmp at a copy target's directory", "04", "ln -s /tmp out/04", "",
       "Directory \"out/04\" is a symbolic link in a shared directory"},
      {"a FIFO as a copy source", "05", "rm -f in.05 && mkfifo -m 666 in.05", "",
       "File \"in.05\" is a FIFO, not a regular file: it is not read"},
      {"a FIFO as a copy target", "06", "mkfifo -m 666 last.06", "",
       "File \"last.06\" is a FIFO, not a regular file: it is not written"},
  };
  const std::string runText = RunFile(JOBS)
                                  .Head("set nodefiles delete;\n")
                                  .IdDigits(2)
                                  .Task("main",
                                        "copy in.$nnn node:in.txt\n"
                                        "node:execute sleep 0.3; cat in.txt > result.txt; echo $n >> result.txt\n"
                                        "copy node:result.txt out/$nnn/result.txt\n"
                                        "copy node:result.txt last.$nnn\n")
                                  .Text();
  struct Setting {
    mode_t mode;
    int mask;
  };
  for (const Setting setting : {Setting{02770, 002}, Setting{02775, 022}}) {
    SCOPED_TRACE(setting.mode);
    std::string study = top_ / ("study" + std::to_string(setting.mode));
    MakeStudy(study, setting.mode, runText);
    MakeOwned(study + "/out", SHARED_USER, SHARED_GROUP, setting.mode);
    for (int job = 0; job < JOBS; ++job) WriteOwned(study + "/in.0" + std::to_string(job), "input\n", 0644);
    WriteOwned(study + "/notes.txt", "an earlier run's notes\n", 0664);
    std::vector<std::unique_ptr<Background>> during;
    for (const Attack& attack : attacks) {
      if (!attack.before.empty()) Plant(study, attack.before);
      if (attack.during.empty()) continue;
      // The member of the group, in the study, ending with the test even
      // once the change of user has cleared its parent-death signal.
      during.push_back(std::make_unique<Background>("/bin/sh", Lines{"sh", "-c", attack.during}, Lines{}, [study] {
        setsid();
        mode_t mask = umask(0);
        if (chdir(study.c_str()) != 0 || !BecomeUser(SHARED_MEMBER, SHARED_GROUP, mask)) _exit(126);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
      }));
    }
    // The writer holds the file before the run starts.
    for (int wait = 0; wait < 100 && !Exists(study + "/held"); ++wait) usleep(50000);
    ASSERT_TRUE(Exists(study + "/held"));

    ChildResult run = DispatchAs(study, setting.mask);
    for (const auto& attacker : during) kill(-attacker->pid(), SIGKILL);
    EXPECT_TRUE(WaitNoProcessIn(study, 10000));
    std::string said = run.out + run.err;
    for (const Attack& attack : attacks) {
      SCOPED_TRACE(attack.what);
      if (!attack.notice.empty()) {
        EXPECT_NE(said.find(attack.notice), std::string::npos) << said;
      }
      if (attack.job) {
        EXPECT_EQ(Occurrences(said, std::string("job ") + attack.job + " failed"), 1) << said;
      }
    }
    // The other jobs are done, with their results.
    for (const char* job : {"00", "01", "07"}) {
      EXPECT_EQ(Occurrences(said, std::string("job ") + job + " finished successfully\n"), 1) << job << said;
    }
    EXPECT_EQ(ReadFile(study + "/out/07/result.txt"), "input\nv7\n");
    EXPECT_FALSE(Exists(Marker()));
    EXPECT_EQ(FilesHolding(study, "PRIVATE-BYTES"), Lines{});
    EXPECT_EQ(FilesHolding(hosts_.directory(), "PRIVATE-BYTES"), Lines{});
    EXPECT_EQ(Entries(home_), Lines{"secret"});
    struct stat status;
    EXPECT_FALSE(lstat("/tmp/result.txt", &status) == 0 && static_cast<int>(status.st_uid) == SHARED_USER);
  }
}

// The README's example study, run by the same user in a private directory
// and in a shared one (2775, umask 002), gives the same results, and nothing
// is refused on the way.
TEST_F(SharedStudyRun, TheExampleRunsInASharedDirectoryAsInAPrivateOne) {
  std::vector<std::string> tables;
  for (mode_t mode : {0700, 02775}) {
    SCOPED_TRACE(mode);
    std::string study = top_ / ("flight" + std::to_string(mode));
    MakeStudy(study, mode, "");
    for (const char* file : {"flight.pln", "flight.c", "flight.in"}) {
      WriteOwned(study + "/" + file, ReadFile(std::string(EXAMPLE_DIR) + "/" + file), 0644);
    }
    // The Generator writes the run, as the user.
    ChildResult generated = RunChild([&] {
      if (!BecomeUser(SHARED_USER, SHARED_GROUP, 002) || chdir(study.c_str()) != 0) _exit(3);
      error_seton(OUT_STDERR);
      GenSession session;
      if (!session.OpenPlan("flight.pln").ok || !session.SaveAsRun("t.run").ok) _exit(4);
    });
    ASSERT_EQ(generated.status, 0) << generated.err;
    ChildResult run = DispatchAs(study, 002);
    EXPECT_TRUE(WaitNoProcessIn(study, 10000));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(StatisticsTotal(run.out), 10);
    tables.push_back(ReadFile(study + "/table.txt"));
    for (int job = 0; job < 10; ++job) {
      std::string result = study + "/results/0" + std::to_string(job);
      EXPECT_NE(ReadFile(result), "") << result;
    }
    struct stat status;
    ASSERT_EQ(stat((study + "/results").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0775u);
  }
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_NE(tables[0], "");
  EXPECT_EQ(tables[0], tables[1]);
}

}  // namespace
