#include "common/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "common/error.h"
#include "common/log.h"
#include "common/mem.h"
#include "common/trace.h"
#include "tests/support/diag.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::ChildResult;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;

void WriteConfig(const std::string& path, const std::string& text, mode_t mode = 0644) {
  testsupport::WriteFile(path, text);
  chmod(path.c_str(), mode);
}

// Starts a child that pretends to be `program` in `cwd`: errors to standard
// error by default, then the configuration, then one entry of each output.
ChildResult RunConfigured(const std::string& cwd, const char* program) {
  return RunChild([&] {
    if (chdir(cwd.c_str()) != 0) _exit(125);
    error_seton(OUT_STDERR);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>("-x"), nullptr};
    config_read(2, argv);
    printf("%s", trace_ison() ? "[trace on]\n" : "");
    fflush(stdout);
    error_report(ERR_NOTICE, "%s\n", "E");
    log_print("%s\n", "L");
    mem_free(7, nullptr);
  });
}

const std::string ERROR = "*** User notice ***\nE\n";
const std::string LOG = "TIME: L\n";
const std::string MEM = "free          7        0\n";

std::string UnknownKeyword(int line, const std::string& keyword) {
  return "*** Warning - file system ***\nConfiguration file \".ovconfig\", line " + std::to_string(line) + ": \"" +
         keyword + "\" is no keyword of a directive (error, idle, log, mem, rexcom, telnet); it is ignored\n";
}

TEST(Config, AppliesTheDirectivesAddressedToTheProgram) {
  struct Case {
    const char* name;
    const char* program;
    const char* config;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"error stdout", "ovtdispatcher", "ovtdispatcher error stdout", ERROR, ERROR},
      {"log and mem", "ovtdispatcher", "ovtdispatcher log stdout ovtdispatcher mem stderr", LOG,
       ERROR + MEM},
      {"errors through the log", "ovtdispatcher",
       "ovtdispatcher error log\novtdispatcher log stdout",
       "TIME: *** User notice ***\nTIME: E\n" + LOG, ERROR},
      {"line ends mean nothing", "ovtgenerator", "\n  ovtgenerator\n\terror\n\n stdout \n", ERROR,
       ERROR},
      {"trace on, then off", "ovtdispatcher",
       "ovtdispatcher rexcom logon diagtest-off ovtdispatcher rexcom logoff", "", ERROR},
      {"another program's directive is skipped word by word", "ovtdispatcher",
       "ovtgenerator error file ovtdispatcher log stdout ovtgenerator mem stdout", LOG, ERROR},
      {"an unknown option is consumed", "ovtnodeserver", "ovtnodeserver error bogus mem stdout", "",
       ERROR},
      // A keyword that no program knows is consumed with a warning that names
      // the file and the line; only the program it addresses warns.
      {"an unknown keyword is consumed", "ovtdispatcher",
       "ovtdispatcher colour stdout\n\novtdispatcher\ncolour ovtdispatcher mem stdout ovtgenerator colour", MEM,
       UnknownKeyword(1, "colour") + UnknownKeyword(4, "colour") + ERROR},
      {"the name must match exactly", "ovtdispatcher",
       "./ovtdispatcher error stdout ovtdispatcherx error stdout OVTDISPATCHER log stdout", "",
       ERROR},
      // A program is named by its file name, wherever it was started from.
      {"started by a path", "build/dispatcher/ovtdispatcher", "ovtdispatcher log stdout", LOG, ERROR},
      {"started by a full path", "/root/tessary/bin/ovtdispatcher", "ovtdispatcher log stdout", LOG, ERROR},
      {"the end of the file in a directive", "ovtdispatcher",
       "ovtdispatcher log stdout ovtdispatcher error file", LOG, ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteConfig(dir / ".ovconfig", c.config);
    auto child = RunConfigured(dir.path(), c.program);
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(testsupport::StripTimes(child.out), c.out);
    EXPECT_EQ(testsupport::StripTimes(child.err), c.err);
  }
}

TEST(Config, FileDestinationsAndTheTrace) {
  TempDir dir;
  std::string name = "diagtest-config-" + std::to_string(getpid());
  // A path longer than 255 characters is taken whole.
  std::string longDir = std::string(200, 'd');
  std::string errorFile = longDir + "/" + std::string(100, 'e');
  ASSERT_EQ(mkdir((dir / longDir).c_str(), 0755), 0);
  WriteConfig(dir / ".ovconfig", "ovtdispatcher error file " + errorFile +
                                     "\novtdispatcher log file run\n"
                                     "ovtdispatcher mem file mem.trace\n"
                                     "ovtdispatcher rexcom logon " +
                                     name + "\n");
  auto child = RunChild([&] {
    std::set<int> inherited;
    for (int fd = 3; fd < 64; ++fd) {
      if (fcntl(fd, F_GETFD) >= 0) inherited.insert(fd);
    }
    dir.Chdir();
    char* argv[] = {const_cast<char*>("ovtdispatcher"), nullptr};
    config_read(1, argv);
    std::string trace = testsupport::TracePath(name, getpid());
    printf("%d\n", static_cast<int>(getpid()));
    fflush(stdout);
    // The allocation trace is made at once; the others wait for their first line.
    if (!Exists("mem.trace") || Exists(errorFile) || Exists("run." + std::to_string(getpid())) ||
        Exists(trace))
      _exit(3);
    error_report(ERR_WARNING | ERR_JOBGEN, "%s\n", "E");
    log_print("%s\n", "L");
    mem_free(7, nullptr);
    rexcom_trace("%s\n", "T");
    // No program started later may inherit these files.
    for (int fd = 3; fd < 64; ++fd) {
      int flags = fcntl(fd, F_GETFD);
      if (flags >= 0 && !(flags & FD_CLOEXEC) && !inherited.count(fd)) _exit(4);
    }
  });
  std::string pid = child.out.substr(0, child.out.find('\n'));
  std::string trace = testsupport::TracePath(name, std::stol(pid));
  std::string traced = ReadFile(trace);
  unlink(trace.c_str());
  ASSERT_EQ(child.status, 0);
  EXPECT_EQ(ReadFile(dir / errorFile), "*** Warning - job generation ***\nE\n");
  EXPECT_EQ(testsupport::StripTimes(ReadFile(dir / ("run." + pid))),
            "****** log started on TIME\n" + LOG);
  EXPECT_EQ(ReadFile(dir / "mem.trace"), MEM);
  EXPECT_EQ(testsupport::StripTimes(traced), "****** TIME\nT\n");
}

TEST(Config, FoundInAParentDirectoryOrNotAtAll) {
  TempDir dir;
  std::string deep = dir / "a/b";
  ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  auto none = RunConfigured(deep, "ovtdispatcher");
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, ERROR);

  WriteConfig(dir / ".ovconfig", "ovtdispatcher error stdout");
  auto found = RunConfigured(deep, "ovtdispatcher");
  EXPECT_EQ(found.out, ERROR);
  // The nearest file wins.
  WriteConfig(dir / "a/.ovconfig", "ovtdispatcher mem stdout");
  auto nearest = RunConfigured(deep, "ovtdispatcher");
  EXPECT_EQ(nearest.out, MEM);
}

TEST(Config, FileOthersCouldWriteIsIgnoredWithAWarning) {
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;  // 0 here means: leave the owner as it is
    const char* reason;
  };
  const Case cases[] = {
      {"group-writable", 0664, 0, "it is writable by group or others"},
      {"writable by others", 0646, 0, "it is writable by group or others"},
      {"owned by another user", 0644, 65534, "it is owned by another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    WriteConfig(dir / ".ovconfig", "ovtdispatcher error stdout ovtdispatcher log stdout", c.mode);
    if (c.owner != 0) {
      if (geteuid() != 0) {
        GTEST_SKIP() << "giving the file to another user needs root";
      }
      ASSERT_EQ(chown((dir / ".ovconfig").c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    }
    auto child = RunConfigured(dir / "sub", "ovtdispatcher");
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(child.err,
              std::string(
                  "*** Warning - file system ***\nConfiguration file \"../.ovconfig\" ignored: ") +
                  c.reason + "\n" + ERROR);
  }
}

// A ".ovconfig" that is a symbolic link is judged by the link as well as by
// the file it reaches: another user's link to a file that would pass is
// ignored; this user's link to it is read.
TEST(Config, LinkIsJudgedByItsOwnerToo) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  WriteConfig(dir / "settings", "ovtdispatcher error stdout");
  ASSERT_EQ(symlink("settings", (dir / ".ovconfig").c_str()), 0);
  auto own = RunConfigured(dir / "sub", "ovtdispatcher");
  EXPECT_EQ(own.out, ERROR);
  ASSERT_EQ(lchown((dir / ".ovconfig").c_str(), 65534, 65534), 0);
  auto theirs = RunConfigured(dir / "sub", "ovtdispatcher");
  EXPECT_EQ(theirs.out, "");
  EXPECT_EQ(theirs.err,
            "*** Warning - file system ***\nConfiguration file \"../.ovconfig\" ignored: it is a symbolic "
            "link owned by another user\n" + ERROR);
}

// The error, log and allocation-trace files are the program's own: a link
// or FIFO planted at their names is never written through nor blocks the
// program; each is refused once with a notice, and the other destinations
// go on.
TEST(Config, OutputFilesPlantedAtTheirNamesAreRefused) {
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "symbolic link");
    TempDir dir;
    WriteConfig(dir / ".ovconfig",
                "ovtdispatcher error file err ovtdispatcher log file log ovtdispatcher mem file mem");
    testsupport::WriteFile(dir / "precious", "keep\n");
    auto child = RunChild([&] {
      alarm(10);  // an open that blocked would end the child
      dir.Chdir();
      std::string log = "log." + std::to_string(getpid());
      for (const std::string& name : {std::string("err"), log, std::string("mem")}) {
        if (fifo ? mkfifo(name.c_str(), 0666) != 0 : symlink("precious", name.c_str()) != 0) _exit(3);
      }
      error_seton(OUT_STDERR);
      char* argv[] = {const_cast<char*>("ovtdispatcher"), nullptr};
      config_read(1, argv);
      for (int i = 0; i < 2; i++) {
        error_report(ERR_NOTICE, "%s\n", "E");
        log_print("%s\n", "L");
        mem_free(7, nullptr);
      }
      printf("%s", log.c_str());
    });
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(ReadFile(dir / "precious"), "keep\n");
    const std::string why = fifo ? "is a FIFO, not a regular file" : "is a symbolic link";
    for (const std::string& name : {std::string("err"), child.out, std::string("mem")}) {
      EXPECT_EQ(testsupport::Occurrences(child.err, "File \"" + name + "\" " + why + ": it is not written\n"), 1)
          << name << "\n" << child.err;
    }
    EXPECT_EQ(testsupport::Occurrences(child.err, ERROR), 2);
  }
}

// "telnet pause MS" sets the pause of the telnet login and "idle limit S"
// the node server's idle limit for the program they address; a value that
// is no whole number in range is a warning and changes nothing.
TEST(Config, NumberSettings) {
  const std::string pause = std::to_string(config_telnetpause());
  const std::string idle = std::to_string(config_idlelimit());
  auto refused = [&](const std::string& setting, const std::string& value, const std::string& range) {
    return "*** Warning - file system ***\nConfiguration file \".ovconfig\": the " + setting + " \"" + value +
           "\" is not a number of " + range + "; it stays " + (setting == "idle limit" ? idle : pause) + "\n";
  };
  const std::string millis = "milliseconds from 0 to 10000";
  const std::string seconds = "seconds from 1 to 86400";
  struct Case {
    const char* config;
    std::string pause;
    std::string idle;
    std::string err;
  };
  const Case cases[] = {
      {"ovtnodestarter telnet pause 250", "250", idle, ""},
      {"ovtnodestarter telnet pause 10000 ovtnodestarter telnet pause 0", "0", idle, ""},
      {"ovtnodestarter telnet pause 10001", pause, idle, refused("telnet pause", "10001", millis)},
      {"ovtnodestarter telnet pause -1", pause, idle, refused("telnet pause", "-1", millis)},
      {"ovtnodestarter telnet pause 0.5", pause, idle, refused("telnet pause", "0.5", millis)},
      {"ovtnodestarter telnet wait 5 ovtnodestarter", pause, idle, ""},
      {"ovtdispatcher telnet pause 5", pause, idle, ""},
      {"ovtnodestarter telnet pause", pause, idle, ""},
      {"ovtnodestarter idle limit 30 ovtnodestarter telnet pause 5", "5", "30", ""},
      {"ovtnodestarter idle limit 0", pause, idle, refused("idle limit", "0", seconds)},
      {"ovtnodestarter idle limit 86401", pause, idle, refused("idle limit", "86401", seconds)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    TempDir dir;
    WriteConfig(dir / ".ovconfig", c.config);
    auto child = RunChild([&] {
      dir.Chdir();
      error_seton(OUT_STDERR);
      char* argv[] = {const_cast<char*>("ovtnodestarter"), nullptr};
      config_read(1, argv);
      printf("%d %d", config_telnetpause(), config_idlelimit());
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, c.pause + " " + c.idle);
    EXPECT_EQ(child.err, c.err);
  }
}

// A FIFO of that name (anyone's, in any parent) is refused before its open
// could block the program.
TEST(Config, FifoIsRefusedWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / ".ovconfig").c_str(), 0666), 0);
  auto child = RunChild([&] {
    alarm(10);  // a blocking open would end the child
    if (chdir((dir / "sub").c_str()) != 0) _exit(125);
    error_seton(OUT_STDERR);
    char* argv[] = {const_cast<char*>("ovtdispatcher"), nullptr};
    config_read(1, argv);
  });
  EXPECT_EQ(child.signal, 0);
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.err, "*** User notice - file system ***\nFile \"../.ovconfig\" is a FIFO, not a regular file: it is not read\n");
}

}  // namespace
