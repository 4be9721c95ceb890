/*
 * Tests the plan printer and the scratch parser together. Each test parses plan text with
 * ParseScratch or ParseScratchFile, then checks what PlanText prints, what ClearPlan leaves
 * behind, or which notices a failed parse reports. Utf8BadLine is checked separately, against a
 * table of valid and malformed byte sequences.
 */
#include "preparator/plantext.h"

#include <gtest/gtest.h>

#include "plan/planparse.h"

#include "tests/support/notices.h"
#include "tests/support/testsupport.h"

namespace {

// Flags a failed parse against the text but still returns the null pointer, so the caller's later
// checks fail rather than this helper stopping the test.
PlanPtr Parsed(const std::string& text) {
  PlanPtr plan = ParseScratch(text.c_str());
  EXPECT_TRUE(plan) << text;
  return plan;
}

TEST(PlanText, TaskBlocksLeadEachLineWithOneTabAndDropEmptyTasks) {
  PlanPtr plan = Parsed(
      "task empty\nendtask\n"
      "task main\n\tnode:execute run\n   copy a b\nexecute x\nendtask\n");
  // The empty task prints nothing. Each line of main starts with exactly one tab: a line that
  // already had one keeps it, and leading spaces stay after the added tab.
  EXPECT_EQ(PlanText(plan.get()), "task main\n\tnode:execute run\n\t   copy a b\n\texecute x\nendtask\n");
}

// Everything the model holds comes back in the printed text, and the text
// reads back to a model that prints the same.
TEST(PlanText, PrintsEveryStatementAndReadsBackTheSame) {
  const std::string source =
      "set nodefiles keep;\n"
      "parameter n label \"Count \\\"n\\\"\" integer range from 1 to 9 step 2;\n"
      "parameter x displayoff float select anyof 0.5 1.5 default 1.5;\n"
      "parameter y float compute x * 2.0 + n;\n"
      "parameter s text select oneof \"a b\" \"c\";\n"
      "parameter l logical default true;\n"
      "table hosts \"k\" \"v1\" \"v2\", \"k2\";\n"
      "task nodefinish\n\tnode:execute clean\nendtask\n"
      "set rootfiles keep;\n"
      "configuration \"my nodes\"\n";
  PlanPtr plan = Parsed(source);
  std::string printed = PlanText(plan.get());
  // Printing uses its own order: parameters, tasks, tables, then set rootfiles before set
  // nodefiles, then the configuration. It also marks the computed parameter displayoff, brackets
  // every operand of its expression, and puts each table row on its own indented line.
  EXPECT_EQ(printed,
            "parameter n label \"Count \\\"n\\\"\" integer range from 1 to 9 step 2;\n"
            "parameter x displayoff float select anyof 0.5 1.5 default 1.5;\n"
            "parameter y displayoff float compute ((x)*(2.0))+(n);\n"
            "parameter s text select oneof \"a b\" \"c\";\n"
            "parameter l logical default true;\n"
            "task nodefinish\n\tnode:execute clean\nendtask\n"
            "table hosts\n  \"k\" \"v1\" \"v2\",\n  \"k2\";\n"
            "set rootfiles keep;\n"
            "set nodefiles keep;\n"
            "configuration \"my nodes\"\n");
  PlanPtr again = Parsed(printed);
  EXPECT_EQ(PlanText(again.get()), printed);
}

TEST(PlanText, ScratchParseGivesNoPlanOnASyntaxError) {
  testsupport::Notices notices;
  // A zero step is refused during the parse, so no plan comes back and the reason appears only in
  // the notices.
  EXPECT_FALSE(ParseScratch("parameter n integer range step 0;\n"));
  EXPECT_NE(notices.Take().find("'step' value must be different than 0"), std::string::npos);
  // Empty text is not an error: it gives a plan with nothing in it, which prints as empty text.
  PlanPtr empty = Parsed("");
  EXPECT_TRUE(list_isempty(empty->parameters));
  EXPECT_EQ(PlanText(empty.get()), "");
}

TEST(PlanText, ScratchFileParseReportsWithoutEndingTheProcess) {
  testsupport::Notices notices;
  testsupport::TempDir dir;
  PlanPtr plan;
  // A missing file is reported only through the result code; no notice is written.
  EXPECT_EQ(ParseScratchFile((dir / "missing.pln").c_str(), &plan), SCRATCH_UNREADABLE);
  EXPECT_EQ(notices.Take(), "");

  testsupport::WriteFile(dir / "bad.pln", "parameter a integer;\nparameter a float;\n");
  EXPECT_EQ(ParseScratchFile((dir / "bad.pln").c_str(), &plan), SCRATCH_SYNTAX);
  EXPECT_FALSE(plan);
  std::string notice = notices.Take();
  EXPECT_NE(notice.find("bad.pln, line 2"), std::string::npos) << notice;
  EXPECT_NE(notice.find("Parameter name already defined"), std::string::npos) << notice;

  testsupport::WriteFile(dir / "good.pln", "parameter a integer default 3;\n");
  EXPECT_EQ(ParseScratchFile((dir / "good.pln").c_str(), &plan), SCRATCH_PARSED);
  ASSERT_TRUE(plan);
  EXPECT_EQ(PlanText(plan.get()), "parameter a integer default 3;\n");
}

TEST(PlanText, ClearPlanEmptiesEveryPart) {
  PlanPtr plan = Parsed(
      "parameter a integer;\ntable t \"k\";\ntask main\n\tx\nendtask\nset rootfiles keep;\nset nodefiles keep;\n"
      "configuration \"n\"\n");
  ClearPlan(plan.get());
  EXPECT_TRUE(list_isempty(plan->parameters));
  EXPECT_TRUE(list_isempty(plan->tables));
  EXPECT_TRUE(list_isempty(plan->tasks));
  EXPECT_EQ(plan->keepRootFiles, 0);
  EXPECT_EQ(plan->keepNodeFiles, 0);
  EXPECT_EQ(dstrlen(plan->nodeFileName), 0);
  // A cleared model takes a configuration statement again.
  EXPECT_EQ(parsestring("configuration \"m\"\n", plan.get()), 0);
}

TEST(PlanText, Utf8BadLineNamesTheLineOfTheFirstByteThatIsNotUtf8) {
  const struct {
    const char* text;
    int line;
  } cases[] = {
      {"", 0},
      {"plain\n", 0},
      {"Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80\n\xf4\x8f\xbf\xbf", 0},
      {"a\nLatin-1 \xf6\n", 2},
      {"a\nb\n\xc3", 3},                  // cut short at the end
      {"\xc3(", 1},                       // a continuation byte missing
      {"\xc0\x80", 1},                    // an overlong NUL
      {"\xe0\x9f\xbf", 1},                // an overlong three-byte form
      {"\xed\xa0\x80", 1},                // a surrogate
      {"\xf4\x90\x80\x80", 1},            // beyond U+10FFFF
      {"\xe2\x82", 1},
      {"\x80", 1},                        // a lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8BadLine(c.text), c.line) << c.text;
  // A NUL byte, which would end the text where the parser reads it.
  const char nul[] = "a;\n# \0 b;\n";
  // The explicit length keeps the embedded NUL, which a conversion from a plain char pointer would
  // stop at; subtracting one from sizeof drops only the array's own terminator.
  EXPECT_EQ(Utf8BadLine(std::string(nul, sizeof nul - 1)), 2);
}

}  // namespace
