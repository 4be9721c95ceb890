#include "daemons/taskfile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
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

// The file at path, opened with flags (a new one 0600): the descriptor.
int Open(const std::string& path, int flags = O_RDONLY) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0) << path;
  return fd;
}

Tasks ReadTasks(const std::string& path) {
  List* list = tasklistnew();
  int fd = Open(path);
  EXPECT_EQ(readtaskfile(fd, path.c_str(), list), 0);
  close(fd);
  Tasks tasks = TasksOf(list);
  list_destroy(list);
  return tasks;
}

// Writes the tasks into the file at path, created or truncated.
void WriteTasks(List* list, const std::string& path) {
  int fd = Open(path, O_WRONLY | O_CREAT | O_TRUNC);
  writetaskfile(list, fd, path.c_str());
  close(fd);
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
  int fd = Open(path);
  EXPECT_EQ(readparamfile(list, fd, path.c_str()), 0);
  close(fd);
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
  std::string path = dir / "tasks.tmp";
  WriteTasks(list, path);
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
  WriteTasks(list, dir / "t");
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

// The task and job files steer what runs: what is read is the file handed
// over, whole from its start, whatever its name holds by then, and the
// descriptor's offset, which the Dispatcher and every other job manager
// share, does not move.
TEST(TaskFile, TheFileHandedOverIsReadWhateverItsNameHolds) {
  TempDir dir;
  WriteFile(dir / "tasks.tmp", "task main\nexecute run\nendtask\n");
  WriteFile(dir / "job", "n\n1\n");
  int tasks = Open(dir / "tasks.tmp");
  int job = Open(dir / "job");
  for (const char* name : {"tasks.tmp", "job"}) {
    WriteFile(dir / "planted", "task main\nexecute planted\nendtask\n");
    ASSERT_EQ(rename((dir / "planted").c_str(), (dir / name).c_str()), 0);
  }
  ASSERT_EQ(lseek(tasks, 7, SEEK_SET), 7);
  List* list = tasklistnew();
  EXPECT_EQ(readtaskfile(tasks, "tasks.tmp", list), 0);
  EXPECT_EQ(TasksOf(list), (Tasks{{"main", {"execute run"}}}));
  EXPECT_EQ(lseek(tasks, 0, SEEK_CUR), 7);
  list_destroy(list);
  list = pairlistnew();
  EXPECT_EQ(readparamfile(list, job, "job"), 0);
  EXPECT_EQ(PairsOf(list), (Pairs{{"n", "1"}}));
  list_destroy(list);
  close(tasks);
  close(job);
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
      readtaskfile(Open(path), path.c_str(), list);
    }, "Incorrect task format in \"" + path + "\"\n");
  }
  // A descriptor that cannot be read (a directory's) is fatal too.
  ExpectFatal([&] { readtaskfile(Open(dir.path(), O_RDONLY | O_DIRECTORY), "tasks.tmp", tasklistnew()); },
              "Unable to read file \"tasks.tmp\"\n");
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
    ExpectFatal([&] { writetaskfile(MakeTasks(tasks), Open(path, O_WRONLY), path.c_str()); },
                "cannot be written to the task file \"" + path + "\"");
    EXPECT_EQ(ReadFile(path), "old content\n");
  }
}

TEST(TaskFile, AnUnwritableTargetIsFatal) {
  TempDir dir;
  std::string path = dir / "tasks.tmp";
  WriteFile(path, "");
  ExpectFatal([&] { writetaskfile(tasklistnew(), Open(path, O_RDONLY), path.c_str()); },
              "Unable to open file \"" + path + "\"\n");
}

TEST(JobFile, WritesNameAndValueLinesAndReadsThemBack) {
  TempDir dir;
  const Pairs pairs = {{"n", "3"}, {"f", "a b"}, {"empty", ""}, {"dollar", "$x ${y}"}};
  List* list = MakePairs(pairs);
  int fd = Open(dir / ".ovjob.1.0", O_WRONLY | O_CREAT);
  writeparamfile(list, fd, ".ovjob.1.0");
  close(fd);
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

// A line end would shift every following line of the file; the pair is
// refused, naming the variable, and the file is left as it was.
TEST(JobFile, RefusesALineEndInANameOrValue) {
  TempDir dir;
  std::string path = dir / "job";
  WriteFile(path, "old\ncontent\n");
  auto write = [&](const Pairs& pairs) { writeparamfile(MakePairs(pairs), Open(path, O_WRONLY), path.c_str()); };
  ExpectFatal([&] { write({{"n", "1"}, {"title", "two\nlines"}}); },
              "The value of variable \"title\" holds a line end and cannot be written to \"" +
                  path + "\"");
  ExpectFatal([&] { write({{"a\nb", "1"}}); }, "holds a line end");
  ExpectFatal([&] { write({{"a", "1\r"}}); }, "holds a line end");
  EXPECT_EQ(ReadFile(path), "old\ncontent\n");

  // Read, a NUL or a carriage return is refused, never a value cut short.
  using namespace std::string_literals;
  for (const std::string& content : {"n\nresults\0/old\n"s, "n\r\n1\n"s}) {
    WriteFile(path, content);
    ExpectFatal([&] { readparamfile(pairlistnew(), Open(path), path.c_str()); },
                "Incorrect job file format in \"" + path + "\"\n");
  }
}

TEST(JobPairs, ComeInTheOrderJobRunThenTheJobFile) {
  TempDir dir;
  WriteFile(dir / "job", "n\n3\nnnn\nshadowed\n");
  List* pairs = pairlistnew();
  int job = Open(dir / "job");
  ASSERT_EQ(initpairs(pairs, "17", "alpha", "study", job, "job"), 0);
  close(job);
  EXPECT_EQ(PairsOf(pairs), (Pairs{{"nnn", "17"}, {"node", "alpha"}, {"run", "study"},
                                   {"n", "3"}, {"nnn", "shadowed"}}));
  // The first pair of a name is the one found.
  const Pair* found = static_cast<const Pair*>(list_find(pairs, "nnn"));
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->value, "17");
  list_destroy(pairs);

  // Without a host the node is empty; without a job file there are three.
  pairs = pairlistnew();
  ASSERT_EQ(initpairs(pairs, "rootstart", nullptr, "study", -1, nullptr), 0);
  EXPECT_EQ(PairsOf(pairs), (Pairs{{"nnn", "rootstart"}, {"node", ""}, {"run", "study"}}));
  list_destroy(pairs);
}

}  // namespace
