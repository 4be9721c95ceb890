/*
 * Exercises the replacement of "$name", "${name}" and "$$" through substitutevars, getvarname,
 * substitutestream and the task generators, using pair lists built by MakePairs. RelayCapture
 * collects the notices sent through error_relay, so each test can check which notices were given.
 * Fatal reports run in a child process, whose exit status and standard error are inspected.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "daemons/taskfile.h"
#include "tests/support/pairs.h"
#include "tests/support/relay.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::MakePairs;
using testsupport::ReadFile;
using testsupport::RelayCapture;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string LONG_NAME(200, 'v');

// The buffer holds size + 1 bytes of '#', so the result is what substitutevars stored up to its
// terminator, and the returned count must equal that length.
std::string Substitute(List* pairs, const std::string& input, int size = SUBST_LINESIZE) {
  std::vector<char> output(static_cast<std::size_t>(size) + 1, '#');
  int n = substitutevars(pairs, input.c_str(), output.data(), size);
  std::string result(output.data());
  EXPECT_EQ(n, static_cast<int>(result.size()));
  return result;
}

std::string UnterminatedNotice(const std::string& rest) {
  return "Unable to find terminating \"}\" in variable name \"" + rest +
         "\".\nThe variable is ignored.\n";
}

// A name read after "$" runs as long as name characters follow, so "$xy" takes the pair "xy" and
// not "x" followed by "y". Of the two pairs named "x", the earlier one, "7", is found.
TEST(Substitute, ReplacesReferencesByTheFirstPairOfTheirName) {
  RelayCapture capture;
  List* pairs = MakePairs({{"x", "7"}, {"xy", "8"}, {"x", "other"}, {"y", "$x ${xy}"},
                           {"a b", "spaced"}, {LONG_NAME, "L"}});
  struct {
    const char* input;
    const char* output;
  } const cases[] = {
      {"$x", "7"},
      {"a$$b", "a$b"},
      {"$$x", "$x"},
      {"$$$x", "$7"},
      {"$x.dat", "7.dat"},
      {"${x}y", "7y"},
      {"$xy", "8"},
      {"${x}${xy}$x-$xy", "78" "7-8"},
      {"in.$x node:in.${x}", "in.7 node:in.7"},
      // Without a pair the reference stays, less its "$".
      {"$foo and ${foo}", "foo and {foo}"},
      {"x_$x_", "x_x_"},
      {"$1abc", "1abc"},
      {"${}", "{}"},
      // A "$" before no name character disappears.
      {"cost $ 5", "cost  5"},
      {"a$", "a"},
      {"$-$.", "-."},
      // A value is copied as it is, never substituted again.
      {"$y", "$x ${xy}"},
      {"${a b}", "spaced"},
      {"no references", "no references"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Substitute(pairs, c.input), c.output);
  }
  // A 200-character name is matched whole, whether bare or braced.
  EXPECT_EQ(Substitute(pairs, "$" + LONG_NAME + "/out"), "L/out");
  EXPECT_EQ(Substitute(pairs, "${" + LONG_NAME + "}"), "L");
  EXPECT_TRUE(capture.reports().empty());
  list_destroy(pairs);
}

// A "$" before a character that cannot start a name reads the empty name, so a pair named ""
// supplies its value. "$$" is checked before any name is read and still gives "$".
TEST(Substitute, APairWithTheEmptyNameTakesLoneDollars) {
  List* pairs = MakePairs({{"", "E"}});
  EXPECT_EQ(Substitute(pairs, "cost $ 5"), "cost E 5");
  EXPECT_EQ(Substitute(pairs, "${}"), "E");
  EXPECT_EQ(Substitute(pairs, "$$"), "$");
  list_destroy(pairs);
}

TEST(Substitute, AnUnterminatedBraceGivesANoticeAndNoValue) {
  RelayCapture capture;
  List* pairs = MakePairs({{"x", "7"}});
  struct {
    const char* input;
    const char* output;
    const char* rest;  // the text the notice names
  } const cases[] = {
      {"${x", "{x", "{x"},
      {"a ${x b", "a {x b", "{x b"},
      {"${x\n}", "{x\n}", "{x\n}"},  // the line end stops the name
      {"${", "{", "{"},
  };
  // Each case must give exactly one notice, and the output is the input less its "$", since an
  // unterminated name has no pair.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    capture.reports().clear();
    EXPECT_EQ(Substitute(pairs, c.input), c.output);
    ASSERT_EQ(capture.reports().size(), 1u);
    EXPECT_EQ(capture.reports()[0].code, ERR_NOTICE);
    EXPECT_EQ(capture.reports()[0].text, UnterminatedNotice(c.rest));
  }
  list_destroy(pairs);
}

TEST(Substitute, StoresAtMostSizeLessOneCharacters) {
  List* pairs = MakePairs({{"x", "123"}});
  std::string input(20000, 'a');
  EXPECT_EQ(Substitute(pairs, input), input.substr(0, SUBST_LINESIZE - 1));
  // With size 4, at most three characters are stored: "ab$x" becomes "ab123", which is cut to
  // "ab1". With size 1, only the terminator fits.
  EXPECT_EQ(Substitute(pairs, "ab$x", 4), "ab1");
  EXPECT_EQ(Substitute(pairs, "abc", 4), "abc");
  EXPECT_EQ(Substitute(pairs, "$x", 1), "");
  list_destroy(pairs);
}

TEST(GetVarName, ReturnsThePositionAfterTheReference) {
  RelayCapture capture;
  std::string name;
  bool usable = false;
  const char* text = "x_1.dat";
  // The name "x_1" takes "x", "_" and "1" and stops at the ".", three characters on. For a braced
  // name, the position returned is past its "}".
  EXPECT_EQ(getvarname(text, &name, &usable), text + 3);
  EXPECT_EQ(name, "x_1");
  EXPECT_TRUE(usable);
  text = "{a b}c";
  EXPECT_EQ(getvarname(text, &name, &usable), text + 5);
  EXPECT_EQ(name, "a b");
  EXPECT_TRUE(usable);
  text = "{ab";
  EXPECT_EQ(getvarname(text, &name, &usable), text + 3);
  EXPECT_FALSE(usable);
}

// The substitute command's file: every line, whatever its length, and the
// last line keeps its lack of a line end.
TEST(SubstituteStream, SubstitutesEveryLineWhole) {
  TempDir dir;
  RelayCapture capture;
  std::string longline(30000, 'z');
  // The 30000-character line is far past SUBST_LINESIZE, yet it comes out whole. The unterminated
  // "${n" names "{n\n" because each line keeps its line end when substituted.
  WriteFile(dir / "in", "n=$n\n" + longline + "$n\n${n\nlast $n");
  List* pairs = MakePairs({{"n", "5"}});
  FILE* in = std::fopen((dir / "in").c_str(), "r");
  FILE* out = std::fopen((dir / "out").c_str(), "w");
  ASSERT_TRUE(in && out);
  EXPECT_EQ(substitutestream(pairs, in, out), 0);
  std::fclose(in);
  std::fclose(out);
  EXPECT_EQ(ReadFile(dir / "out"), "n=5\n" + longline + "5\n{n\nlast 5");
  ASSERT_EQ(capture.reports().size(), 1u);
  EXPECT_EQ(capture.reports()[0].text, UnterminatedNotice("{n\n"));
  list_destroy(pairs);
}

std::vector<std::string> LinesOf(Task* task) {
  std::vector<std::string> lines;
  for (ListNode* node = list_firstnode(task->lines); node;
       node = list_nextnode(task->lines, node)) {
    lines.push_back(static_cast<const char*>(list_nodedata(node)));
  }
  return lines;
}

TEST(GenerateJob, CopiesEveryTaskWithItsLinesSubstituted) {
  List* pairs = MakePairs({{"nnn", "17"}, {"n", "3"}});
  List* tasks = tasklistnew();
  Task* main = newtask("main");
  appendline(main, "copy in.$n node:in.$n");
  // "$nnn" takes the pair "nnn", 17, and not "n" followed by "nn"; "${n}x" lets a name be followed
  // by name characters.
  appendline(main, "execute prog ${n}x > out.$nnn");
  appendline(main, "");
  list_insertlast(tasks, main);
  list_insertlast(tasks, newtask("rootstart"));

  List* job = generatejob(tasks, pairs);
  ASSERT_EQ(list_count(job), 2);
  Task* first = static_cast<Task*>(list_first(job));
  EXPECT_STREQ(first->name, "main");
  // generatejob builds new tasks, so the copy is a different object from the raw task.
  EXPECT_NE(first, main);
  EXPECT_EQ(LinesOf(first),
            (std::vector<std::string>{"copy in.3 node:in.3", "execute prog 3x > out.17", ""}));
  Task* second = static_cast<Task*>(list_next(job));
  EXPECT_STREQ(second->name, "rootstart");
  EXPECT_TRUE(LinesOf(second).empty());
  // The raw tasks stay as they were.
  EXPECT_EQ(LinesOf(main)[0], "copy in.$n node:in.$n");

  list_destroy(job);
  list_destroy(tasks);
  list_destroy(pairs);
}

// A task line cut to the buffer would run another command than the one
// written; one that does not fit once substituted ends the job manager.
TEST(GenerateJob, RefusesALineTooLongOnceSubstituted) {
  List* pairs = MakePairs({{"v", std::string(100, 'v')}});
  // 8 is the length of "execute " and 100 the length of v's value, so the substituted line holds
  // exactly SUBST_LINESIZE - 1 = 10239 characters, the most that fits.
  std::string fits = "execute " + std::string(SUBST_LINESIZE - 1 - 8 - 100, 'a') + "$v";
  Task* task = newtask("main");
  appendline(task, fits);
  Task* copy = generatetask(task, pairs);
  ASSERT_EQ(LinesOf(copy)[0].size(), static_cast<std::size_t>(SUBST_LINESIZE - 1));
  taskfree(copy);

  appendline(task, fits + ".");
  testsupport::ChildResult result = testsupport::RunChild([&] {
    error_seton(OUT_STDERR);
    generatetask(task, pairs);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("A line of task \"main\" is longer than 10239 characters once "
                            "substituted"),
            std::string::npos)
      << result.err;
  taskfree(task);
  list_destroy(pairs);
}

}  // namespace
