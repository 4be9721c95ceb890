#include "preparator/taskdialog.h"

#include <gtest/gtest.h>

#include "tests/support/notices.h"

namespace {

PlanPtr Model(const std::string& text) {
  PlanPtr plan = ParseScratch(text.c_str());
  EXPECT_TRUE(plan) << text;
  return plan;
}

// The plan text after Apply, or "refused".
std::string Applied(const std::string& plan, const TaskFields& fields) {
  PlanPtr model = Model(plan);
  PlanPtr changed;
  std::string text;
  if (ApplyTasks(model.get(), fields, &changed, &text) < 0) {
    EXPECT_EQ(PlanText(model.get()), PlanText(Model(plan).get()));
    return "refused";
  }
  EXPECT_EQ(PlanText(changed.get()), text);
  return text;
}

// The fields read back from a plan text, starting from fields.
TaskFields ReadBack(const std::string& plan, TaskFields fields = {}) {
  ExtractOverlayFromScripts(Model(plan).get(), &fields);
  return fields;
}

TEST(TaskDialog, FieldsWriteTheStandardTasksAndReadBack) {
  const struct {
    TaskFields fields;
    const char* tasks;
  } cases[] = {
      {{"prep.sh", "a, b=c", "run $n", "res, out=r.dat", "post"},
       "task rootstart\n\texecute prep.sh\nendtask\n"
       "task nodestart\n\tcopy a node:a\n\tcopy c node:c\nendtask\n"
       "task main\n\tnode:substitute node:c node:b\n\tnode:execute run $n\n\tcopy node:res res\n"
       "\tcopy node:r.dat out\nendtask\n"
       "task rootfinish\n\texecute post\nendtask\n"},
      // Output files whatever the input files hold.
      {{"", "", "", "res", ""}, "task main\n\tcopy node:res res\nendtask\n"},
      {{"", "in", "", "o1, o2", ""},
       "task nodestart\n\tcopy in node:in\nendtask\ntask main\n\tcopy node:o1 o1\n\tcopy node:o2 o2\nendtask\n"},
      {{"", "x=y, z", "", "p=q", ""},
       "task nodestart\n\tcopy y node:y\n\tcopy z node:z\nendtask\n"
       "task main\n\tnode:substitute node:y node:x\n\tcopy node:q p\nendtask\n"},
      // File names with blanks or commas stay one word in the lines and in the fields.
      {{"", "\"my in\"=\"a,b\"", "", "\"my out\"=\"r s\"", ""},
       "task nodestart\n\tcopy a,b node:a,b\nendtask\n"
       "task main\n\tnode:substitute node:a,b \"node:my in\"\n\tcopy \"node:r s\" \"my out\"\nendtask\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Applied("", c.fields), c.tasks);
    EXPECT_EQ(ReadBack(c.tasks), c.fields) << c.tasks;
  }
  // A field of blanks only counts as empty: it writes no line, and a task
  // it stood for goes. A command line of blanks (an earlier version wrote
  // them) reads back empty.
  EXPECT_EQ(Applied("task rootfinish\n\texecute post\nendtask\n", {"  ", " \t", "  ", " ", " "}), "");
  const char* blanks =
      "task rootstart\n\texecute   \nendtask\ntask main\n\tnode:execute   \nendtask\n"
      "task rootfinish\n\texecute  \nendtask\n";
  EXPECT_EQ(ReadBack(blanks, {"x", "", "y", "", "z"}), (TaskFields{"", "", "", "", ""}));
}

TEST(TaskDialog, ApplyKeepsOtherTasksAndReplacesTheStandardOnes) {
  testsupport::Notices notices;
  const std::string plan =
      "parameter n integer default 1;\n"
      "task main\n\tnode:execute old\nendtask\n"
      "task nodefinish\n\tnode:execute clean\nendtask\n"
      "task mine\n\texecute mine\nendtask\n"
      "task rootstart\n   execute old\nendtask\n"
      "set nodefiles keep;\n";
  EXPECT_EQ(Applied(plan, {"", "", "new", "", ""}),
            "parameter n integer default 1;\n"
            "task nodefinish\n\tnode:execute clean\nendtask\n"
            "task mine\n\texecute mine\nendtask\n"
            "task main\n\tnode:execute new\nendtask\n"
            "set nodefiles keep;\n");
  EXPECT_EQ(notices.Take(), "");
}

// A standard task with lines the fields do not stand for, or in an order
// they do not write, is kept whole with a notice; the fields still write the
// tasks they show whole.
TEST(TaskDialog, ApplyKeepsWholeTheTasksTheFieldsCannotShow) {
  testsupport::Notices notices;
  const char* pre = "task rootstart\n\texecute pre\nendtask\n";
  const char* post = "task rootfinish\n\texecute post\nendtask\n";
  const struct {
    const char* kept;  // a task the fields cannot show whole
    const char* name;
    std::string after;  // what the fields write besides
  } cases[] = {
      {"task rootfinish\n\texecute ./flight -h > table.txt\n\texecute sort results/* >> table.txt\nendtask\n",
       "rootfinish", pre},
      {"task rootstart\n\texecute one\n\texecute two\nendtask\n", "rootstart", post},
      {"task main\n\tnode:execute run\n\tnode:delete tmp\nendtask\n", "main", std::string(pre) + post},
      {"task main\n\tcopy node:r r\n\tnode:execute run\nendtask\n", "main", std::string(pre) + post},
      {"task main\n\tnode:substitute node:t node:in\nendtask\n", "main", std::string(pre) + post},
      {"task nodestart\n\tcopy a node:b\nendtask\n", "nodestart", std::string(pre) + post},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Applied(c.kept, {"pre", "", "", "", "post"}), c.kept + c.after);
    EXPECT_EQ(notices.Take(), "The task \"" + std::string(c.name) +
                                  "\" has lines that the Tasks dialog cannot show; it is kept as it is.\n");
  }
}

// A command typed with blanks before it reads back without them, as the
// command itself reads its line: the task stays the fields' to rewrite.
TEST(TaskDialog, BlanksAfterTheCommandWordLeaveTheTaskToTheFields) {
  testsupport::Notices notices;
  const std::string typed = Applied("", {"  ./prep", "", "run  a", " out", ""});
  EXPECT_EQ(typed, "task rootstart\n\texecute   ./prep\nendtask\n"
                   "task main\n\tnode:execute run  a\n\tcopy node:out out\nendtask\n");
  const std::string written = "task rootstart\n\texecute  ./prep\nendtask\n"
                              "task main\n\tnode:execute \t run  a\n\tcopy   node:out out\nendtask\n";
  for (const std::string& plan : {typed, written}) {
    TaskFields fields = ReadBack(plan);
    EXPECT_EQ(fields, (TaskFields{"./prep", "", "run  a", "out", ""})) << plan;
    fields[0] = "./prep2";
    EXPECT_EQ(Applied(plan, fields), "task rootstart\n\texecute ./prep2\nendtask\n"
                                     "task main\n\tnode:execute run  a\n\tcopy node:out out\nendtask\n")
        << plan;
  }
  EXPECT_EQ(notices.Take(), "");
}

// Apply writes all the fields or none: one that cannot be written whole
// refuses it, with a notice naming the field and, in a list field, the
// entry at fault; the other fields, good as they are, write nothing.
TEST(TaskDialog, FieldsThatCannotBeWrittenAreRefused) {
  testsupport::Notices notices;
  const std::string plan = "task main\n\tnode:execute old\nendtask\n";
  const std::string separated = " of the field \"Input Files:\" is neither a file name nor NAME=FILE: entries are "
                                "separated by \",\".\n";
  const struct {
    TaskFields fields;
    std::string notice;
  } cases[] = {
      {{"a\nb", "", "", "", ""}, "The field \"Preprocessing Command:\" holds a line end; a field is one line.\n"},
      {{"", "", "run\r", "", ""}, "The field \"Main Task:\" holds a line end; a field is one line.\n"},
      {{"", "\"a b", "", "", ""}, "The field \"Input Files:\" holds a double quote that is not closed.\n"},
      {{"", "", "", std::string(256, 'o'), ""},
       "The field \"Output Files:\" holds a word longer than 255 characters.\n"},
      {{"", "", "", "x=" + std::string(123, 'o'), ""},
       "The field \"Output Files:\" holds a file name longer than 122 characters.\n"},
      // A separator where a file name is due.
      {{"", "", "", "x=, y", ""},
       "The field \"Output Files:\" has a \",\" or \"=\" where a file name is due in:\nx=, y\n"},
      {{"", "", "", "a,, b", ""},
       "The field \"Output Files:\" has a \",\" or \"=\" where a file name is due in:\na,, b\n"},
      {{"", "=in", "", "", ""},
       "The field \"Input Files:\" has a \",\" or \"=\" where a file name is due in:\n=in\n"},
      {{"", "t==in", "", "", ""},
       "The field \"Input Files:\" has a \",\" or \"=\" where a file name is due in:\nt==in\n"},
      // Entries not separated by ",", and entries without their file.
      {{"pre", "a b", "run", "", ""}, "The entry \"a b\"" + separated},
      {{"", "x, a=b=c", "run", "", ""}, "The entry \"a=b=c\"" + separated},
      {{"", "in put=x, y", "", "", ""}, "The entry \"in put=x\"" + separated},
      {{"", "", "", "r s, t", ""},
       "The entry \"r s\" of the field \"Output Files:\" is neither a file name nor NAME=FILE: entries are "
       "separated by \",\".\n"},
      {{"", "a=", "run", "", ""}, "The entry \"a=\" of the field \"Input Files:\" lacks a file name.\n"},
      {{"", "a, \"my b\"=", "", "", ""}, "The entry \"\"my b\"=\" of the field \"Input Files:\" lacks a file name.\n"},
      {{"", "a, \"\", b", "", "", ""}, "The entry \"\"\"\" of the field \"Input Files:\" lacks a file name.\n"},
      {{"", "", "", "out=", "post"}, "The entry \"out=\" of the field \"Output Files:\" lacks a file name.\n"},
      // A ":" would make the name's start a host or a location.
      {{"", "a, data:1.txt", "", "", ""},
       "The field \"Input Files:\" holds the file name \"data:1.txt\": a file name in a task line has no \":\".\n"},
      {{"", "", "", "\"r s\"=node:r", ""},
       "The field \"Output Files:\" holds the file name \"node:r\": a file name in a task line has no \":\".\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Applied(plan, c.fields), "refused") << c.notice;
    EXPECT_EQ(notices.Take(), c.notice);
  }
  EXPECT_NE(Applied(plan, {"", "", "", std::string(122, 'o'), ""}), "refused");
}

TEST(TaskDialog, ReadingBackTakesTheLastCommandAndKeepsFieldsNoLineStandsFor) {
  TaskFields kept{"previous", "in", "main", "out", "after"};
  EXPECT_EQ(ReadBack("task nodefinish\n\tnode:execute x\nendtask\n", kept), kept);
  EXPECT_EQ(ReadBack("task rootstart\n\texecute one\n\tnode:execute no\n\texecute two  args\nendtask\n", kept)[0],
            "two  args");
  // Copy lines that are no input or output entry leave the list as it stood.
  TaskFields fields = ReadBack(
      "task nodestart\n\tcopy a node:b\n\tremote:copy x node:x\n\tcopy c node:c\n\tcopy d e node:d\nendtask\n"
      "task main\n\tnode:substitute node:c node:t\n\tnode:substitute node:c node:u\n\tcopy x y\n"
      "\tcopy root:z node:z\n\tcopy node:r local:r\nendtask\n",
      kept);
  EXPECT_EQ(fields, (TaskFields{"previous", "t=c", "main", "r", "after"}));
  // A nodestart whose copies all fail to qualify empties the field.
  EXPECT_EQ(ReadBack("task nodestart\n\tcopy a node:b\nendtask\n", kept)[1], "");
}

}  // namespace
