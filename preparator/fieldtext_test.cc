/*
 * Tests the field texts: float text under a decimal-comma locale, word splitting with quotes and
 * length limits, FieldWord quoting, names and line ends. Notices are caught by
 * testsupport::Notices and compared through Take.
 */
#include "preparator/fieldtext.h"

#include <gtest/gtest.h>

#include <clocale>

#include "tests/support/notices.h"

namespace {

TEST(FieldText, FloatTextsArePercentFInTheCLocale) {
  // Tk may set a locale with a decimal comma; the fields still show points.
  const std::string previous = setlocale(LC_ALL, nullptr);
  // Where that locale is not installed, setlocale returns null and leaves the locale unchanged,
  // and the check still holds.
  setlocale(LC_ALL, "de_DE.UTF-8");
  EXPECT_EQ(FieldFloatText(2.5), "2.500000");
  // The old name was copied into a string, since the pointer setlocale returns may be overwritten
  // by the next call.
  setlocale(LC_ALL, previous.c_str());
}

TEST(FieldText, WordsKeepQuotedBlanksAndRefuseOverlongWordsAndOpenQuotes) {
  testsupport::Notices notices;
  std::vector<std::string> words;
  ASSERT_EQ(FieldWords("Values", " a \"b c\"  d ", false, &words), 0);
  EXPECT_EQ(words, (std::vector<std::string>{"a", "b c", "d"}));
  ASSERT_EQ(FieldWords("Input Files:", "a, b=c,\"d,e\"", true, &words), 0);
  // In a list field "," and "=" are words of their own, and a quoted "d,e" stays one word.
  EXPECT_EQ(words, (std::vector<std::string>{"a", ",", "b", "=", "c", ",", "d,e"}));
  ASSERT_EQ(FieldWords("Values", "", false, &words), 0);
  EXPECT_TRUE(words.empty());
  // 255 is FIELD_WORDMAX, the longest accepted word; the 256-character word below is refused.
  ASSERT_EQ(FieldWords("Values", std::string(255, 'w').c_str(), false, &words), 0);
  EXPECT_EQ(notices.Take(), "");

  EXPECT_EQ(FieldWords("Values", ("a " + std::string(256, 'w')).c_str(), false, &words), -1);
  EXPECT_EQ(notices.Take(), "The field \"Values\" holds a word longer than 255 characters.\n");
  EXPECT_EQ(FieldWords("Default", "a \"b c", false, &words), -1);
  EXPECT_EQ(notices.Take(), "The field \"Default\" holds a double quote that is not closed.\n");
}

TEST(FieldText, FieldWordQuotesWhatWouldNotReadBackAsOneWord) {
  const struct {
    const char* word;
    bool list;
    const char* shown;
  } cases[] = {
      {"plain", true, "plain"},     {"a b", false, "\"a b\""}, {"a,b", true, "\"a,b\""},
      {"a,b", false, "a,b"},        {"x=y", true, "\"x=y\""},  {"", true, "\"\""},
      {"a\"b c", true, "a\"b c"},
  };
  // Streaming the word names the failing case.
  for (const auto& c : cases) EXPECT_EQ(FieldWord(c.word, c.list), c.shown) << c.word;
}

TEST(FieldText, NamesAndLineEnds) {
  testsupport::Notices notices;
  for (const char* good : {"a", "_x1", "Speed_2", "A"}) EXPECT_EQ(FieldName(good), 0) << good;
  // FIELD_NAMEMAX is 255: this name is accepted and the 256-character one below is refused.
  EXPECT_EQ(FieldName(std::string(255, 'n').c_str()), 0);
  EXPECT_EQ(notices.Take(), "");
  for (const char* bad : {"1a", "a b", "a-b", "\"a\"", "a;"}) {
    EXPECT_EQ(FieldName(bad), -1) << bad;
    EXPECT_NE(notices.Take().find("is not a valid name"), std::string::npos) << bad;
  }
  EXPECT_EQ(FieldName(std::string(256, 'n').c_str()), -1);
  // The refusal's notice is taken so that the check below sees only the two line-end notices.
  notices.Take();
  EXPECT_EQ(FieldOneLine("Label", "one line"), 0);
  EXPECT_EQ(FieldOneLine("Label", "two\nlines"), -1);
  EXPECT_EQ(FieldOneLine("Label", "cr\r"), -1);
  EXPECT_EQ(notices.Take(),
            "The field \"Label\" holds a line end; a field is one line.\n"
            "The field \"Label\" holds a line end; a field is one line.\n");
}

}  // namespace
