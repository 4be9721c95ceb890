#include "daemons/taskfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "tests/support/pairs.h"
#include "tests/support/records.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::MakePairs;
using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;
using testsupport::WriteFile;

using Lines = std::vector<std::string>;
using Tasks = std::vector<std::pair<std::string, Lines>>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

List* MakeTasks(const Tasks& tasks) {
  List* list = tasklistnew();
  for (const auto& [name, lines] : tasks) list_insertlast(list, testsupport::MakeTask(name, lines));
  return list;
}

Tasks TasksOf(List* list) {
  Tasks tasks;
  for (ListNode* node = list_firstnode(list); node; node = list_nextnode(list, node)) {
    Task* task = static_cast<Task*>(list_nodedata(node));
    Lines lines;
    for (ListNode* line = list_firstnode(task->lines); line;
         line = list_nextnode(task->lines, line)) {
      lines.push_back(static_cast<const char*>(list_nodedata(line)));
    }
    tasks.emplace_back(task->name, lines);
  }
  return tasks;
}

Tasks ReadTasks(const std::string& path) {
  List* list = tasklistnew();
  EXPECT_EQ(readtaskfile(path.c_str(), list), 0);
  Tasks tasks = TasksOf(list);
  list_destroy(list);
  return tasks;
}

Pairs PairsOf(List* list) {
  Pairs pairs;
  for (ListNode* node = list_firstnode(list); node; node = list_nextnode(list, node)) {
    const Pair* pair = static_cast<const Pair*>(list_nodedata(node));
    pairs.emplace_back(pair->name, pair->value);
  }
  return pairs;
}

Pairs ReadPairs(const std::string& path) {
  List* list = pairlistnew();
  EXPECT_EQ(readparamfile(list, path.c_str()), 0);
  Pairs pairs = PairsOf(list);
  list_destroy(list);
  return pairs;
}

// Runs body in a child whose fatal reports go to its standard error; the
// child must end with status 1 and the report must hold the text.
void ExpectFatal(const std::function<void()>& body, const std::string& text) {
  testsupport::ChildResult result = RunChild([&] {
    error_seton(OUT_STDERR);
    body();
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("*** Fatal error"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
}

TEST(TaskFile, WritesBlocksInTheFormatAndReadsThemBack) {
  TempDir dir;
  const Tasks tasks = {
      {"main", {"copy input.dat node:input.dat", "  indented line", "", "\t", "# note"}},
      {"rootstart", {}},
      // A line may begin with the word endtask: only the writer's own line
      // ends a block.
      {"post", {"endtask here", "endtasks", "execute a b"}},
  };
  List* list = MakeTasks(tasks);
  std::string path = dir / "sub/tasks.tmp";  // missing directories are made
  writetaskfile(list, path.c_str());
  list_destroy(list);

  EXPECT_EQ(ReadFile(path),
            "task main\ncopy input.dat node:input.dat\n  indented line\n\n\t\n# note\nendtask\n"
            "task rootstart\nendtask\n"
            "task post\nendtask here\nendtasks\nexecute a b\nendtask\n");
  EXPECT_EQ(ReadTasks(path), tasks);
}

TEST(TaskFile, AnEmptyListIsAnEmptyFile) {
  TempDir dir;
  List* list = tasklistnew();
  writetaskfile(list, (dir / "t").c_str());
  list_destroy(list);
  EXPECT_EQ(ReadFile(dir / "t"), "");
  EXPECT_TRUE(ReadTasks(dir / "t").empty());
}

TEST(TaskFile, ReadsWhatOtherWritersProduce) {
  TempDir dir;
  struct {
    const char* content;
    Tasks tasks;
  } const cases[] = {
      // A file that ends inside a task keeps the lines read so far.
      {"task a\nx\nendtask\ntask b\ny\n", {{"a", {"x"}}, {"b", {"y"}}}},
      // Words after the name are ignored; any white space separates.
      {"task\tmain extra words\nrun\nendtask\n", {{"main", {"run"}}}},
      // A last line without a line end keeps all its characters.
      {"task a\nexecute make", {{"a", {"execute make"}}}},
      {"task a\n   endtask  here\nendtask\n", {{"a", {"   endtask  here"}}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    WriteFile(dir / "t", c.content);
    EXPECT_EQ(ReadTasks(dir / "t"), c.tasks);
  }
}

TEST(TaskFile, KeepsALongLineWhole) {
  TempDir dir;
  std::string line(25000, 'x');
  WriteFile(dir / "t", "task a\n" + line + "\nnext\nendtask\n");
  EXPECT_EQ(ReadTasks(dir / "t"), (Tasks{{"a", {line, "next"}}}));
}

// The task and job files steer what runs: only the file named, and only
// the user's own as the Dispatcher wrote it, is read. One found further up,
// or one someone else could have put in its place, is refused before a line
// of it is taken.
TEST(TaskFile, OnlyTheUsersOwnFileOfThatNameIsRead) {
  TempDir dir;
  const std::string tasks = "task main\nexecute planted\nendtask\n";
  WriteFile(dir / "tasks.tmp", tasks);
  ASSERT_EQ(mkdir((dir / "deeper").c_str(), 0700), 0);
  const std::string deeper = dir / "deeper";
  ExpectFatal([&] {
    if (chdir(deeper.c_str()) != 0) return;
    readtaskfile("tasks.tmp", tasklistnew());
  }, "Unable to open file \"tasks.tmp\"\n");

  struct Case {
    const char* name;
    const char* why;
  };
  std::vector<Case> cases = {{"link", "is a symbolic link"}, {"twice", "has other links"}};
  ASSERT_EQ(symlink("tasks.tmp", (dir / "link").c_str()), 0);
  ASSERT_EQ(link((dir / "tasks.tmp").c_str(), (dir / "twice").c_str()), 0);
  if (geteuid() == 0) {
    WriteFile(dir / "theirs", tasks);
    ASSERT_EQ(chown((dir / "theirs").c_str(), 65534, 65534), 0);
    cases.push_back({"theirs", "belongs to another user"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    const std::string notice = "File \"" + path + "\" " + c.why + ": it is not read\n";
    ExpectFatal([&] { readtaskfile(path.c_str(), tasklistnew()); }, notice);
    ExpectFatal([&] { readparamfile(pairlistnew(), path.c_str()); }, notice);
  }
}

TEST(TaskFile, BadHeadersAndMissingFilesAreFatal) {
  using namespace std::string_literals;
  TempDir dir;
  const std::string bad[] = {
      "task\nx\nendtask\n",                      // no name
      "job a\nx\nendtask\n",                     // not a header
      "\ntask a\nendtask\n",                     // blank line before a header
      "task a\nendtask\n\ntask b\nendtask\n",    // blank line between blocks
      "task a\nendtask\n   \n",                  // blank line after the last block
      "tasks a\nendtask\n",
      // A NUL would cut the line to a broader command; a carriage return
      // would keep a block from ending. Neither is ever written.
      "task a\nexecute rm -rf results\0/old\nendtask\n"s,
      "task a\r\nx\nendtask\n",
      "task a\nx\nendtask\r\ntask b\nendtask\n",
  };
  std::string path = dir / "bad.tmp";
  for (const std::string& content : bad) {
    SCOPED_TRACE(content);
    WriteFile(path, content);
    ExpectFatal([&] {
      List* list = tasklistnew();
      readtaskfile(path.c_str(), list);
    }, "Incorrect task format in \"" + path + "\"\n");
  }
  std::string missing = dir / "missing.tmp";
  ExpectFatal([&] {
    List* list = tasklistnew();
    readtaskfile(missing.c_str(), list);
  }, "Unable to open file \"" + missing + "\"\n");
}

// No escape exists in the format: a line that would read back as something
// else is refused before the file is touched.
TEST(TaskFile, RefusesLinesThatWouldNotReadBackTheSame) {
  TempDir dir;
  std::string path = dir / "tasks.tmp";
  WriteFile(path, "old content\n");
  const Tasks bad[] = {
      {{"main", {"ok", "endtask"}}},
      {{"main", {"two\nlines"}}},
      {{"main", {"carriage\rreturn"}}},
      {{"two words", {"x"}}},
      {{"", {"x"}}},
  };
  for (const Tasks& tasks : bad) {
    SCOPED_TRACE(tasks[0].first);
    ExpectFatal([&] { writetaskfile(MakeTasks(tasks), path.c_str()); },
                "cannot be written to the task file \"" + path + "\"");
    EXPECT_EQ(ReadFile(path), "old content\n");
  }
}

TEST(TaskFile, AnUnwritableTargetIsFatal) {
  TempDir dir;
  WriteFile(dir / "file", "");
  std::string path = dir / "file/tasks.tmp";
  ExpectFatal([&] { writetaskfile(tasklistnew(), path.c_str()); },
              "Unable to open file \"" + path + "\"\n");
}

TEST(JobFile, WritesNameAndValueLinesAndReadsThemBack) {
  TempDir dir;
  const Pairs pairs = {{"n", "3"}, {"f", "a b"}, {"empty", ""}, {"dollar", "$x ${y}"}};
  List* list = MakePairs(pairs);
  writeparamfile(list, (dir / ".ovjob.1.0").c_str());
  list_destroy(list);
  EXPECT_EQ(ReadFile(dir / ".ovjob.1.0"), "n\n3\nf\na b\nempty\n\ndollar\n$x ${y}\n");
  EXPECT_EQ(ReadPairs(dir / ".ovjob.1.0"), pairs);
}

TEST(JobFile, ReadsWholePairsOnly) {
  TempDir dir;
  struct {
    const char* content;
    Pairs pairs;
  } const cases[] = {
      {"", {}},
      {"n\n3\nf\n", {{"n", "3"}}},               // the name without a value is dropped
      {"n\n3\nf\nlast", {{"n", "3"}, {"f", "last"}}},  // a last value without a line end
      {"\n\n", {{"", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    WriteFile(dir / "job", c.content);
    EXPECT_EQ(ReadPairs(dir / "job"), c.pairs);
  }
}

TEST(JobFile, IsNotLookedForInParentDirectories) {
  TempDir dir;
  WriteFile(dir / "job", "n\n1\n");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  std::string sub = dir / "sub";
  ExpectFatal([&] {
    if (chdir(sub.c_str()) != 0) return;
    readparamfile(pairlistnew(), "job");
  }, "Unable to open file \"job\"\n");
}

// A line end would shift every following line of the file; the pair is
// refused, naming the variable, and the file is left as it was.
TEST(JobFile, RefusesALineEndInANameOrValue) {
  TempDir dir;
  std::string path = dir / "job";
  WriteFile(path, "old\ncontent\n");
  ExpectFatal([&] { writeparamfile(MakePairs({{"n", "1"}, {"title", "two\nlines"}}), path.c_str()); },
              "The value of variable \"title\" holds a line end and cannot be written to \"" +
                  path + "\"");
  ExpectFatal([&] { writeparamfile(MakePairs({{"a\nb", "1"}}), path.c_str()); },
              "holds a line end");
  ExpectFatal([&] { writeparamfile(MakePairs({{"a", "1\r"}}), path.c_str()); },
              "holds a line end");
  EXPECT_EQ(ReadFile(path), "old\ncontent\n");

  // Read, a NUL or a carriage return is refused, never a value cut short.
  using namespace std::string_literals;
  for (const std::string& content : {"n\nresults\0/old\n"s, "n\r\n1\n"s}) {
    WriteFile(path, content);
    ExpectFatal([&] { readparamfile(pairlistnew(), path.c_str()); },
                "Incorrect job file format in \"" + path + "\"\n");
  }
}

TEST(JobPairs, ComeInTheOrderJobRunThenTheJobFile) {
  TempDir dir;
  WriteFile(dir / "job", "n\n3\nnnn\nshadowed\n");
  List* pairs = pairlistnew();
  ASSERT_EQ(initpairs(pairs, "17", "alpha", "study", (dir / "job").c_str()), 0);
  EXPECT_EQ(PairsOf(pairs), (Pairs{{"nnn", "17"}, {"node", "alpha"}, {"run", "study"},
                                   {"n", "3"}, {"nnn", "shadowed"}}));
  // The first pair of a name is the one found.
  const Pair* found = static_cast<const Pair*>(list_find(pairs, "nnn"));
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->value, "17");
  list_destroy(pairs);

  // Without a host the node is empty; without a job file there are three.
  pairs = pairlistnew();
  ASSERT_EQ(initpairs(pairs, "rootstart", nullptr, "study", nullptr), 0);
  EXPECT_EQ(PairsOf(pairs), (Pairs{{"nnn", "rootstart"}, {"node", ""}, {"run", "study"}}));
  list_destroy(pairs);

  std::string missing = dir / "nojob";
  ExpectFatal([&] { initpairs(pairlistnew(), "1", "h", "r", missing.c_str()); },
              "Unable to open file \"" + missing + "\"\n");
}

}  // namespace
