// The Tcl glue without a display: integer variables, the trace, and
// generated commands.
#include "gui/tclglue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/error.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::RunChild;

// The interpreter has no Tk, so Tk commands such as pack are unknown here, which the fatal case
// below relies on.
class TclGlue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Tcl_FindExecutable(nullptr); }
  void SetUp() override { interp_ = Tcl_CreateInterp(); }
  void TearDown() override { Tcl_DeleteInterp(interp_); }
  Tcl_Interp* interp_ = nullptr;
};

// number starts at 7 in every case, so a 7 afterwards shows that a failing read left *value
// untouched.
TEST_F(TclGlue, GetIntVarReadsADecimalPrefixLikePercentD) {
  struct Case {
    const char* value;  // null: the variable is unset
    int result;
    int number;  // what *value holds afterwards (it starts at 7)
  } cases[] = {
      {nullptr, -1, 7},        {"", -1, 7},          {"abc", -1, 7},        {" 42", 0, 42},
      {"42abc", 0, 42},        {"\t-13 x", 0, -13},  {"+5", 0, 5},          {"-", -1, 7},
      {"+-5", -1, 7},          {"2147483647", 0, 2147483647},              {"-2147483648", 0, -2147483647 - 1},
      {"2147483648", -1, 7},   {"99999999999999999999", -1, 7},
  };
  for (const Case& c : cases) {
    if (c.value) {
      Tcl_SetVar(interp_, "n", c.value, TCL_GLOBAL_ONLY);
    } else {
      Tcl_UnsetVar(interp_, "n", TCL_GLOBAL_ONLY);
    }
    // Reset for each case so that one case's result cannot hide the next one's failure.
    int number = 7;
    EXPECT_EQ(GetIntVar(interp_, "n", &number), c.result) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(number, c.number) << (c.value ? c.value : "(unset)");
  }
}

// Inside p a local n holds 1; getting 5 shows that GetIntVar reads the global variable, not the
// caller's local one.
TEST_F(TclGlue, GetIntVarReadsTheGlobalVariableFromInsideAProcedure) {
  Tcl_SetVar(interp_, "n", "5", TCL_GLOBAL_ONLY);
  Tcl_CreateCommand(
      interp_, "readn",
      [](ClientData, Tcl_Interp* interp, int, const char**) {
        int n = 0;
        // -99 marks a failed read, distinct from both values of n.
        Tcl_SetObjResult(interp, Tcl_NewIntObj(GetIntVar(interp, "n", &n) == 0 ? n : -99));
        return TCL_OK;
      },
      nullptr, nullptr);
  ASSERT_EQ(Tcl_Eval(interp_, "proc p {} {set n 1; readn}; p"), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp_), "5");
}

TEST(TclGlueTrace, WritesEachWordAndABlankThenANewlineOnlyWhenOn) {
  // Runs in a child process so that its standard output can be captured and compared.
  auto traced = RunChild([] {
    const char* words[] = {"OpenPlan", "a.pln", nullptr};
    // Only the second of the three calls may write, since the trace is off before SetTrace(1) and
    // after SetTrace(0).
    TraceArgs(2, words);  // off at the start
    SetTrace(1);
    TraceArgs(2, words);
    SetTrace(0);
    TraceArgs(2, words);
  });
  // Each word is followed by a blank, including the last, before the newline.
  EXPECT_EQ(traced.out, "OpenPlan a.pln \n");
}

TEST_F(TclGlue, EvalTclWordsPassesEveryWordLiterally) {
  // If the words were parsed as script, the bracket would run exit 3, $x would fail as an unset
  // variable, and the brace would leave the command unclosed.
  const std::string text = "[exit 3] $x {unclosed \\ \"q\" ; next";
  EXPECT_EQ(EvalTclWords(interp_, {"set", "v", text}), TCL_OK);
  EXPECT_EQ(Tcl_GetVar(interp_, "v", TCL_GLOBAL_ONLY), text);
  // EvalTclCommand instead parses its text as a script, so "set w 3" runs and leaves 3 as the
  // result.
  EXPECT_EQ(EvalTclCommand(interp_, "set w 3"), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp_), "3");
}

TEST_F(TclGlue, TryTclWordsLeavesAFailureToTheCaller) {
  // The message is exactly the literal word, with no substitution.
  EXPECT_EQ(TryTclWords(interp_, {"error", "[exit 3] $x"}), TCL_ERROR);
  EXPECT_STREQ(Tcl_GetStringResult(interp_), "[exit 3] $x");
  EXPECT_EQ(TryTclWords(interp_, {"set", "v", "{unclosed"}), TCL_OK);
  EXPECT_STREQ(Tcl_GetVar(interp_, "v", TCL_GLOBAL_ONLY), "{unclosed");
}

// Both failure paths must end the process with status 1, the report on standard error and nothing
// on standard output.
TEST_F(TclGlue, AFailingGeneratedCommandIsFatal) {
  struct Case {
    std::function<void(Tcl_Interp*)> run;
    const char* report;
  } cases[] = {
      {[](Tcl_Interp* interp) { EvalTclCommand(interp, "pack .nowhere"); },
       "Command: pack .nowhere\nTcl error report: invalid command name \"pack\"\n"},
      {[](Tcl_Interp* interp) { EvalTclWords(interp, {"error", "a b"}); },
       "Command: error {a b}\nTcl error report: a b\n"},
  };
  for (const Case& c : cases) {
    auto child = RunChild([&] {
      // Sends the report to standard error, where child.err captures it.
      error_seton(OUT_STDERR);
      c.run(interp_);
      // Would appear in child.out if the call returned; an empty out shows it never does.
      printf("returned");
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(child.err, std::string("*** Fatal error ***\nTcl command failed to execute.\n") + c.report);
  }
}

}  // namespace
