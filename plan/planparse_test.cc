/*
 * Tests the plan statement parser by running plan texts through the testsupport helpers and
 * checking the model or the error they produce. TestPlan holds a Plan read from its text and
 * indexes its parameters by name, ErrorOf gives the located message of a text that fails, and
 * Notice gives the whole user notice. RunChild runs code in a child process, so a parse that ends
 * the process can still be checked by exit status and standard error. The cases cover each
 * statement, error positions, task bodies, carriage returns, includes with their depth, cycles and
 * positions, and cleanup after a failed parse.
 */
#include "plan/planparse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/parse.h"
#include "plan/parsehelp.h"
#include "plan/scanner.h"
#include "tests/support/plan.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::Describe;
using testsupport::TestPlan;
using testsupport::ErrorOf;
using testsupport::Notice;
using testsupport::RunChild;
using testsupport::TempDir;
using testsupport::WriteFile;

// Collects the strings of a list whose node data are char strings, in list order; used for task
// lines and table entry values.
std::vector<std::string> Texts(List* list) {
  std::vector<std::string> texts;
  for (ListNode* node = list_firstnode(list); node; node = list_nextnode(list, node)) {
    texts.push_back(static_cast<const char*>(list_nodedata(node)));
  }
  return texts;
}

// Counts the entries of /proc/self/fd, so it depends on that directory; comparing the count before
// and after a parse shows whether a file was left open.
int OpenDescriptors() { return static_cast<int>(testsupport::Entries("/proc/self/fd").size()); }

TEST(PlanParse, EmptyInputAndMissingFile) {
  // A text holding only a comment gives a plan with no parameters, tables or tasks.
  TestPlan plan("  # only a comment\n");
  EXPECT_EQ(list_count(plan->parameters), 0);
  EXPECT_EQ(list_count(plan->tables), 0);
  EXPECT_EQ(list_count(plan->tasks), 0);
  // The child exits with 3 unless parsefile returns -1; status 0 with empty standard error shows
  // that a missing top file is reported only by the result.
  auto result = RunChild([] {
    error_seton(OUT_STDERR);
    Plan* plan = planalloc();
    TempDir dir;
    if (parsefile((dir / "absent.pln").c_str(), plan) != -1) _exit(3);
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

TEST(PlanParse, StatementErrors) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"42;", "line 1, character 1: Invalid statement keyword"},
      {"Parameter p integer;", "line 1, character 1: Unknown statement"},
      {"parameter 5 integer;", "line 1, character 11: Name expected"},
      {"table ;", "line 1, character 7: Name expected"},
      {"task \"t\"\nendtask\n", "line 1, character 6: Name expected"},
      {"value ;", "line 1, character 7: Name expected"},
      {"parameter x;", "line 1, character 12: Unknown parameter type"},
      {"parameter x label y integer;", "line 1, character 19: String expected"},
      {"parameter x displayoff label \"L\" integer;", "line 1, character 24: Unknown parameter type"},
      {"parameter x Integer;", "line 1, character 13: Unknown parameter type"},
      {"parameter x integer\nparameter y integer;", "line 2, character 1: Semicolon expected"},
      {"parameter x integer;\nparameter x float;", "line 2, character 11: Parameter name already defined"},
      {"table T;\ntable T \"k\";", "line 2, character 7: Table name already defined"},
      {"task t\nendtask\ntask t\nendtask\n", "line 3, character 6: Task name already defined"},
      {"table T \"k\" \"v\" x;", "line 1, character 17: Comma ',' or semicolon ';' expected"},
      {"table T , ;", "line 1, character 9: Semicolon ';' expected"},
      {"table T \"k\", ,;", "line 1, character 14: Semicolon ';' expected"},
      {"set rootfiles remove;", "line 1, character 15: Unknown option to the 'set rootfiles' statement"},
      {"set nodefiles \"keep\";", "line 1, character 15: Unknown option to the 'set nodefiles' statement"},
      {"set allfiles keep;", "line 1, character 5: Unknown option to the 'set' statement"},
      {"set rootfiles keep", "line 1, character 18: Semicolon expected"},
      {"include \"/nonexistent/plan.pln\"", "line 1, character 9: Include file not found"},
      {"configuration \"a\"\nconfiguration \"b\"", "line 2, character 15: \"configuration\" statement found the second time."},
      {"parameter i integer default 1.5;", "line 1, character 29: Value not an integer. Integer must start with '+', '-' or a number"},
      {"parameter i integer default - x;", "line 1, character 31: Value not an integer. Integer must start with '+', '-' or a number"},
      {"parameter f float default \"1\";", "line 1, character 27: Value not a float. Float must start with '+', '-' or a number"},
      {"parameter b logical default 1;", "line 1, character 29: Value not a logical. Logical must be \"true\" or \"false\""},
      {"parameter b logical default TRUE;", "line 1, character 29: Value not a logical. Logical must be \"true\" or \"false\""},
      {"parameter t text default t;", "line 1, character 26: Value not a text. Text must be enclosed in '\"'"},
  };
  // The statement text is streamed after a failure so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text), c.error) << c.text;
}

TEST(PlanParse, ParameterHeader) {
  // Covers label and display in their fixed order: an escaped quote inside a label, and labels
  // that are empty or only blanks.
  TestPlan plan(
      "parameter a integer;\n"
      "parameter b label \"The \\\"b\\\"\" displayoff float;\n"
      "parameter c displayon logical;\n"
      "parameter d label \"\" text;\n"
      "parameter f label \"   \" text;\n"
      "parameter e displayon integer compute a;\n");
  ASSERT_EQ(list_count(plan->parameters), 6);
  Parameter* a = plan["a"];
  EXPECT_EQ(a->label, nullptr);
  EXPECT_EQ(Describe(a), "integer none");
  Parameter* b = plan["b"];
  EXPECT_STREQ(b->label, "The \"b\"");
  EXPECT_EQ(Describe(b), "float hidden none");
  EXPECT_EQ(Describe(plan["c"]), "logical none");
  // A label of only blanks is no label.
  EXPECT_EQ(plan["d"]->label, nullptr);
  EXPECT_EQ(plan["f"]->label, nullptr);
  EXPECT_EQ(Describe(plan["d"]), "text none");
  EXPECT_EQ(Describe(plan["e"]), "integer hidden compute a");
  // Parameters are kept in statement order.
  EXPECT_EQ(static_cast<Parameter*>(list_first(plan->parameters)), a);  // statement order
}

TEST(PlanParse, SignedValues) {
  // A sign may stand apart from its number ("- 5"), INT32_MIN is read as it is written, and an
  // integer token is a valid float value.
  TestPlan plan(
      "parameter a integer default - 5;\nparameter b integer default -5;\nparameter c integer default +7;\n"
      "parameter d integer default -2147483648;\nparameter e float default -3;\n");
  EXPECT_EQ(plan["a"]->integer.constValue, -5);
  EXPECT_EQ(plan["b"]->integer.constValue, -5);
  EXPECT_EQ(plan["c"]->integer.constValue, 7);
  EXPECT_EQ(plan["d"]->integer.constValue, INT32_MIN);
  EXPECT_EQ(plan["e"]->floating.constValue, -3.0);
  // "+.5e1" fails at character 28, the '.' after the sign, because a sign must be followed by a
  // number.
  EXPECT_EQ(ErrorOf("parameter f float default +.5e1;"),
            "line 1, character 28: Value not a float. Float must start with '+', '-' or a number");
}

TEST(PlanParse, Tables) {
  // An empty table, an entry with values followed by one without, and a comma just before the
  // semicolon, which is accepted.
  TestPlan plan("table Empty;\ntable T \"k1\" \"a\" \"b\", \"k2\";\ntable U \"x\",;");
  ASSERT_EQ(list_count(plan->tables), 3);
  auto* empty = static_cast<Table*>(list_find(plan->tables, "Empty"));
  EXPECT_EQ(list_count(empty->entries), 0);
  auto* t = static_cast<Table*>(list_find(plan->tables, "T"));
  ASSERT_EQ(list_count(t->entries), 2);
  auto* k1 = static_cast<TableEntry*>(list_first(t->entries));
  EXPECT_STREQ(k1->key, "k1");
  EXPECT_EQ(Texts(k1->values), (std::vector<std::string>{"a", "b"}));
  auto* k2 = static_cast<TableEntry*>(list_last(t->entries));
  EXPECT_STREQ(k2->key, "k2");
  EXPECT_EQ(list_count(k2->values), 0);
  EXPECT_EQ(list_count(static_cast<Table*>(list_find(plan->tables, "U"))->entries), 1);
}

TEST(PlanParse, TaskBodies) {
  // Words after the task name are ignored. An empty line is dropped, but a line of spaces and a
  // comment line are kept, with their white space as it stands. "endtask" followed by more words
  // ends a task, "endtaskish" does not, and a task still open at the end of input keeps its last
  // line.
  TestPlan plan(
      "task main extra words\n"
      "copy a b\n"
      "\n"
      "   \n"
      "# note\n"
      "\tindented \"x\"  \n"
      "  endtask   trailing\n"
      "task second\n"
      "endtaskish\n"
      "endtask\n"
      "parameter p integer;\n"
      "task open\n"
      "last line");
  ASSERT_EQ(list_count(plan->tasks), 3);
  auto* main = static_cast<Task*>(list_find(plan->tasks, "main"));
  EXPECT_EQ(Texts(main->lines), (std::vector<std::string>{"copy a b", "   ", "# note", "\tindented \"x\"  "}));
  auto* second = static_cast<Task*>(list_find(plan->tasks, "second"));
  EXPECT_EQ(Texts(second->lines), (std::vector<std::string>{"endtaskish"}));
  EXPECT_NE(plan["p"], nullptr);
  auto* open = static_cast<Task*>(list_find(plan->tasks, "open"));
  EXPECT_EQ(Texts(open->lines), (std::vector<std::string>{"last line"}));
}

// A plan written with CR LF line ends is refused at its first carriage
// return, in a task body too, and in an included file under that file's
// name.
TEST(PlanParse, CarriageReturnsAreRefused) {
  const std::string message = "The line holds a carriage return (CR LF line ends?)";
  EXPECT_EQ(ErrorOf("task main\nexecute x\r\nendtask\n"), "line 2, character 10: " + message);
  TempDir dir;
  WriteFile(dir / "crlf.pln", "parameter a integer;\r\n");
  // The included file's line is 20 characters before its CR, so the error is at character 21 and
  // names the included file.
  std::string notice = Notice("parameter b integer;\ninclude \"" + dir / "crlf.pln" + "\"\n");
  EXPECT_NE(notice.find("Invalid plan construct in " + dir / "crlf.pln" + ", line 1, character 21:\n"),
            std::string::npos)
      << notice;
}

TEST(PlanParse, SettingsAndConfiguration) {
  // A later set statement replaces an earlier one: nodefiles keep then delete leaves 0.
  TestPlan plan("set rootfiles keep;\nset nodefiles keep;\nset nodefiles delete;\nconfiguration \"nodes.cfg\"");
  EXPECT_EQ(plan->keepRootFiles, 1);
  EXPECT_EQ(plan->keepNodeFiles, 0);
  EXPECT_STREQ(dstrtext(plan->nodeFileName), "nodes.cfg");
  // An empty name does not count as a configuration statement.
  TestPlan empty("configuration \"\"\nconfiguration \"second\"\n");
  EXPECT_STREQ(dstrtext(empty->nodeFileName), "second");
  // The token after the keyword is the name, whatever its class.
  TestPlan bare("configuration nodes");
  EXPECT_STREQ(dstrtext(bare->nodeFileName), "nodes");
  TestPlan atEnd("configuration");
  EXPECT_STREQ(dstrtext(atEnd->nodeFileName), "");
}

TEST(PlanParse, IncludesReadInPlace) {
  TempDir dir;
  WriteFile(dir / "inner.pln", "parameter middle integer;\ninclude \"" + dir / "last.pln" + "\"");
  WriteFile(dir / "last.pln", "parameter last integer;");
  // Included parameters land at the place of the include statement, nested includes too.
  TestPlan plan("parameter first integer;\ninclude \"" + dir / "inner.pln" + "\"\nparameter after integer;");
  std::vector<std::string> names;
  for (ListNode* node = list_firstnode(plan->parameters); node; node = list_nextnode(plan->parameters, node)) {
    names.push_back(static_cast<Parameter*>(list_nodedata(node))->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"first", "middle", "last", "after"}));

  // The including text goes on where it stood: its line and character count
  // on past the included file, on the same line as the file name and after.
  std::string include = "include \"" + dir / "last.pln" + "\"";
  // After the include text come a blank, "parameter" and a blank (11 characters), so the "5"
  // stands at include.size() + 12.
  std::string after = std::to_string(include.size() + 12);
  EXPECT_EQ(ErrorOf(include + " parameter 5 integer;"), "line 1, character " + after + ": Name expected");
  EXPECT_EQ(ErrorOf(include + "\n\nparameter x integer\nparameter y integer;"),
            "line 4, character 1: Semicolon expected");
  EXPECT_EQ(ErrorOf("\n" + include + "\nparameter x"), "line 3, character 11: Unknown parameter type");
}

// A chain of includes deeper than 64 files, or a file that includes a file
// still being read, is an error at the file name.
TEST(PlanParse, IncludeCyclesAndDepth) {
  TempDir dir;
  // Writes files f0 to f(files-1), each declaring one parameter and including the next, and
  // returns the include of f0.
  auto chain = [&](int files) {
    for (int i = 0; i < files; i++) {
      std::string next = i + 1 < files ? "include \"" + dir / ("f" + std::to_string(i + 1)) + "\"\n" : "";
      WriteFile(dir / ("f" + std::to_string(i)), "parameter p" + std::to_string(i) + " integer;\n" + next);
    }
    return "include \"" + dir / "f0" + "\"";
  };
  TestPlan deepest(chain(64));
  EXPECT_EQ(list_count(deepest->parameters), 64);
  EXPECT_EQ(ErrorOf(chain(65)), "line 2, character 9: Include files nested too deeply");

  // a.pln includes b.pln, which includes a.pln again; the error is reported in b.pln, with a caret
  // under the file name.
  WriteFile(dir / "a.pln", "parameter a integer;\ninclude \"" + dir / "b.pln" + "\"\n");
  WriteFile(dir / "b.pln", "include \"" + dir / "a.pln" + "\"\n");
  std::string notice = Notice("include \"" + dir / "a.pln" + "\"");
  EXPECT_NE(notice.find("Invalid plan construct in " + dir / "b.pln" + ", line 1, character 9:\ninclude \"" +
                        dir / "a.pln" + "\"\n        ^--- Include file is already being read\n"),
            std::string::npos)
      << notice;
}

// After a syntax error in an included file, the next parse starts from a
// clean input with no file left open.
TEST(PlanParse, FailedParseLeavesNothingOpen) {
  TempDir dir;
  WriteFile(dir / "bad.pln", "parameter ok integer;\nparameter broken;\n");
  int before = OpenDescriptors();
  TestPlan failed;
  // The failed parse returns -1 and keeps the parameter read before the error, but nothing after
  // it; the descriptor count shows that the included file was closed.
  EXPECT_EQ(parsestring(("include \"" + dir / "bad.pln" + "\"\nparameter never integer;").c_str(), failed.get()), -1);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_NE(failed["ok"], nullptr);
  EXPECT_EQ(failed["never"], nullptr);
  // A parse after the failure reads its own text from its first token.
  TestPlan next("parameter fresh integer default 3;");
  ASSERT_EQ(list_count(next->parameters), 1);
  EXPECT_EQ(Describe(next["fresh"]), "integer constant 3");
}

TEST(PlanParse, FileSyntaxErrorEndsTheProcess) {
  TempDir dir;
  WriteFile(dir / "bad.pln", "parameter x integer;\n\nset rootfiles maybe;\n");
  // A syntax error under parsefile ends the child with status 1, so the _exit(3) would show a
  // parse that returned.
  auto result = RunChild([&] {
    error_seton(OUT_STDERR);
    Plan* plan = planalloc();
    parsefile((dir / "bad.pln").c_str(), plan);
    _exit(3);  // not reached
  });
  EXPECT_EQ(result.status, 1);
  // The notice shows the file, line and character, the line text, and a caret under character 15.
  EXPECT_EQ(result.err, "*** User notice - parsing ***\nInvalid plan construct in " + dir / "bad.pln" +
                            ", line 3, character 15:\nset rootfiles maybe;\n              ^--- Unknown option to the "
                            "'set rootfiles' statement\n");
}

TEST(PlanParse, ValuePredicates) {
  // An integer starts with an integer token or a sign, a float also with an integer token, a
  // logical is only a lower-case name true or false, and a text is only a string token.
  EXPECT_TRUE(isintstart(TOK_INT) && isintstart(TOK_PLUS) && isintstart(TOK_MINUS));
  EXPECT_FALSE(isintstart(TOK_FLOAT) || isintstart(TOK_NAME));
  EXPECT_TRUE(isfloatstart(TOK_FLOAT) && isfloatstart(TOK_INT) && isfloatstart(TOK_MINUS));
  EXPECT_TRUE(islogical(TOK_NAME, "true") && islogical(TOK_NAME, "false"));
  EXPECT_FALSE(islogical(TOK_STRING, "true") || islogical(TOK_NAME, "True"));
  EXPECT_TRUE(istext(TOK_STRING));
  EXPECT_FALSE(istext(TOK_NAME));
}

}  // namespace
