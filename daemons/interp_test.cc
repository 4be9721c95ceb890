// The interpreter on one side without a peer: the commands that run here,
// their notices, and the lines that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "daemons/interp.h"
#include "tests/support/pairs.h"
#include "tests/support/records.h"
#include "tests/support/relay.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::Exists;
using testsupport::MakePairs;
using testsupport::RelayCapture;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A job manager's context for a script on the Dispatcher's host: no peer.
class Interp : public ::testing::Test {
 protected:
  // Each test runs in its own temporary directory, so the relative file names in the lines land
  // there. The root-side context has no peer, and its pairs x=7 and name=run1 are what the
  // substitute test reads.
  Interp() {
    dir_.Chdir();
    context_ = {SIDE_ROOT, 0, -1, tasklistnew(), MakePairs({{"x", "7"}, {"name", "run1"}}), 0};
  }
  // The context owns both lists that the constructor built.
  ~Interp() override {
    list_destroy(context_.tasks);
    list_destroy(context_.pairs);
  }

  void AddTask(const char* name, const std::vector<std::string>& lines) {
    list_insertlast(context_.tasks, testsupport::MakeTask(name, lines));
  }

  // Runs a line that must fail: the first notice it gave.
  std::string FailingLine(const char* line) {
    // The reports are cleared first, so the notice returned is this line's and not an earlier
    // one's.
    RelayCapture::reports().clear();
    EXPECT_EQ(runcommand(&context_, line), -1);
    return Notices().empty() ? "(no notice)" : Notices()[0];
  }

  // The texts of the notices reported so far.
  static std::vector<std::string> Notices() {
    std::vector<std::string> texts;
    for (const auto& report : RelayCapture::reports()) texts.push_back(report.text);
    return texts;
  }

  TempDir dir_;
  TaskContext context_;
  RelayCapture capture_;
};

TEST_F(Interp, AppendAddsTheSourceAtTheEndEachTime) {
  WriteFile("a", "A\n");
  WriteFile("b", "B\n");
  EXPECT_EQ(runcommand(&context_, "append a b"), 0);
  EXPECT_EQ(runcommand(&context_, "local:append a b"), 0);
  // Each append adds the whole source again: "B\n", then "A\n" twice.
  EXPECT_EQ(ReadFile("b"), "B\nA\nA\n");
  // Directories missing on the destination's path are made.
  EXPECT_EQ(runcommand(&context_, "append a new/dir/c"), 0);
  EXPECT_EQ(ReadFile("new/dir/c"), "A\n");
  EXPECT_EQ(runcommand(&context_, "append missing b"), -1);
  // A missing source gives only the generic notice that names the command.
  EXPECT_EQ(Notices(), std::vector<std::string>{"Error while executing \"append\" command"});
}

TEST_F(Interp, DeleteSucceedsForAMissingPathAndRemovesTrees) {
  WriteFile("f", "x");
  mkdir("tree", 0700);
  mkdir("tree/sub", 0700);
  WriteFile("tree/sub/f", "x");
  // A path that does not exist counts as deleted.
  EXPECT_EQ(runcommand(&context_, "delete missing.file"), 0);
  EXPECT_EQ(runcommand(&context_, "delete f"), 0);
  EXPECT_EQ(runcommand(&context_, "delete tree"), 0);
  EXPECT_FALSE(Exists("f"));
  EXPECT_FALSE(Exists("tree"));
  // A path that exists and cannot be removed fails the command.
  EXPECT_EQ(runcommand(&context_, "delete ."), -1);
  // A file on another host fails with its own notice, and no generic notice follows it.
  EXPECT_EQ(runcommand(&context_, "delete otherhost:/tmp/x"), -1);
  EXPECT_EQ(Notices(), (std::vector<std::string>{
                           "Error while executing \"delete\" command",
                           "Delete command with an arbitrary Internet host is not implemented"}));
}

TEST_F(Interp, ExecuteRunsThroughTheShellAndReportsItsEnd) {
  WriteFile("stdin", "from stdin\n");
  // The command reads the file "stdin" and writes "stdout" and "stderr" in the current directory.
  EXPECT_EQ(runcommand(&context_, "execute cat"), 0);
  EXPECT_EQ(runcommand(&context_, "root:execute sh -c 'echo err >&2'"), 0);
  EXPECT_EQ(ReadFile("stdout"), "from stdin\n");
  EXPECT_EQ(ReadFile("stderr"), "err\n");
  EXPECT_EQ(runcommand(&context_, "execute false"), -1);
  // A signal fails the command just as a nonzero status does; $$ is the shell's own process.
  EXPECT_EQ(runcommand(&context_, "execute kill -9 $$"), -1);
  // The whole line runs, and its status is the command's.
  EXPECT_EQ(runcommand(&context_, "execute mkdir sub && cd sub && echo done > result; exit 3"), -1);
  EXPECT_EQ(ReadFile("sub/result"), "done\n");
  // Only the last command's status counts, so false followed by true succeeds.
  EXPECT_EQ(runcommand(&context_, "execute false; true"), 0);
  EXPECT_EQ(Notices(), (std::vector<std::string>{
                           "User command \"false\" exited with status code 1",
                           "Error while executing \"execute\" command",
                           "User command \"kill -9 $$\" terminated by signal 9",
                           "Error while executing \"execute\" command",
                           "User command \"mkdir sub && cd sub && echo done > result; exit 3\" exited "
                           "with status code 3",
                           "Error while executing \"execute\" command"}));
}

// A command that fails brings the end of what it wrote to "stderr" with
// its notice: its last three lines, within 512 bytes, control bytes shown
// as '?'; what earlier commands wrote there is not its.
TEST_F(Interp, AFailedCommandBringsTheEndOfItsStandardError) {
  struct {
    const char* line;
    const char* notice;
  } const cases[] = {
      {"execute sh -c 'echo earlier >&2' && false", "User command \"sh -c 'echo earlier >&2' && false\" exited with status code 1:\nearlier"},
      {"execute false", "User command \"false\" exited with status code 1"},
      {"execute for i in 1 2 3 4 5; do echo line$i >&2; done; exit 2",
       "User command \"for i in 1 2 3 4 5; do echo line$i >&2; done; exit 2\" exited with status code 2:\n"
       "line3\nline4\nline5"},
      {"execute printf 'a\\033b\\r\\n\\n' >&2; kill -9 $$",
       "User command \"printf 'a\\033b\\r\\n\\n' >&2; kill -9 $$\" terminated by signal 9:\na?b"},
  };
  // In the first case, "earlier" was written by the same line, so it comes with the notice. In the
  // second, false wrote nothing and the notice ends at the status. In the third, only line3 to
  // line5 of five lines remain. In the fourth, the escape byte shows as '?', and the carriage
  // return and the empty last line drop out.
  for (const auto& c : cases) EXPECT_EQ(FailingLine(c.line), c.notice) << c.line;
  // printf writes 599 zeros and a 7, which is 600 bytes with no line end; only the last 512 stay:
  // 511 zeros and the 7.
  EXPECT_EQ(FailingLine("execute printf %0600d 7 >&2; exit 1"),
            "User command \"printf %0600d 7 >&2; exit 1\" exited with status code 1:\n" + std::string(511, '0') + "7");
}

TEST_F(Interp, FilesMustLieWhereTheCommandRuns) {
  WriteFile("a", "x");
  struct {
    const char* line;
    const char* notice;
  } const cases[] = {
      {"rename a node:b", "Files for a local \"rename\" command must be on the local host"},
      {"join other:x out", "Files for a local \"join\" command must be on the local host"},
      {"node:link a remote:b", "Files for a remote \"link\" command must be on the remote host"},
      {"node:save res", "Files for a remote \"save\" command must be on the remote host"},
      {"collect node:res", "Files for a local \"collect\" command must be on the local host"},
      {"node:substitute node:a b",
       "Files for a remote \"substitute\" command must be on the remote host"},
  };
  // A local command with a file at a remote location, or a node command with a local file, fails
  // before it runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    RelayCapture::reports().clear();
    EXPECT_EQ(runcommand(&context_, c.line), -1);
    EXPECT_EQ(Notices(), std::vector<std::string>{c.notice});
  }
  // The refused rename left "a" in place.
  EXPECT_TRUE(Exists("a"));
}

TEST_F(Interp, LocalFileCommands) {
  WriteFile("a", "x");
  EXPECT_EQ(runcommand(&context_, "rename a b"), 0);
  EXPECT_EQ(runcommand(&context_, "link b c"), 0);
  EXPECT_EQ(ReadFile("c"), "x");
  EXPECT_FALSE(Exists("a"));
  mkdir("job.1", 0700);
  mkdir("job.2", 0700);
  WriteFile("job.1/res", "1");
  WriteFile("job.2/res", "2");
  // collect takes res from each job.N directory and writes it as res.N.
  EXPECT_EQ(runcommand(&context_, "collect res"), 0);
  EXPECT_EQ(ReadFile("res.1") + ReadFile("res.2"), "12");
  EXPECT_EQ(runcommand(&context_, "join res all"), 0);
  // Only the size is checked, so the order in which join takes the files is left open.
  EXPECT_EQ(ReadFile("all").size(), 2u);
  EXPECT_EQ(runcommand(&context_, "rename missing d"), -1);
  // A failed rename gives only the generic notice.
  EXPECT_EQ(Notices(), std::vector<std::string>{"Error while executing \"rename\" command"});
}

TEST_F(Interp, SubstituteWritesTheJobsValuesAlsoOverItsInput) {
  WriteFile("in", "n=$x ${name}.dat $$\nno line end $x");
  EXPECT_EQ(runcommand(&context_, "substitute in out/in.sub"), 0);
  // $x and ${name} take the pairs' values, $$ gives one $, and a last line without a line end
  // keeps none.
  EXPECT_EQ(ReadFile("out/in.sub"), "n=7 run1.dat $\nno line end 7");
  // Input and output may be the same file.
  EXPECT_EQ(runcommand(&context_, "substitute in in"), 0);
  EXPECT_EQ(ReadFile("in"), "n=7 run1.dat $\nno line end 7");
  EXPECT_EQ(runcommand(&context_, "substitute missing out"), -1);
  // Here the reason comes first, then the notice that names the command.
  EXPECT_EQ(Notices(), (std::vector<std::string>{"Unable to open file \"missing\" for reading\n",
                                                 "Error while executing \"substitute\" command"}));
  // Nothing of a temporary file stays behind.
  EXPECT_EQ(testsupport::Entries("out"), std::vector<std::string>{"in.sub"});
}

TEST_F(Interp, UnknownCommandsAndMissingArgumentsFailTheLine) {
  struct {
    const char* line;
    const char* notice;
  } const cases[] = {
      {"", "Unrecognized command line: \"\""},
      {"Copy a b", "Unrecognized command line: \"Copy a b\""},
      {"taskexec", "No parameters have been found in the following line:\n\"taskexec\"\nOne "
                   "parameter is expected"},
      {"copy a", "Not enough parameters have been found in the following line:\n\"copy a\"\nAt "
                 "least two file parameters are expected"},
      {"taskexec nosuch", "Unable to find task \"nosuch\"\n"},
  };
  // Matching is case-sensitive, so "Copy" is unknown; taskexec of a missing task reports runtask's
  // own notice.
  for (const auto& c : cases) EXPECT_EQ(FailingLine(c.line), c.notice) << c.line;
}

TEST_F(Interp, ATaskStopsAtItsFirstFailingLine) {
  AddTask("post", {"execute sh -c 'echo post >> log'"});
  AddTask("main", {"execute sh -c 'echo one >> log'", "taskexec post",
                   "execute sh -c 'echo two >> log'", "execute false",
                   "execute sh -c 'echo never >> log'"});
  EXPECT_EQ(runtask(&context_, "main"), -1);
  // post runs inside main between one and two, and the failing false stops main before never.
  EXPECT_EQ(ReadFile("log"), "one\npost\ntwo\n");
  // A task that is not in the list fails.
  EXPECT_EQ(runtask(&context_, "absent"), -1);
}

TEST_F(Interp, ATaskThatRunsItselfEndsAtTheNestingLimit) {
  AddTask("loop", {"execute sh -c 'echo x >> log'", "taskexec loop"});
  EXPECT_EQ(runtask(&context_, "loop"), -1);
  // Each level appends "x\n", two bytes, then runs itself again, so the size counts the levels
  // that ran: TASK_MAXDEPTH of them.
  EXPECT_EQ(ReadFile("log").size(), 2u * TASK_MAXDEPTH);
  // Every level undid its depth step on the way out.
  EXPECT_EQ(context_.depth, 0);
}

TEST_F(Interp, CommandsForAMissingPeerFailAtOnce) {
  WriteFile("a", "x");
  const char* lines[] = {"node:execute x", "copy a node:b", "copy node:a b", "append a node:b",
                         "node:delete a", "taskexec other", "remote:taskexec main"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    // Without a peer each line fails at once; "taskexec other" fails because the task list holds
    // no task of that name.
    EXPECT_EQ(runcommand(&context_, line), -1);
  }
  // No copy or append reached "a".
  EXPECT_EQ(ReadFile("a"), "x");
}

}  // namespace
