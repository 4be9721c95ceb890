#include "plan/textloss.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextLoss, CountsTheCommentsAndIncludesAPrintedPlanDrops) {
  struct Case {
    const char* text;
    int comments, includes;
  } cases[] = {
      {"", 0, 0},
      {"parameter a integer;\n\ntask main\nexecute x\nendtask\n", 0, 0},
      {"# one\n#\n   # three, after blanks\nparameter a integer; # four\n", 4, 0},
      // Two comments on one line are one line; a "#" in a string is none.
      {"parameter a text default \"#x\\\"#\"; # c # d\n", 1, 0},
      // Task lines stay as they are, "#" or not; what follows the task's
      // name or its "endtask" goes.
      {"task main # the job\n\t# kept\nexecute a # kept\nendtask # done\n", 2, 0},
      {"task main\nexecute a\nendtask\n", 0, 0},
      // Only a statement's first word is its keyword.
      {"parameter task integer;\nparameter include text default \"task\";\n", 0, 0},
      {"include \"x.pln\"\nparameter b integer;\ninclude \"y.pln\" # c\n", 1, 2},
      {"configuration \"n#odes\" # c\nset rootfiles keep; value a 1 2;\n", 1, 0},
      // A text that does not parse is counted as far as it reads.
      {"paramter a integer # c\n\"unclosed #", 1, 0},
  };
  for (const Case& c : cases) {
    TextLoss loss = textloss(c.text);
    EXPECT_EQ(loss.comments, c.comments) << c.text;
    EXPECT_EQ(loss.includes, c.includes) << c.text;
    EXPECT_EQ(loss.any(), c.comments + c.includes > 0) << c.text;
  }
}

TEST(TextLoss, Phrase) {
  EXPECT_EQ(textlossphrase({12, 0}), "12 comment lines");
  EXPECT_EQ(textlossphrase({1, 1}), "1 comment line and 1 include statement");
  EXPECT_EQ(textlossphrase({0, 2}), "2 include statements");
}

}  // namespace
