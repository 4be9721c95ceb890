#include "common/proc.h"

#include <alloca.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/fs.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;
using testsupport::WriteFile;

// What proc-probe reported about itself.
struct Probe {
  std::vector<std::string> args;
  long ppid = 0;
  std::set<int> fds;
};

Probe ParseProbe(const std::string& report) {
  Probe probe;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "arg") {
      int index = 0;
      words >> index;
      std::string rest;
      std::getline(words, rest);
      probe.args.push_back(rest.empty() ? rest : rest.substr(1));
    } else if (kind == "ppid") {
      words >> probe.ppid;
    } else if (kind == "fd") {
      int fd = -1;
      words >> fd;
      probe.fds.insert(fd);
    }
  }
  return probe;
}

// Everything the peer writes until it closes its end; fails the test when
// nothing arrives for 10 seconds.
std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    struct pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, 10000) != 1) {
      ADD_FAILURE() << "no end of the channel within 10 seconds";
      return text;
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// The standard descriptors this process has open, which a started program
// inherits.
std::set<int> StandardDescriptors() {
  std::set<int> fds;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) fds.insert(fd);
  }
  return fds;
}

std::string Decimal(int fd) { return std::to_string(fd); }

class ProcTest : public ::testing::Test {
 protected:
  // Starts by bare name find the probe along PATH; every process opens some
  // descriptors without close-on-exec to show that they do not leak.
  void SetUp() override {
    path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (std::string(TESSARY_PROBE_DIR) + ":" + path_).c_str(), 1);
    stray_ = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray_, 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
  }
  void TearDown() override {
    close(stray_);
    close(pair_[0]);
    setenv("PATH", path_.c_str(), 1);
  }

  std::string path_;
  int stray_ = -1;
  int pair_[2] = {-1, -1};
};

// Runs start with standard output on a pipe: what the started program wrote
// there until it ended, and start's result in *result. The caller's own
// standard output is back in place when start returns.
std::string OutputOfStart(const std::function<int()>& start, int* result) {
  int out[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  fflush(stdout);
  int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  dup2(out[1], STDOUT_FILENO);
  *result = start();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(out[1]);
  std::string text = ReadToEnd(out[0]);
  close(out[0]);
  return text;
}

// No child of the caller is left, running or a zombie.
void ExpectNoChild() {
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The caller never waits, and nothing is left for it to wait for: the
// program runs as a grandchild.
TEST_F(ProcTest, SpawnHandsOnlyTheStandardDescriptors) {
  close(pair_[1]);
  int pid = -1;
  Probe probe = ParseProbe(OutputOfStart(
      [] { return proc_spawn("proc-probe", "proc-probe", "two words", "", nullptr); }, &pid));
  EXPECT_GT(pid, 0);
  ExpectNoChild();
  EXPECT_EQ(probe.args, (std::vector<std::string>{"proc-probe", "two words", ""}));
  EXPECT_EQ(probe.fds, StandardDescriptors());
  EXPECT_NE(probe.ppid, getpid());

  // A caller that ignores SIGCHLD has no intermediate process to wait for;
  // the start is told all the same.
  testsupport::ChildResult child = RunChild([] {
    signal(SIGCHLD, SIG_IGN);
    printf("%s\n", proc_spawn("proc-probe", "proc-probe", nullptr) > 0 ? "started" : "failed");
  });
  EXPECT_NE(child.out.find("started\n"), std::string::npos) << child.out;
}

// A program that cannot be executed is reported to the caller.
TEST_F(ProcTest, SpawnOfAProgramThatCannotRunIsMinusOne) {
  close(pair_[1]);
  TempDir bin;
  WriteFile(bin / "tessary-noexec", "#!/bin/sh\n");
  WriteFile(bin / "tessary-badinterp", "#!/no/such/interpreter\n");
  ASSERT_EQ(chmod((bin / "tessary-badinterp").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((bin / "tessary-directory").c_str(), 0755), 0);
  setenv("PATH", (bin.path() + ":" + getenv("PATH")).c_str(), 1);
  const struct {
    const char* file;
    int error;
  } cases[] = {
      {"no-such-program-tessary", ENOENT},
      {"tessary-noexec", EACCES},
      {"tessary-badinterp", ENOENT},
      {"tessary-directory", EACCES},
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(proc_spawn(c.file, c.file, nullptr), -1) << c.file;
    EXPECT_EQ(errno, c.error) << c.file;
    ExpectNoChild();
  }
}

// An empty element of PATH never stands for the current directory: the
// program run is the one fs_findexec found, for both kinds of start.
TEST_F(ProcTest, StartsRunWhatTheProgramSearchFound) {
  TempDir bin;
  TempDir cwd;
  cwd.Chdir();
  for (const auto& [dir, text] : {std::pair{&bin, "on the path"}, {&cwd, "current directory"}}) {
    WriteFile(*dir / "tessary-which", std::string("#!/bin/sh\necho ") + text + "\n");
    ASSERT_EQ(chmod((*dir / "tessary-which").c_str(), 0755), 0);
  }
  setenv("PATH", (":" + bin.path() + "::/bin:/usr/bin:").c_str(), 1);
  char found[FS_PATHMAX];
  ASSERT_EQ(fs_findexec("tessary-which", found, sizeof found), 0);
  EXPECT_EQ(std::string(found), bin / "tessary-which");

  int result = -1;
  EXPECT_EQ(OutputOfStart([] { return proc_spawn("tessary-which", "tessary-which", nullptr); }, &result),
            "on the path\n");
  EXPECT_GT(result, 0);
  EXPECT_EQ(OutputOfStart([&] { return proc_spawndetached(pair_, "tessary-which", "tessary-which", nullptr); },
                          &result),
            "on the path\n");
  EXPECT_EQ(result, 0);
}

#define TEN_WORDS "w", "w", "w", "w", "w", "w", "w", "w", "w", "w"

TEST_F(ProcTest, ArgumentVectorTakesAtMost29Words) {
  close(pair_[1]);
  int pid = -1;
  std::string report = OutputOfStart(
      [] {
        return proc_spawn("proc-probe", "proc-probe", TEN_WORDS, TEN_WORDS, "w", "w", "w", "w", "w",
                          "w", "w", "w", nullptr);
      },
      &pid);
  EXPECT_GT(pid, 0);
  EXPECT_EQ(ParseProbe(report).args.size(), 29u);

  testsupport::ChildResult child = RunChild([] {
    error_seton(OUT_STDERR);
    int pid = proc_spawn("proc-probe", "proc-probe", TEN_WORDS, TEN_WORDS, "w", "w", "w", "w", "w",
                         "w", "w", "w", "w", nullptr);
    printf("%d\n", pid);
  });
  EXPECT_EQ(child.out, "-1\n");
  EXPECT_EQ(child.err, "*** User notice ***\nToo many arguments to start \"proc-probe\"\n");
}

// A detached start hands exactly the pair's second end, closes it in the
// caller and leaves no child behind.
TEST_F(ProcTest, DetachedStartHandsOneEndAndLeavesNoChild) {
  int handed = pair_[1];
  ASSERT_EQ(proc_spawndetached(pair_, "proc-probe", "proc-probe", "-s", Decimal(handed).c_str(),
                               nullptr),
            0);
  EXPECT_EQ(fcntl(handed, F_GETFD), -1) << "the handed end is still open in the caller";
  ExpectNoChild();

  Probe probe = ParseProbe(ReadToEnd(pair_[0]));
  EXPECT_EQ(probe.args, (std::vector<std::string>{"proc-probe", "-s", Decimal(handed)}));
  std::set<int> expected = StandardDescriptors();
  expected.insert(handed);
  EXPECT_EQ(probe.fds, expected);
  EXPECT_NE(probe.ppid, getpid());
}

TEST_F(ProcTest, DetachedStartCanHandOneMoreDescriptor) {
  int connection[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection), 0);
  int handed = pair_[1];
  ASSERT_EQ(proc_spawndetachedwith(pair_, connection[1], "proc-probe", "proc-probe", "-r",
                                   Decimal(handed).c_str(), "-s", Decimal(connection[1]).c_str(),
                                   nullptr),
            0);
  // The caller keeps its copy of the extra descriptor until it closes it.
  EXPECT_EQ(fcntl(connection[1], F_GETFD), FD_CLOEXEC);
  close(connection[1]);

  Probe probe = ParseProbe(ReadToEnd(connection[0]));
  std::set<int> expected = StandardDescriptors();
  expected.insert({handed, connection[1]});
  EXPECT_EQ(probe.fds, expected);
  EXPECT_EQ(ReadToEnd(pair_[0]), "");
  close(connection[0]);
}

TEST_F(ProcTest, DetachedStartOfAMissingProgramShowsAsTheEndOfTheChannel) {
  ASSERT_EQ(proc_spawndetached(pair_, "no-such-program-tessary", "no-such-program-tessary", "-s",
                               Decimal(pair_[1]).c_str(), nullptr),
            0);
  char byte;
  struct pollfd wait = {pair_[0], POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 10000), 1);
  EXPECT_EQ(recv(pair_[0], &byte, 1, 0), 0);
}

// The notices of the helper starts below.
constexpr ProcHelper PROBE_HELPER{"No pair for the probe.\n", "the probe", "the probe's role"};

// A helper start makes the pair itself and puts its second end where the
// words say; the helper holds that end and the two descriptors handed
// besides only (the job manager's task and job files), and its channel ends
// with it.
TEST_F(ProcTest, HelperStartHandsItsPairEndWhereTheWordsSay) {
  int connection[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection), 0);
  int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  int pid = 0;
  int channel = proc_starthelper(PROBE_HELPER, ProcHanded(connection[1], file), &pid, "proc-probe", "-r",
                                 PROC_PAIREND, "-s", Decimal(connection[1]).c_str(), nullptr);
  ASSERT_GE(channel, 0);
  EXPECT_GT(pid, 0);
  ExpectNoChild();
  close(connection[1]);

  Probe probe = ParseProbe(ReadToEnd(connection[0]));
  ASSERT_EQ(probe.args.size(), 5u);
  int end = std::atoi(probe.args[2].c_str());
  EXPECT_EQ(probe.args, (std::vector<std::string>{"proc-probe", "-r", Decimal(end), "-s", Decimal(connection[1])}));
  EXPECT_EQ(fcntl(end, F_GETFD), -1) << "the handed end is still open in the caller";
  std::set<int> expected = StandardDescriptors();
  expected.insert({end, connection[1], file});
  EXPECT_EQ(probe.fds, expected);
  EXPECT_EQ(ReadToEnd(channel), "");
  close(channel);
  close(connection[0]);
  close(file);
}

// A caller that ignores SIGCHLD has its intermediate processes reaped
// unseen: its detached and helper starts still succeed and hand the program
// its channel.
TEST_F(ProcTest, DetachedStartsOfACallerThatIgnoresSigchld) {
  close(pair_[1]);
  testsupport::ChildResult child = RunChild([] {
    signal(SIGCHLD, SIG_IGN);
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    auto name = [](int channel) {
      Probe probe = ParseProbe(ReadToEnd(channel));
      return probe.args.empty() ? std::string("nothing") : probe.args[0];
    };
    int started = proc_spawndetached(pair, "proc-probe", "proc-probe", "-s", Decimal(pair[1]).c_str(), nullptr);
    printf("detached %d %s\n", started, name(pair[0]).c_str());
    int pid = 0;
    int channel = proc_starthelper(PROBE_HELPER, -1, &pid, "proc-probe", "-s", PROC_PAIREND, nullptr);
    printf("helper %s %s\n", pid > 0 ? "pid" : "no pid", channel >= 0 ? name(channel).c_str() : "no channel");
  });
  EXPECT_EQ(child.out, "detached 0 proc-probe\nhelper pid proc-probe\n") << child.err;
}

// How many descriptors below 1024 are open (counted without opening one).
int OpenDescriptors() {
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) >= 0;
  return count;
}

// Takes every descriptor a new socket pair could have.
void TakeEveryDescriptor() {
  struct rlimit few = {32, 32};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  while (open("/dev/null", O_RDONLY) >= 0) {
  }
}

// Each failing step gives its notice and leaves no descriptor open: no pair
// (every descriptor taken), no program, a program without the permission to
// execute it, too many words.
TEST_F(ProcTest, HelperStartFailuresGiveTheirNoticeAndLeaveNothingOpen) {
  TempDir bin;
  WriteFile(bin / "tessary-plain", "#!/bin/sh\n");
  ASSERT_EQ(chmod((bin / "tessary-plain").c_str(), 0644), 0);
  setenv("PATH", (bin.path() + ":" + getenv("PATH")).c_str(), 1);
  struct Case {
    std::function<void()> prepare;
    std::function<int(int*)> start;
    std::string err;
  };
  const Case cases[] = {
      {TakeEveryDescriptor,
       [](int* pid) { return proc_starthelper(PROBE_HELPER, -1, pid, "proc-probe", "-s", PROC_PAIREND, nullptr); },
       "No pair for the probe.\n"},
      {[] {},
       [](int* pid) {
         return proc_starthelper(PROBE_HELPER, -1, pid, "no-such-program-tessary", "-s", PROC_PAIREND, nullptr);
       },
       "Unable to find executable \"no-such-program-tessary\" for the probe.\n"},
      {[] {},
       [](int* pid) { return proc_starthelper(PROBE_HELPER, -1, pid, "tessary-plain", "-s", PROC_PAIREND, nullptr); },
       "Executable file \"" + (bin / "tessary-plain") +
           "\" for the probe's role does not have a permission to execute.\n"},
      {[] {},
       [](int* pid) {
         return proc_starthelper(PROBE_HELPER, -1, pid, "proc-probe", TEN_WORDS, TEN_WORDS, "w", "w", "w", "w", "w",
                                 "w", "w", PROC_PAIREND, "w", nullptr);
       },
       "Too many arguments to start \"proc-probe\"\n"},
  };
  for (const Case& c : cases) {
    testsupport::ChildResult child = RunChild([&] {
      error_seton(OUT_STDERR);
      c.prepare();
      int before = OpenDescriptors();
      int pid = 0;
      int channel = c.start(&pid);
      printf("%d %d %s\n", channel, pid, OpenDescriptors() == before ? "closed" : "left open");
    });
    EXPECT_EQ(child.out, "-1 -1 closed\n") << c.err;
    EXPECT_EQ(child.err, "*** User notice ***\n" + c.err);
  }
}

// The line of /proc/self/status that starts with field ("SigBlk:" ...), or
// of a probe's report.
std::string StatusLine(const std::string& text, const std::string& field) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(field, 0) == 0) return line;
  }
  return field + " missing";
}

// A started program runs with the caller's signal mask and the signals it
// ignores; the start leaves the caller's mask, ignored and caught signals as
// they were.
TEST_F(ProcTest, StartedProgramHasTheCallersSignalMask) {
  close(pair_[1]);
  testsupport::ChildResult child = RunChild([] {
    signal(SIGUSR1, [](int) {});
    signal(SIGHUP, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    const std::string before = ReadFile("/proc/self/status");
    int channel = proc_starthelper(PROBE_HELPER, -1, nullptr, "proc-probe", "-s", PROC_PAIREND, nullptr);
    const std::string started = channel >= 0 ? ReadToEnd(channel) : "";
    const std::string after = ReadFile("/proc/self/status");
    for (const char* field : {"SigBlk:", "SigIgn:", "SigCgt:"}) {
      printf("%s %s\n", field, StatusLine(before, field) == StatusLine(after, field) ? "kept" : "changed");
    }
    for (const char* field : {"SigBlk:", "SigIgn:"}) {
      printf("%s\n%s\n", StatusLine(before, field).c_str(), StatusLine(started, field).c_str());
    }
  });
  std::istringstream lines(child.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 7u) << child.out << child.err;
  EXPECT_EQ(got[0], "SigBlk: kept");
  EXPECT_EQ(got[1], "SigIgn: kept");
  EXPECT_EQ(got[2], "SigCgt: kept");
  EXPECT_EQ(got[4], got[3]) << "the started program's mask is not the caller's";
  EXPECT_EQ(got[6], got[5]) << "the started program does not ignore what the caller ignores";
  EXPECT_NE(got[3], "SigBlk:\t0000000000000000") << "the caller blocks SIGUSR2";
}

// Uses size bytes of stack, so that the stack is there for what follows.
__attribute__((noinline)) void TouchStack(std::size_t size) {
  volatile char* area = static_cast<char*>(alloca(size));
  for (std::size_t at = 0; at < size; at += 512) area[at] = 1;
}

// Where close_range is missing, a start closes the descriptors it must not
// hand on by the listing of /proc/self/fd, in a new process that shares its
// caller's memory: the listing takes no lock of the caller's, so it works
// here with no memory left to allocate at all.
TEST(ProcCloseStrays, ClosesAllButTheKeptWithoutAllocating) {
  if (!PROC_SHAREDSTART) GTEST_SKIP() << "starts do not share memory here, and the allocator needs some";
  testsupport::ChildResult child = RunChild([] {
    int fds[6];
    for (int& fd : fds) fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int kept[2] = {fds[1], fds[4]};
    TouchStack(256 * 1024);
    // No more memory for the heap, and none left in it.
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_DATA, &none) != 0) _exit(2);
    void* volatile probe = malloc(std::size_t{1} << 26);
    if (probe != nullptr) _exit(3);  // the limit does not hold here
    for (std::size_t size = 1 << 20; size >= 8; size /= 2) {
      for (;;) {
        void* volatile taken = malloc(size);
        if (taken == nullptr) break;
      }
    }
    proc_closestrays(kept, 2);
    for (int i = 0; i < 6; ++i) {
      bool open = fcntl(fds[i], F_GETFD) >= 0;
      if (open != (fds[i] == kept[0] || fds[i] == kept[1])) _exit(10 + i);
    }
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) < 0) _exit(20 + fd);
    }
    _exit(0);
  });
  if (child.status == 3) GTEST_SKIP() << "the system does not hold a process to its data limit";
  EXPECT_EQ(child.status, 0) << child.err;
}

class RunCommandTest : public ProcTest {
 protected:
  void SetUp() override {
    ProcTest::SetUp();
    close(pair_[1]);
    dir_.Chdir();
  }

  // Runs command in the current directory as the task command "execute" does.
  int Run(const std::string& command) {
    exitcode_ = signal_ = -2;
    return proc_runcommand(command.c_str(), "stdin", "stdout", "stderr", &exitcode_, &signal_);
  }

  TempDir dir_;
  int exitcode_ = -2;
  int signal_ = -2;
};

TEST_F(RunCommandTest, Outcomes) {
  struct Case {
    const char* command;
    int exitcode;
    int signal;
  };
  const Case cases[] = {
      {"true", 0, 0},
      {"false", 1, 0},
      {"sh -c 'exit 3'", 3, 0},
      // A signal that ends the shell is the outcome; a command of the line
      // that a signal ends gives the shell's status for it.
      {"kill -9 $$", -1, 9},
      {"sh -c 'kill -9 $$'", 128 + 9, 0},
      {"no-such-program-tessary", 127, 0},
      // The shell runs the whole line, built-ins and lists included; the
      // line's status is the outcome.
      {"exit 4", 4, 0},
      {"true; exit 5", 5, 0},
      {"false; true", 0, 0},
      {"false && true", 1, 0},
      {"if false; then exit 6; else exit 7; fi", 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Run(c.command), 0);
    EXPECT_EQ(exitcode_, c.exitcode);
    EXPECT_EQ(signal_, c.signal);
  }
}

TEST_F(RunCommandTest, OutputIsAppendedInTheCurrentDirectory) {
  WriteFile("stdout", "before\n");
  ASSERT_EQ(Run("echo first; echo second"), 0);
  ASSERT_EQ(Run("sh -c 'echo third; echo complaint >&2'"), 0);
  EXPECT_EQ(ReadFile("stdout"), "before\nfirst\nsecond\nthird\n");
  EXPECT_EQ(ReadFile("stderr"), "complaint\n");
}

// A "cd" in the line moves the rest of the line, not the output files.
TEST_F(RunCommandTest, ChangeOfDirectoryHoldsForTheRestOfTheLine) {
  ASSERT_EQ(mkdir("sub", 0700), 0);
  ASSERT_EQ(Run("cd sub && echo made > made; pwd"), 0);
  EXPECT_EQ(exitcode_, 0);
  EXPECT_EQ(ReadFile("sub/made"), "made\n");
  EXPECT_EQ(ReadFile("stdout"), dir_ / "sub" + "\n");
  ASSERT_EQ(Run("cd missing && echo never > never"), 0);
  EXPECT_NE(exitcode_, 0);
  EXPECT_FALSE(testsupport::Exists(dir_ / "never"));
  EXPECT_NE(ReadFile("stderr").find("missing"), std::string::npos);
}

TEST_F(RunCommandTest, StandardInputIsTheNearestStdinUpwards) {
  WriteFile(dir_ / "stdin", "top\n");
  ASSERT_EQ(mkdir((dir_ / "a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_ / "a/b").c_str(), 0700), 0);
  ASSERT_EQ(chdir("a/b"), 0);
  ASSERT_EQ(Run("cat"), 0);
  WriteFile("stdin", "near\n");
  ASSERT_EQ(Run("cat"), 0);
  EXPECT_EQ(ReadFile("stdout"), "top\nnear\n");
}

// A "stdin" that others could have written or planted feeds no command: it
// is ignored, naming it, and the command reads the caller's input; a FIFO
// there never blocks the start.
TEST_F(RunCommandTest, StdinOthersCouldWriteIsIgnored) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    std::string report;
  };
  std::vector<Case> cases = {
      {"writable by group", [](const std::string& path) { WriteFile(path, "planted\n"); chmod(path.c_str(), 0664); },
       "*** Warning - file system ***\nStandard input file \"../stdin\" ignored: it is writable by group or others\n"},
      {"FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0666); },
       "*** User notice - file system ***\nFile \"../stdin\" is a FIFO, not a regular file: it is not read\n"},
  };
  if (geteuid() == 0) {
    cases.push_back({"another user's",
                     [](const std::string& path) {
                       WriteFile(path, "planted\n");
                       chmod(path.c_str(), 0644);
                       chown(path.c_str(), 65534, 65534);
                     },
                     "*** Warning - file system ***\nStandard input file \"../stdin\" ignored: it is owned by another user\n"});
  }
  WriteFile(dir_ / "input", "from the caller\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir top;
    c.plant(top / "stdin");
    ASSERT_EQ(mkdir((top / "run").c_str(), 0700), 0);
    testsupport::ChildResult child = RunChild([&] {
      alarm(10);  // a blocking open would end the child
      int input = open((dir_ / "input").c_str(), O_RDONLY);
      if (input < 0 || dup2(input, STDIN_FILENO) != STDIN_FILENO || chdir((top / "run").c_str()) != 0) _exit(3);
      error_seton(OUT_STDERR);
      if (Run("cat") != 0 || exitcode_ != 0) _exit(4);
    });
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.err, c.report);
    EXPECT_EQ(ReadFile(top / "run/stdout"), "from the caller\n");
  }
}

TEST_F(RunCommandTest, WithoutStdinTheCommandReadsTheCallersInput) {
  WriteFile(dir_ / "input", "from the caller\n");
  testsupport::ChildResult child = RunChild([this] {
    int input = open((dir_ / "input").c_str(), O_RDONLY);
    if (input < 0 || dup2(input, STDIN_FILENO) != STDIN_FILENO) _exit(3);
    close(input);
    if (Run("cat") != 0 || exitcode_ != 0) _exit(4);
  });
  ASSERT_EQ(child.status, 0) << child.err;
  EXPECT_EQ(ReadFile("stdout"), "from the caller\n");
}

// An output file that cannot be made (a directory the user may not write)
// is a notice, and the command still runs.
TEST_F(RunCommandTest, FailedRedirectionsAreNoticesAndTheCommandStillRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  WriteFile("stdout", "");
  WriteFile("stderr", "");
  ASSERT_EQ(chown("stdout", 65534, 65534), 0);
  ASSERT_EQ(chown("stderr", 65534, 65534), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  for (const char* blocked : {"stdout", "stderr"}) {
    SCOPED_TRACE(blocked);
    // The other one is the second user's own, in the directory it may not write.
    const std::string moved = std::string(blocked) + ".away";
    ASSERT_EQ(rename(blocked, moved.c_str()), 0);
    testsupport::ChildResult child = RunChild([this] {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      error_seton(OUT_STDERR);
      if (Run("echo still ran") != 0 || exitcode_ != 0) _exit(4);
    });
    ASSERT_EQ(rename(moved.c_str(), blocked), 0);
    ASSERT_EQ(child.status, 0) << child.err;
    const std::string stream = blocked == std::string("stdout") ? "output" : "error";
    // The output goes to the caller's standard output when its file failed.
    EXPECT_EQ(stream == "output" ? child.out : ReadFile("stdout"), "still ran\n");
    // Reported before standard error is redirected, so to the caller's.
    EXPECT_EQ(child.err,
              "*** User notice - file system ***\n"
              "Unable to open standard " + stream + " for command: \"echo still ran\"\n"
              "*** User notice - file system ***\n"
              "Unable to redirect standard " + stream +
                  " for command: \"echo still ran\"\n");
    WriteFile("stdout", "");
  }
}

// "stdout" and "stderr" where a stranger planted something in a directory
// others may write: a link to a file of the user's, a FIFO the stranger
// reads, the stranger's own file, a directory. None is written, the command
// does not run, and the notices say why.
TEST_F(RunCommandTest, OutputFilesThatAreNotTheUsersOwnStopTheCommand) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  TempDir victims;
  WriteFile(victims / "victim", "secret\n");
  ASSERT_EQ(chmod((victims / "victim").c_str(), 0644), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 01777), 0);
  struct Case {
    const char* plant;  // the stranger's shell line, for NAME
    const char* why;
  };
  const Case cases[] = {
      {"ln -s VICTIM NAME", "is a symbolic link"},
      {"mkfifo -m 666 NAME", "is a FIFO, not a regular file"},
      {"echo forged > NAME && chmod 666 NAME", "belongs to another user"},
      {"mkdir NAME", "is a directory, not a regular file"},
  };
  for (const Case& c : cases) {
    for (const std::string name : {"stdout", "stderr"}) {
      std::string plant = c.plant;
      for (std::size_t at; (at = plant.find("NAME")) != std::string::npos;) plant.replace(at, 4, name);
      if (plant.find("VICTIM") != std::string::npos) plant.replace(plant.find("VICTIM"), 6, victims / "victim");
      SCOPED_TRACE(plant);
      testsupport::ChildResult planted = testsupport::RunAsStranger(plant);
      ASSERT_EQ(planted.status, 0) << planted.err;
      struct stat status;
      ASSERT_EQ(lstat(name.c_str(), &status), 0);
      // The stranger listens at the FIFO.
      int reader = S_ISFIFO(status.st_mode) ? open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
      testsupport::ChildResult child = RunChild([this] {
        alarm(10);
        error_seton(OUT_STDERR);
        printf("%d", Run("echo ran; touch ran"));
      });
      EXPECT_EQ(child.out, "-1");
      const std::string stream = name == "stdout" ? "output" : "error";
      EXPECT_EQ(child.err, "*** User notice - file system ***\nFile \"" + name + "\" " + c.why +
                               ": it is not written\n*** User notice - file system ***\n"
                               "Unable to open standard " + stream +
                               " for command: \"echo ran; touch ran\"\n");
      EXPECT_FALSE(testsupport::Exists(dir_ / "ran"));
      if (reader >= 0) {
        char got[16];
        EXPECT_LE(read(reader, got, sizeof got), 0);
        close(reader);
      }
      ASSERT_EQ(testsupport::RunAsStranger("rm -rf " + name).status, 0);
      unlink("stdout");
      unlink("stderr");
    }
  }
  EXPECT_EQ(ReadFile(victims / "victim"), "secret\n");
}

// The new output files are not executable: 0666 less the mask.
TEST_F(RunCommandTest, OutputFilesAreReadWriteLessTheMask) {
  mode_t mask = umask(022);
  ASSERT_EQ(Run("echo out; echo err >&2"), 0);
  umask(mask);
  for (const char* name : {"stdout", "stderr"}) {
    struct stat status;
    ASSERT_EQ(stat(name, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u) << name;
  }
}

// A caller without standard descriptors: the files opened for the command
// land on them directly and must still survive the exec.
TEST_F(RunCommandTest, CallerWithClosedStandardDescriptors) {
  WriteFile("stdin", "in\n");
  testsupport::ChildResult child = RunChild([this] {
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    if (Run("cat") != 0 || exitcode_ != 0) _exit(4);
  });
  ASSERT_EQ(child.status, 0) << child.err;
  EXPECT_EQ(ReadFile("stdout"), "in\n");
}

TEST_F(RunCommandTest, CommandGetsTheDefaultSigpipe) {
  testsupport::ChildResult child = RunChild([this] {
    signal(SIGPIPE, SIG_IGN);
    if (Run("sh -c 'yes | head -n 1'") != 0 || exitcode_ != 0) _exit(4);
  });
  ASSERT_EQ(child.status, 0) << child.err;
  EXPECT_EQ(ReadFile("stdout"), "y\n");
  EXPECT_EQ(ReadFile("stderr"), "");
}

// The command ignores what the caller ignores but SIGPIPE (the shell clears
// the mask it inherits), and the caller's mask is as it was.
TEST_F(RunCommandTest, CommandKeepsTheCallersIgnoredSignalsButSigpipe) {
  testsupport::ChildResult child = RunChild([this] {
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGUSR1, [](int) {});
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    const std::string before = StatusLine(ReadFile("/proc/self/status"), "SigBlk:");
    if (Run("proc-probe") != 0 || exitcode_ != 0) _exit(4);
    const std::string after = StatusLine(ReadFile("/proc/self/status"), "SigBlk:");
    printf("%s\n%s\n", after == before ? "mask kept" : "mask changed",
           StatusLine(ReadFile("stdout"), "SigIgn:").c_str());
  });
  ASSERT_EQ(child.status, 0) << child.err;
  std::istringstream lines(child.out);
  std::string mask, ignored;
  std::getline(lines, mask);
  std::getline(lines, ignored);
  EXPECT_EQ(mask, "mask kept");
  ASSERT_EQ(ignored.rfind("SigIgn:\t", 0), 0u) << child.out;
  unsigned long long bits = std::stoull(ignored.substr(8), nullptr, 16);
  EXPECT_TRUE(bits & (1ull << (SIGHUP - 1))) << ignored;
  EXPECT_FALSE(bits & (1ull << (SIGPIPE - 1))) << ignored;
}

TEST_F(RunCommandTest, CommandSeesOnlyItsStandardDescriptors) {
  ASSERT_EQ(Run("proc-probe"), 0);
  std::set<int> expected = StandardDescriptors();
  expected.insert({1, 2});
  EXPECT_EQ(ParseProbe(ReadFile("stdout")).fds, expected);
}

TEST_F(RunCommandTest, OverlongCommandIsRefusedNotCut) {
  std::string longest = "echo " + std::string(PROC_MAXCOMMAND - 7, 'x') + " z";
  ASSERT_EQ(longest.size(), static_cast<std::size_t>(PROC_MAXCOMMAND));
  ASSERT_EQ(Run(longest), 0);
  EXPECT_EQ(ReadFile("stdout"), std::string(PROC_MAXCOMMAND - 7, 'x') + " z\n");

  testsupport::ChildResult child = RunChild([this] {
    error_seton(OUT_STDERR);
    printf("%d\n", Run(std::string(PROC_MAXCOMMAND + 1, 'y')));
  });
  EXPECT_EQ(child.out, "-1\n");
  EXPECT_NE(child.err.find("Command too long to execute"), std::string::npos);
}

}  // namespace
