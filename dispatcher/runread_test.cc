/*
 * Tests how DispRead turns a run file, together with its node file, into a Run: its settings,
 * variables, column types, jobs and queue, task scripts and nodes. Well-formed runs are loaded
 * in-process, and the fields they fill are checked one by one. Runs that must fail are read in a
 * forked child that reports errors to stderr, so that an exit cannot end the test process and both
 * its output and exit status can be matched. Several tests change the working directory: DispRead
 * is given relative names, and the node file is looked up from there.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "dispatcher/run.h"
#include "tests/support/dispatch.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::ChildResult;
using testsupport::RunChild;
using testsupport::TempDir;
using testsupport::WriteFile;

// A directory holding a node file "tessary.nodes" with one node.
struct RunDir {
  TempDir dir;
  // Changing into the temporary directory first is what lets the bare names "t.run" and
  // "tessary.nodes" used by later tests resolve inside it.
  RunDir() {
    dir.Chdir();
    WriteFile(dir / "tessary.nodes", "localhost\n");
  }
};

// Assumes every node of the list holds a NUL-terminated string; the texts are copied out in list
// order, so they outlive the list.
std::vector<std::string> Texts(List* list) {
  std::vector<std::string> texts;
  for (ListNode* n = list_firstnode(list); n != nullptr; n = list_nextnode(list, n)) {
    texts.emplace_back(static_cast<const char*>(list_nodedata(n)));
  }
  return texts;
}

// The records are borrowed, not copied: the pointers are valid only while the run that owns the
// list is alive.
template <typename T>
std::vector<T*> Records(List* list) {
  std::vector<T*> records;
  for (ListNode* n = list_firstnode(list); n != nullptr; n = list_nextnode(list, n)) {
    records.push_back(static_cast<T*>(list_nodedata(n)));
  }
  return records;
}

TEST(RunRead, ReadsVariablesJobsTasksAndSettings) {
  testsupport::LoadedRun loaded(
      "set rootfiles keep;\nset nodefiles keep;\n"
      "variable n index 0 list \"1\" \"2\" \"3\";\n"
      "variable mode constant \"say \\\"hi\\\" \\\\ bye\";\n"
      "variable x index 1 value;\n"
      "indexcount 2\n"
      "jobs\n0 0 \"0.5\"\n1 1\n \"1\"\n0007 2 \"a b\"\nendjobs\n"
      "task main\n  \"copy\" a \\\n b\n# comment\n\n  endtask  \nmore\nendtask\n"
      "task rootstart\nendtask\n"
      "configuration \"node\" configuration list\n",
      "h1 u1 p1 3\n", "nodelist");
  // Stops here on failure, because every check below dereferences the run.
  ASSERT_EQ(loaded.result, 0);
  ::Run* run = loaded.run;
  EXPECT_EQ(run->keepRootFiles, 1);
  EXPECT_EQ(run->keepNodeFiles, 1);
  EXPECT_STREQ(run->runName, "t.run");
  // Two configuration statements run their texts together.
  EXPECT_STREQ(dstrtext(run->nodeFileName), "nodelist");

  auto vars = Records<Parameter>(run->variables);
  ASSERT_EQ(vars.size(), 3u);
  EXPECT_EQ(vars[0]->runKind, RUN_LIST);
  EXPECT_EQ(vars[0]->column, 0);
  ASSERT_EQ(vars[0]->valueCount, 3);
  // List positions count from 0, so position 2 of "1" "2" "3" is "3".
  EXPECT_STREQ(vars[0]->listValues[2], "3");
  EXPECT_EQ(vars[1]->runKind, RUN_CONSTANT);
  EXPECT_STREQ(vars[1]->valueText, "say \"hi\" \\ bye");
  EXPECT_EQ(vars[2]->runKind, RUN_VALUE);
  EXPECT_EQ(vars[2]->column, 1);
  // Each column's type comes from the variable bound to it: column 0 is the list variable n and
  // column 1 is the value variable x.
  ASSERT_EQ(run->indexCount, 2);
  EXPECT_EQ(run->indexTypes[0], RUN_LIST);
  EXPECT_EQ(run->indexTypes[1], RUN_VALUE);

  // Line ends carry no meaning: job 1 takes its value from the next line.
  auto jobs = Records<Job>(run->jobList);
  // "0007" keeps its leading zeros, so identifiers are kept as the text written rather than as
  // numbers.
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_STREQ(jobs[1]->id, "1");
  EXPECT_EQ(jobs[1]->listIndex(0), 1);
  EXPECT_STREQ(jobs[1]->valueTexts(1), "1");
  EXPECT_STREQ(jobs[2]->id, "0007");
  EXPECT_EQ(jobs[2]->listIndex(0), 2);
  // A column holds either a list position or a text, never both; the unused side reads as -1 or
  // nullptr.
  EXPECT_EQ(jobs[2]->listIndex(1), -1);
  EXPECT_EQ(jobs[2]->valueTexts(0), nullptr);
  EXPECT_STREQ(jobs[2]->valueTexts(1), "a b");
  for (Job* job : jobs) {
    EXPECT_EQ(job->state, JOB_WAIT);
    EXPECT_EQ(job->socket, -1);
  }
  EXPECT_EQ(queue_count(run->jobQueue), 3);
  // The queue takes the jobs in file order, so job 0 is at its head.
  EXPECT_EQ(queue_peek(run->jobQueue), jobs[0]);

  // Script lines: the first token loses its quotes, a backslash joins two
  // lines, comments and blank lines are skipped, and only "endtask" alone
  // on its line ends the task.
  auto tasks = Records<Task>(run->taskList);
  ASSERT_EQ(tasks.size(), 2u);
  // Joining "  \"copy\" a \\" with " b" strips the leading blanks and the quotes, giving "copy a "
  // plus " b", hence the two spaces; "  endtask  " is kept without its leading blanks because it
  // does not stand alone on its line.
  EXPECT_EQ(Texts(tasks[0]->lines), (std::vector<std::string>{"copy a  b", "endtask  ", "more"}));
  EXPECT_TRUE(Texts(tasks[1]->lines).empty());

  auto nodes = Records<Node>(run->nodeList);
  ASSERT_EQ(nodes.size(), 1u);
  // The node read from the node file starts down, so it counts towards downCount and the ready
  // queue stays empty.
  EXPECT_EQ(nodes[0]->status, NODE_DOWN);
  EXPECT_EQ(run->downCount, 1);
  EXPECT_EQ(queue_count(run->readyQueue), 0);
}

TEST(RunRead, RunWithoutIndexCountHasIdentifiersOnly) {
  // The two texts exercise two forms: a jobs block closed by endjobs with no indexcount, and
  // indexcount 0 followed by jobs that run to the end of the file with no endjobs.
  for (const char* text : {"variable c constant 5;\njobs\n3\n4\nendjobs\n",
                           "variable c constant 5;\nindexcount 0\njobs\n3\n4\n"}) {
    testsupport::LoadedRun loaded(text);
    ASSERT_EQ(loaded.result, 0) << text;
    ::Run* run = loaded.run;
    EXPECT_EQ(run->indexTypes, nullptr);
    auto jobs = Records<Job>(run->jobList);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_STREQ(jobs[1]->id, "4");
    // With no columns, a job carries only its identifier, and every column lookup gives the empty
    // answer.
    EXPECT_EQ(jobs[1]->indexCount, 0);
    EXPECT_EQ(jobs[1]->listIndex(0), -1);
    EXPECT_EQ(jobs[1]->valueTexts(0), nullptr);
    EXPECT_STREQ(static_cast<Parameter*>(list_first(run->variables))->valueText, "5");
  }
}

TEST(RunRead, MissingFiles) {
  RunDir d;
  ::Run* run = NewRun();
  // A run file that cannot be opened gives -1 and adds no jobs.
  EXPECT_EQ(DispRead(run, "missing.run", false), -1);
  EXPECT_TRUE(list_isempty(run->jobList));
  FreeRun(run);

  // A missing node file: a notice, then -2 from the menu, status 1 from the
  // command line.
  WriteFile(d.dir / "t.run", "configuration \"none.nodes\"\njobs\n0\nendjobs\n");
  // Each case runs in a child. With fatal set, DispRead ends the process with status 1 before
  // printf runs, so stdout stays empty.
  for (bool fatal : {false, true}) {
    ChildResult child = RunChild([fatal] {
      error_seton(OUT_STDERR);
      ::Run* r = NewRun();
      printf("%d\n", DispRead(r, "t.run", fatal));
    });
    EXPECT_NE(child.err.find("Unable to open file \"none.nodes\".\n"), std::string::npos);
    EXPECT_NE(child.err.find("Cannot read the configuration of nodes from file \"none.nodes\".\n"
                             "Please, check the file.\n"),
              std::string::npos);
    EXPECT_EQ(child.status, fatal ? 1 : 0);
    EXPECT_EQ(child.out, fatal ? "" : "-2\n");
  }
}

TEST(RunRead, DefaultNodeFileIsFoundUpwards) {
  RunDir d;
  mkdir((d.dir / "sub").c_str(), 0700);
  WriteFile(d.dir / "sub/t.run", "jobs\n0\nendjobs\n");
  // Relative to the directory RunDir entered, so the node file lies one level up from the run
  // file.
  ASSERT_EQ(chdir("sub"), 0);
  ::Run* run = NewRun();
  EXPECT_EQ(DispRead(run, "t.run", false), 0);
  // The name recorded is the bare file name, even though the file was found in the parent
  // directory.
  EXPECT_STREQ(dstrtext(run->nodeFileName), "tessary.nodes");
  EXPECT_EQ(list_count(run->nodeList), 1);
  FreeRun(run);
}

struct BadRun {
  std::string text;
  const char* message;
  int line;  // of the offending token, from 1
};

// Every bad run is a syntax error at its token, reported and refused.
TEST(RunRead, BadRunsAreSyntaxErrorsAtTheirToken) {
  // Each is one character past the limit: 256 against 255 for a constant, and 56 against 55 for a
  // job identifier. The LongestConstantAndIdentifierAreAccepted test checks the exact limits.
  const std::string longText(256, 'a');
  const std::string longId(56, '1');
  const std::string list1 = "variable a index 0 list \"x\" \"y\";\nindexcount 1\n";
  const std::vector<BadRun> cases = {
      {"1;\n", "Invalid statement keyword", 1},
      {"jobz\n", "Unknown statement", 1},
      {"variable a constant 1;\nvariable a constant 2;\n", "Parameter name already defined", 2},
      {"variable 7 constant 1;\n", "Name expected", 1},
      {"variable a other 1;\n", "constant/index expected", 1},
      {"variable a index x list;\n", "Internal error: integer expected", 1},
      {"variable a index 0 lost;\n", "list/value expected", 1},
      {"variable a constant 1\n", "Semicolon expected", 1},
      {"variable a constant \"" + longText + "\";\n", "Constant longer than 255 characters", 1},
      {"variable a constant \"x\\ny\";\n", "Value cannot be written to a job file", 1},
      {"variable a index 0 list \"x\" \"a\\rb\";\n", "Value cannot be written to a job file", 1},
      {"set rootfiles maybe;\n", "Unknown option to the 'set rootfiles' statement", 1},
      {"set nodefiles maybe;\n", "Unknown option to the 'set nodefiles' statement", 1},
      {"set other keep;\n", "Unknown option to the 'set' statement", 1},
      // Columns and variables that do not match.
      {"variable a index 0 list \"x\";\nvariable b index 0 value;\nindexcount 1\njobs\n",
       "Two variables share one job column", 4},
      {"variable a index 0 list \"x\";\njobs\n0\nendjobs\n", "Internal error: index out of bounds", 2},
      {"variable a index 1 value;\nindexcount 1\njobs\n", "Internal error: index out of bounds", 3},
      {"variable a index -1 value;\nindexcount 1\njobs\n", "Internal error: index out of bounds", 3},
      {"variable a index 0 value;\nindexcount 2\njobs\n", "Internal error: unknown parameter type", 3},
      {"variable a index 0 value;\nindexcount 2000000000\njobs\n",
       "Internal error: unknown parameter type", 3},
      {"jobs\n0\nendjobs\nvariable a constant 1;\n", "Variables must come before the jobs", 4},
      {"jobs\n0\nendjobs\nindexcount 0\n", "indexcount must come before the jobs", 4},
      {"jobs\n0\nendjobs\njobs\n1\nendjobs\n", "The jobs are already defined", 4},
      // Job columns.
      {list1 + "jobs\n0 2\nendjobs\n", "List position out of range", 4},
      {list1 + "jobs\n0 -1\nendjobs\n", "List position expected", 4},
      {list1 + "jobs\n0 x\nendjobs\n", "List position expected", 4},
      {list1 + "jobs\n0 0x1\nendjobs\n", "List position expected", 4},
      {list1 + "jobs\n0 4294967296\nendjobs\n", "List position out of range", 4},
      {list1 + "jobs\n0 0\n1\nendjobs\n", "Job column value expected", 6},
      {list1 + "jobs\n0 0\n1", "Job column value expected", 5},
      {"variable a index 0 list;\nindexcount 1\njobs\n0 0\nendjobs\n", "List position out of range", 4},
      {"variable v index 0 value;\nindexcount 1\njobs\n0 \"a\\nb\"\nendjobs\n",
       "Value cannot be written to a job file", 4},
      // Job identifiers.
      {"jobs\n0\n1\n0\nendjobs\n", "Job identifier already defined", 4},
      {"jobs\n10\n9\n10\nendjobs\n", "Job identifier already defined", 4},
      {"jobs\n\"\"\nendjobs\n", "Invalid job identifier", 2},
      {"jobs\n\".\"\nendjobs\n", "Invalid job identifier", 2},
      {"jobs\n\"..\"\nendjobs\n", "Invalid job identifier", 2},
      {"jobs\n\"a/b\"\nendjobs\n", "Invalid job identifier", 2},
      {"jobs\n\"a b\"\nendjobs\n", "Invalid job identifier", 2},
      {"jobs\nnodestart\nendjobs\n", "Invalid job identifier", 2},
      {"jobs\n" + longId + "\nendjobs\n", "Job identifier longer than 55 characters", 2},
      // Tasks.
      {"task 5\nendtask\n", "Name expected", 1},
      {"task main\nendtask\ntask main\nendtask\n", "Script name already defined", 3},
      {"task main\n\"a\\nb\" c\nendtask\n", "Task line cannot be written to a task file", 2},
      {"task main\n\"endtask\"\nendtask\n", "Task line cannot be written to a task file", 2},
      {"jobs\r\n0\r\nendjobs\r\ntask main\r\nexecute true\r\nendtask\r\n",
       "Task line cannot be written to a task file: it holds a carriage return (CR LF line ends?)", 5},
  };
  // One directory serves every case; each case overwrites t.run before it is read.
  RunDir d;
  for (const BadRun& c : cases) {
    WriteFile(d.dir / "t.run", c.text);
    // A child keeps each case's error output and any exit apart from the test process and from the
    // other cases.
    ChildResult child = RunChild([] {
      error_seton(OUT_STDERR);
      ::Run* run = NewRun();
      printf("%d\n", DispRead(run, "t.run", false));
      FreeRun(run);
    });
    EXPECT_EQ(child.out, "-2\n") << c.text;
    // The location line and the caret line, with its message, are matched separately, because text
    // between them may vary.
    std::string where = "Invalid plan construct in t.run, line " + std::to_string(c.line) + ",";
    EXPECT_NE(child.err.find(where), std::string::npos) << c.text << "\n" << child.err;
    EXPECT_NE(child.err.find(std::string("^--- ") + c.message + "\n"), std::string::npos)
        << c.text << "\n" << child.err;
    // Whatever was read before the error is released with the run.
    testsupport::LoadedRun loaded(c.text);
    EXPECT_EQ(loaded.result, -2);
  }
}

TEST(RunRead, LongestConstantAndIdentifierAreAccepted) {
  testsupport::LoadedRun loaded("variable a constant \"" + std::string(255, 'c') + "\";\njobs\n" +
                                 std::string(55, '7') + "\nendjobs\n");
  // A constant of exactly 255 characters and an identifier of exactly 55 characters are both
  // accepted.
  EXPECT_EQ(loaded.result, 0);
  EXPECT_EQ(list_count(loaded.run->jobList), 1);
}

TEST(RunRead, SyntaxErrorOnTheCommandLineEndsTheProcess) {
  RunDir d;
  WriteFile(d.dir / "t.run", "jobs\n0\n0\nendjobs\n");
  ChildResult child = RunChild([] {
    error_seton(OUT_STDERR);
    // Called without its third argument, DispRead acts as it does from the command line: the
    // duplicate identifier ends the child with status 1.
    DispRead(NewRun(), "t.run");
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_NE(child.err.find("Job identifier already defined"), std::string::npos);
}

}  // namespace
