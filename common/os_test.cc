/*
 * Tests the operating-system wrappers, each test in a fresh temporary directory that it makes
 * current. File predicates and ids are checked through symbolic links, dangling links and FIFOs,
 * and descriptor opens are checked for their modes and for close-on-exec. Own-file refusals and
 * terminal reads run in forked children, so that a blocking open, a lost controlling terminal or a
 * changed error destination stays out of the test process. Sleeping is checked only by elapsed
 * wall time.
 */
#include "common/os.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>
#include <string>

#include "common/error.h"
#include "common/fs.h"
#include "common/net.h"
#include "tests/support/testsupport.h"

using testsupport::CloseOnExec;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::SecondsSince;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

using Clock = std::chrono::steady_clock;

// Every predicate follows links, so "to-file" and "to-dir" answer like their targets, while a
// dangling link and a path under a regular file answer like a missing name.
TEST(OsFileTests, FollowSymbolicLinks) {
  TempDir dir;
  dir.Chdir();
  WriteFile(dir / "file", "");
  ASSERT_EQ(mkdir("dir", 0700), 0);
  ASSERT_EQ(symlink("file", "to-file"), 0);
  ASSERT_EQ(symlink("dir", "to-dir"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  ASSERT_EQ(mkfifo("fifo", 0600), 0);

  struct Case {
    const char* path;
    int exists, fileexists, isfile, isdir;
  };
  // The columns keep each function's own convention: os_exists gives 0 or -1, os_fileexists 1 or
  // 0, and os_isfile and os_isdir give -1 only for a missing name, so the FIFO gives 0 to both.
  const Case cases[] = {
      {"file", 0, 1, 1, 0},     {"dir", 0, 1, 0, 1},      {"to-file", 0, 1, 1, 0},
      {"to-dir", 0, 1, 0, 1},   {"fifo", 0, 1, 0, 0},     {"dangling", -1, 0, -1, -1},
      {"missing", -1, 0, -1, -1}, {"file/below", -1, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(os_exists(c.path), c.exists);
    EXPECT_EQ(os_fileexists(c.path), c.fileexists);
    EXPECT_EQ(os_isfile(c.path), c.isfile);
    EXPECT_EQ(os_isdir(c.path), c.isdir);
  }
}

TEST(OsFileTests, FileIdAndExecute) {
  TempDir dir;
  dir.Chdir();
  WriteFile(dir / "file", "");
  ASSERT_EQ(symlink("file", "link"), 0);
  struct stat status;
  ASSERT_EQ(os_stat("file", &status), 0);

  char out[32];
  ASSERT_EQ(os_fileid("file", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), std::to_string(status.st_ino));
  char viaLink[32];
  // The link yields the same id as its target, so the id comes from the followed file, not from
  // the link.
  ASSERT_EQ(os_fileid("link", viaLink, sizeof viaLink), 0);
  EXPECT_STREQ(viaLink, out);
  EXPECT_EQ(os_fileid("missing", out, sizeof out), -1);
  EXPECT_EQ(os_fileid("file", out, 9), -1);
  EXPECT_EQ(os_stat("missing", &status), -1);

  EXPECT_EQ(os_canexec("/bin/sh"), 0);
  EXPECT_EQ(os_canexec("missing"), -1);
  // Root passes most permission checks, so the non-executable case is only asserted for other
  // users.
  if (geteuid() != 0) {
    EXPECT_EQ(os_canexec("file"), -1);
  }
}

TEST(OsDescriptors, OpenModesAndCloseOnExec) {
  TempDir dir;
  dir.Chdir();
  int fd = os_opentrunc("f");
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(CloseOnExec(fd));
  EXPECT_EQ(os_write(fd, "hello", 5), 5);
  EXPECT_EQ(net_writeall(fd, " world", 6), 6);
  EXPECT_EQ(os_close(fd), 0);

  fd = os_openappend("f");
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(CloseOnExec(fd));
  EXPECT_EQ(os_write(fd, "!", 1), 1);
  os_close(fd);
  EXPECT_EQ(ReadFile(dir / "f"), "hello world!");

  fd = os_openread("f");
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(CloseOnExec(fd));
  char buffer[64];
  // The file now holds "hello world!", 12 bytes, and the second read at its end gives 0.
  EXPECT_EQ(os_read(fd, buffer, sizeof buffer), 12);
  EXPECT_EQ(os_read(fd, buffer, sizeof buffer), 0);
  // The descriptor was opened for reading only, so a write fails.
  EXPECT_EQ(os_write(fd, "x", 1), -1);
  os_close(fd);

  fd = os_opentrunc("f");
  ASSERT_GE(fd, 0);
  os_close(fd);
  EXPECT_EQ(ReadFile(dir / "f"), "");
  fd = os_openappend("new");
  ASSERT_GE(fd, 0);
  os_close(fd);
  EXPECT_TRUE(Exists(dir / "new"));

  EXPECT_EQ(os_openread("missing"), -1);
  EXPECT_EQ(os_opentrunc("missing/f"), -1);
  EXPECT_EQ(os_openappend("missing/f"), -1);
  EXPECT_EQ(net_writeall(-1, "x", 1), -1);
  EXPECT_EQ(os_close(-1), -1);
}

// The files a program keeps for itself: its own regular file is opened
// (and emptied only with O_TRUNC); whatever else stands at the name is
// refused without being written, truncated or blocked on.
TEST(OsDescriptors, OwnFilesOnlyAreOpened) {
  TempDir dir;
  dir.Chdir();
  WriteFile("mine", "old\n");
  int fd = fs_openown("mine", O_WRONLY | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(CloseOnExec(fd));
  EXPECT_EQ(net_writeall(fd, "more\n", 5), 5);
  os_close(fd);
  EXPECT_EQ(ReadFile("mine"), "old\nmore\n");
  fd = fs_openown("mine", O_RDWR | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  os_close(fd);
  EXPECT_EQ(ReadFile("mine"), "");
  fd = fs_openown("new", O_WRONLY | O_CREAT, 0640);
  ASSERT_GE(fd, 0);
  os_close(fd);
  struct stat status;
  ASSERT_EQ(stat("new", &status), 0);
  // Neither 0640 nor any file-creation mask can add group or other write bits, so this holds
  // whatever the mask is.
  EXPECT_EQ(status.st_mode & 0022, 0u);

  WriteFile("precious", "keep\n");
  ASSERT_EQ(symlink("precious", "link"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  ASSERT_EQ(link("precious", "twice"), 0);
  ASSERT_EQ(mkfifo("fifo", 0666), 0);
  ASSERT_EQ(mkdir("directory", 0700), 0);
  struct Case {
    const char* name;
    const char* why;
  };
  std::vector<Case> cases = {{"link", "is a symbolic link"},
                             {"dangling", "is a symbolic link"},
                             {"twice", "has other links"},
                             {"fifo", "is a FIFO, not a regular file"},
                             {"directory", "is a directory, not a regular file"}};
  // Only root can give a file to another user (uid 65534 here), so the foreign-owner case exists
  // only when the test runs as root.
  if (geteuid() == 0) {
    WriteFile("theirs", "planted\n");
    ASSERT_EQ(chmod("theirs", 0666), 0);
    ASSERT_EQ(chown("theirs", 65534, 65534), 0);
    cases.push_back({"theirs", "belongs to another user"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each refused name is tried with a truncating, an appending and a read-write creating open,
    // and every one must be refused.
    for (int flags : {O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_APPEND | O_CREAT, O_RDWR | O_CREAT}) {
      // A child keeps the error destination set by error_seton out of this process, and if an open
      // blocks, the alarm kills the child, which then shows up as a nonzero signal.
      testsupport::ChildResult child = RunChild([&] {
        alarm(10);  // an open that blocked would end the child
        error_seton(OUT_STDERR);
        // A refusal is its own result, never a system error.
        std::printf("%d", fs_openown(c.name, flags, 0600));
      });
      EXPECT_EQ(child.signal, 0);
      EXPECT_EQ(child.out, std::to_string(OS_REFUSED));
      EXPECT_EQ(child.err, std::string("*** User notice - file system ***\nFile \"") + c.name + "\" " + c.why +
                               ": it is not written\n");
    }
  }
  // The target behind "link" keeps its text, so O_TRUNC never reached it, and "nowhere" was not
  // made, so O_CREAT did not follow the dangling link.
  EXPECT_EQ(ReadFile("precious"), "keep\n");
  EXPECT_FALSE(Exists(dir / "nowhere"));
  if (geteuid() == 0) {
    EXPECT_EQ(ReadFile("theirs"), "planted\n");
  }
}

TEST(OsDirectories, CreateListAndRemove) {
  TempDir dir;
  dir.Chdir();
  // With mask 027 the new directory must get 0777 & ~027 = 0750; the old mask is put back at once
  // so that later tests are not affected.
  mode_t mask = umask(027);
  ASSERT_EQ(os_mkdir("d"), 0);
  umask(mask);
  struct stat status;
  ASSERT_EQ(os_stat("d", &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0750u);  // 0777 less the mask
  EXPECT_EQ(os_mkdir("d"), 0);  // existing entries count as success
  WriteFile(dir / "file", "");
  // Any existing entry counts as made, even a regular file.
  EXPECT_EQ(os_mkdir("file"), 0);
  EXPECT_EQ(os_mkdir("missing/d"), -1);

  WriteFile(dir / "d/entry", "");
  DIR* handle = os_opendir("d");
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(CloseOnExec(dirfd(handle)));
  std::set<std::string> names;
  while (const char* name = os_readdir(handle)) names.insert(name);
  EXPECT_EQ(os_closedir(handle), 0);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "entry"}));
  EXPECT_EQ(os_opendir("file"), nullptr);
  EXPECT_EQ(os_opendir("missing"), nullptr);

  EXPECT_EQ(os_rmdir("d"), -1);  // not empty
  EXPECT_EQ(os_unlink("d/entry"), 0);
  EXPECT_EQ(os_unlink("d/entry"), -1);
  EXPECT_EQ(os_rmdir("d"), 0);
  EXPECT_EQ(os_rmdir("d"), -1);

  ASSERT_EQ(os_mkdir("sub"), 0);
  EXPECT_EQ(os_chdir("sub"), 0);
  char cwd[1024];
  ASSERT_NE(os_getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), dir / "sub");
  // Three bytes cannot hold the directory's path, so the call fails rather than truncating it.
  EXPECT_EQ(os_getcwd(cwd, 3), nullptr);
  EXPECT_EQ(os_chdir("missing"), -1);
}

TEST(OsProcess, PidAndSystemNames) {
  EXPECT_EQ(os_getpid(), static_cast<int>(getpid()));
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  EXPECT_STREQ(os_sysname(), names.sysname);
  EXPECT_STREQ(os_nodename(), names.nodename);
  EXPECT_STREQ(os_release(), names.release);
  EXPECT_STREQ(os_version(), names.version);
  // All five share one field: a later call overwrites an earlier result.
  const char* first = os_sysname();
  const char* second = os_machine();
  // Both calls return the same address, the shared field that the later call overwrote.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, names.machine);
}

TEST(OsGetpass, NoTerminalGivesNull) {
  auto result = RunChild([] {
    // setsid leaves the child without a controlling terminal, so os_getpass cannot open "/dev/tty"
    // and returns null.
    setsid();  // no controlling terminal any more
    printf("%s\n", os_getpass("Password: ") ? "text" : "null");
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "null\n");
}

// Reads what the terminal shows on the master side until it contains want,
// or until the slave side is closed (EIO) or nothing comes for 10 seconds.
bool ReadScreen(int master, std::string* screen, const std::string& want) {
  // An empty want reads until the slave side is closed and then returns true; a wait of 10 seconds
  // with no data returns false either way.
  while (want.empty() || screen->find(want) == std::string::npos) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    char buffer[256];
    long got = read(master, buffer, sizeof buffer);
    if (got <= 0) return want.empty();
    screen->append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

TEST(OsGetpass, ReadsALineWithoutEchoAndRestoresTheTerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  int report[2];
  // The child writes its result into this pipe, since its gtest expectations would not reach the
  // parent.
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);

  // Flushing before the fork stops buffered output from being written twice, once by each process.
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The pseudo-terminal becomes the child's controlling terminal.
    setsid();
    int tty = open(slave.c_str(), O_RDWR);
    if (tty < 0) _exit(2);
    struct termios before;
    tcgetattr(tty, &before);
    char* text = os_getpass("Password: ");
    struct termios after;
    tcgetattr(tty, &after);
    std::string line = text ? text : "(null)";
    // Comparing the local flags from before and after shows whether os_getpass put echo back.
    line += after.c_lflag == before.c_lflag ? " restored" : " changed";
    if (write(report[1], line.data(), line.size()) < 0) _exit(3);
    _exit(0);
  }
  // With its own write end closed, the parent's read sees end of file if the child exits without
  // reporting.
  close(report[1]);

  std::string screen;
  // Typing waits for the prompt, because os_getpass switches modes with TCSAFLUSH, which discards
  // input that arrived earlier.
  ASSERT_TRUE(ReadScreen(master, &screen, "Password: ")) << screen;
  const char typed[] = "s3cret word\n";
  ASSERT_EQ(write(master, typed, sizeof typed - 1), static_cast<long>(sizeof typed - 1));
  // Everything the terminal shows is collected until the child closes the slave, so the check
  // below sees all of the output.
  ReadScreen(master, &screen, "");

  int status = 0;
  waitpid(child, &status, 0);
  char line[128] = {};
  EXPECT_GT(read(report[0], line, sizeof line - 1), 0);
  close(report[0]);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_STREQ(line, "s3cret word restored");
  // The typed text never appears on the screen, so echo was off while it was read.
  EXPECT_EQ(screen.find("s3cret"), std::string::npos) << screen;
}

// Whole seconds: 1 ms rounds up to one second, and 1500 ms pauses 1500 / 1000 = 1 second, hence
// the 0.99 lower bound for both.
TEST(OsSleepms, PausesInWholeSeconds) {
  for (int ms : {0, -5}) {
    Clock::time_point start = Clock::now();
    os_sleepms(ms);
    EXPECT_LT(SecondsSince(start), 0.5) << ms;
  }
  for (int ms : {1, 1500}) {
    Clock::time_point start = Clock::now();
    os_sleepms(ms);
    EXPECT_GE(SecondsSince(start), 0.99) << ms;
  }
}

}  // namespace
