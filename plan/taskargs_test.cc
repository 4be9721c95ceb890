/*
 * Checks the task argument parsers against tables of cases: command words with side-dependent
 * prefixes, file words split into location, host and path, plain and list words, and the one, two
 * and many file takers together with the exact notices they relay. RelayCapture collects each
 * error_relay report with its code and text, so the tests assert both the return values and how
 * many notices were given. Cases that share one capture clear its reports first.
 */
#include "plan/taskargs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/relay.h"

namespace {

using testsupport::RelayCapture;

// One row: side decides how "root:" and "node:" read, and rest is the argument text expected after
// the word and the white space behind it.
struct CmdCase {
  int side;
  const char* line;
  const char* word;
  int location;
  const char* rest;
};

TEST(GetCmdWord, SplitsWordPrefixAndArguments) {
  // The rest keeps white space at its end, because getcmdword skips only the white space behind
  // the word, so " \t copy \t a  b \n" leaves "a  b \n". A colon part with an unknown or empty
  // prefix is still dropped from the word.
  const CmdCase cases[] = {
      {SIDE_ROOT, "copy a b", "copy", LOC_LOCAL, "a b"},
      {SIDE_ROOT, "remote:execute make", "execute", LOC_REMOTE, "make"},
      {SIDE_NODE, "remote:execute make", "execute", LOC_REMOTE, "make"},
      {SIDE_ROOT, "local:copy x y", "copy", LOC_LOCAL, "x y"},
      {SIDE_NODE, "local:copy x y", "copy", LOC_LOCAL, "x y"},
      {SIDE_ROOT, "root:execute x", "execute", LOC_LOCAL, "x"},
      {SIDE_NODE, "root:execute x", "execute", LOC_REMOTE, "x"},
      {SIDE_ROOT, "node:execute x", "execute", LOC_REMOTE, "x"},
      {SIDE_NODE, "node:execute x", "execute", LOC_LOCAL, "x"},
      // Unknown, empty and differently cased prefixes leave the command here.
      {SIDE_ROOT, "xyz:copy a", "copy", LOC_LOCAL, "a"},
      {SIDE_NODE, ":copy a", "copy", LOC_LOCAL, "a"},
      {SIDE_ROOT, "Remote:copy a", "copy", LOC_LOCAL, "a"},
      // Only the first ":" splits the word.
      {SIDE_ROOT, "remote:a:b c", "a:b", LOC_REMOTE, "c"},
      {SIDE_ROOT, " \t copy \t a  b \n", "copy", LOC_LOCAL, "a  b \n"},
      {SIDE_ROOT, "", "", LOC_LOCAL, ""},
      {SIDE_NODE, "  \t  ", "", LOC_LOCAL, ""},
      {SIDE_ROOT, "delete", "delete", LOC_LOCAL, ""},
  };
  for (const CmdCase& c : cases) {
    // Names the line and side, so a failing row can be told apart from the others in the table.
    SCOPED_TRACE(std::string("line '") + c.line + "' side " + std::to_string(c.side));
    char word[CMDWORD_SIZE];
    // Starts at 0, which is no LOC_* value, so each row shows that getcmdword sets the location
    // itself.
    int location = 0;
    const char* rest = getcmdword(c.side, c.line, &location, word, sizeof word);
    EXPECT_STREQ(word, c.word);
    EXPECT_EQ(location, c.location);
    EXPECT_STREQ(rest, c.rest);
  }
}

TEST(GetCmdWord, CutsALongWordToTheBuffer) {
  // 70 characters against a 64-byte buffer: the word is cut to 63, yet the rest still starts at
  // "arg", because the end of the word is found on the whole word, not on the part that is kept.
  std::string longword(70, 'w');
  std::string line = longword + " arg";
  char word[CMDWORD_SIZE];
  int location = 0;
  const char* rest = getcmdword(SIDE_ROOT, line.c_str(), &location, word, sizeof word);
  EXPECT_EQ(std::string(word), longword.substr(0, 63));
  EXPECT_STREQ(rest, "arg");
  EXPECT_EQ(location, LOC_LOCAL);
}

struct SpecCase {
  int side;
  const char* word;
  int location;
  const char* host;
  const char* path;
};

TEST(ParseFileSpec, SplitsLocationHostAndPath) {
  // ":x" has its last ":" at position 0, so the whole word stays the path. "::x" has its last ":"
  // at 1, so it splits: the host before the first ":" is empty, which is no prefix, so the
  // location is LOC_HOST.
  const SpecCase cases[] = {
      {SIDE_ROOT, "data.txt", LOC_LOCAL, "", "data.txt"},
      {SIDE_ROOT, "remote:out/r.dat", LOC_REMOTE, "remote", "out/r.dat"},
      {SIDE_NODE, "remote:out/r.dat", LOC_REMOTE, "remote", "out/r.dat"},
      {SIDE_ROOT, "local:f", LOC_LOCAL, "local", "f"},
      {SIDE_ROOT, "root:f", LOC_LOCAL, "root", "f"},
      {SIDE_NODE, "root:f", LOC_REMOTE, "root", "f"},
      {SIDE_ROOT, "node:f", LOC_REMOTE, "node", "f"},
      {SIDE_NODE, "node:f", LOC_LOCAL, "node", "f"},
      {SIDE_ROOT, "alpha:/tmp/x", LOC_HOST, "alpha", "/tmp/x"},
      {SIDE_ROOT, "Remote:x", LOC_HOST, "Remote", "x"},
      // Host is before the first ":", path after the last.
      {SIDE_ROOT, "a:b:c", LOC_HOST, "a", "c"},
      {SIDE_ROOT, "remote:b:c", LOC_REMOTE, "remote", "c"},
      // A ":" in the first position does not count, but a later one does.
      {SIDE_ROOT, ":x", LOC_LOCAL, "", ":x"},
      {SIDE_ROOT, "::x", LOC_HOST, "", "x"},
      {SIDE_ROOT, "remote:", LOC_REMOTE, "remote", ""},
  };
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(std::string("word '") + c.word + "' side " + std::to_string(c.side));
    FileLocation file;
    parsefilespec(c.side, c.word, &file);
    EXPECT_EQ(file.location, c.location);
    EXPECT_STREQ(file.host, c.host);
    EXPECT_STREQ(file.path, c.path);
  }
}

TEST(ParseFileSpec, CutsFieldsThatDoNotFitWithANotice) {
  RelayCapture capture;
  // A 200-character host and an 1100-character path are each cut to their buffer less one, and one
  // combined check gives a single notice.
  std::string word = std::string(200, 'h') + ":" + std::string(1100, 'p');
  FileLocation file;
  parsefilespec(SIDE_ROOT, word.c_str(), &file);
  EXPECT_EQ(std::strlen(file.host), sizeof file.host - 1);
  EXPECT_EQ(std::strlen(file.path), sizeof file.path - 1);
  ASSERT_EQ(capture.reports().size(), 1u);
  EXPECT_EQ(capture.reports()[0].code, ERR_NOTICE);
}

struct WordCase {
  const char* text;
  int size;
  const char* word;  // expected word
  const char* rest;  // expected remaining text; nullptr for no word
};

TEST(GetWord, TakesPlainAndQuotedWords) {
  // "abcdef x" with size 4 keeps "abc", but the rest is " x", because the position returned lies
  // after the whole word. An unclosed quote gives no word at all.
  const WordCase cases[] = {
      {"", 128, nullptr, nullptr},
      {" \t\n", 128, nullptr, nullptr},
      {"  abc def", 128, "abc", " def"},
      {"abc", 128, "abc", ""},
      {"\"a b\" c", 128, "a b", " c"},
      {"\"a\\\" b", 128, "a\\", " b"},       // no escapes: the backslash is a character
      {"x\"y z\"", 128, "x\"y", " z\""},      // a quote inside a word is a character
      {"\"\" next", 128, "", " next"},       // empty quoted word
      {"\"open and never closed", 128, nullptr, nullptr},
      {"abcdef x", 4, "abc", " x"},          // cut to the buffer, rest skipped
      {"\"abc def\" x", 4, "abc", " x"},
      {"a=1,b", 128, "a=1,b", ""},           // plain words do not split at "," or "="
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    // Filled in advance; for no-word rows only the return value is checked.
    char word[128] = "untouched";
    const char* rest = getword(c.text, word, c.size);
    if (c.rest == nullptr) {
      EXPECT_EQ(rest, nullptr);
      continue;
    }
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(word, c.word);
    EXPECT_STREQ(rest, c.rest);
  }
  char word[8];
  // A null text returns nullptr before anything is read.
  EXPECT_EQ(getword(nullptr, word, sizeof word), nullptr);
}

TEST(GetListWord, MakesCommaAndEqualsWordsOfTheirOwn) {
  // Quoted text is read before the list split, so "\"a,b\"" stays one word. ",,=" gives three
  // one-character words, and empty text gives none.
  struct {
    const char* text;
    std::vector<std::string> words;
  } const cases[] = {
      {"a=1,b", {"a", "=", "1", ",", "b"}},
      {" key = \"p q\" , r", {"key", "=", "p q", ",", "r"}},
      {",,=", {",", ",", "="}},
      {"\"a,b\"=c", {"a,b", "=", "c"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    std::vector<std::string> words;
    char word[256];
    // Each returned position is fed back in until nullptr ends the list.
    for (const char* p = getlistword(c.text, word, sizeof word); p != nullptr;
         p = getlistword(p, word, sizeof word)) {
      words.push_back(word);
    }
    EXPECT_EQ(words, c.words);
  }
}

// These texts are the formats the takers pass to error_relay, so reports are compared with them in
// full.
const char NONE_FOR_ONE[] =
    "No parameters have been found in the following line:\n\"%s\"\nOne file parameter is expected";
const char NONE_FOR_TWO[] =
    "No parameters have been found in the following line:\n\"%s\"\nTwo file parameters are "
    "expected";
const char ONE_FOR_TWO[] =
    "One parameter has been found in the following line:\n\"%s\"\nTwo file parameters are "
    "expected";

// The notice with the line in place of its "%s".
std::string Filled(const std::string& notice, const std::string& line) {
  std::string text = notice;
  // Replaces the first "%s". Each notice here has exactly one, e.g. "save " fills NONE_FOR_ONE
  // with the quoted line "save ".
  return text.replace(text.find("%s"), 2, line);
}

TEST(GetOneFile, TakesTheFirstWordOrGivesTheNotice) {
  RelayCapture capture;
  FileLocation file;
  // On SIDE_NODE "root:" reads as LOC_REMOTE and the host keeps the prefix word. Only the first
  // word is taken: "more" is left with no notice.
  ASSERT_EQ(getonefile(SIDE_NODE, "save root:res more", "root:res more", &file), 0);
  EXPECT_EQ(file.location, LOC_REMOTE);
  EXPECT_STREQ(file.path, "res");
  EXPECT_STREQ(file.host, "root");
  EXPECT_TRUE(capture.reports().empty());

  // No word, an empty quoted word and an unclosed quote all count as none.
  for (const char* args : {"", "   ", "\"\"", "\"unclosed file"}) {
    SCOPED_TRACE(args);
    capture.reports().clear();
    std::string line = std::string("save ") + args;
    // An unclosed quote makes the scan find nothing, and "\"\"" gives an empty word. Both count as
    // none, so each gives NONE_FOR_ONE.
    EXPECT_EQ(getonefile(SIDE_ROOT, line.c_str(), args, &file), -1);
    ASSERT_EQ(capture.reports().size(), 1u);
    EXPECT_EQ(capture.reports()[0].code, ERR_NOTICE);
    EXPECT_EQ(capture.reports()[0].text, Filled(NONE_FOR_ONE, line));
  }
}

TEST(GetTwoFiles, NamesHowManyWereFoundAndFillsNothingOnFailure) {
  RelayCapture capture;
  FileLocation first{};
  FileLocation second{};
  ASSERT_EQ(gettwofiles(SIDE_ROOT, "link a remote:b c", "a remote:b c", &first, &second), 0);
  EXPECT_EQ(first.location, LOC_LOCAL);
  EXPECT_STREQ(first.path, "a");
  EXPECT_EQ(second.location, LOC_REMOTE);
  EXPECT_STREQ(second.path, "b");
  EXPECT_TRUE(capture.reports().empty());

  struct {
    const char* args;
    const char* notice;
  } const failures[] = {{"", NONE_FOR_TWO}, {"\"\" b", NONE_FOR_TWO}, {"only", ONE_FOR_TWO},
                        {"a \"", ONE_FOR_TWO}};
  for (const auto& f : failures) {
    SCOPED_TRACE(f.args);
    capture.reports().clear();
    FileLocation one{};
    FileLocation two{};
    // A marker value: gettwofiles fills scratch records first, so even when the first word parses
    // ("only"), the caller's records keep 99 and an empty path.
    one.location = 99;
    std::string line = std::string("rename ") + f.args;
    EXPECT_EQ(gettwofiles(SIDE_ROOT, line.c_str(), f.args, &one, &two), -1);
    EXPECT_EQ(one.location, 99);
    EXPECT_STREQ(one.path, "");
    ASSERT_EQ(capture.reports().size(), 1u);
    EXPECT_EQ(capture.reports()[0].text, Filled(f.notice, line));
  }
}

// Count words " f0 f1 ...", each with a blank before it.
std::string Words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += " f" + std::to_string(i);
  return text;
}

TEST(GetFiles, TakesUpToNAndNamesTheLimit) {
  RelayCapture capture;
  FileLocation files[MAXCOPYFILES];

  std::string args = Words(32);
  // Exactly n words: nothing remains after the last, so there is no notice.
  EXPECT_EQ(getfiles(SIDE_ROOT, args.c_str(), args.c_str(), files, MAXCOPYFILES), 32);
  EXPECT_STREQ(files[31].path, "f31");
  EXPECT_TRUE(capture.reports().empty());

  args = Words(33);
  std::string line = "copy" + args;
  // The 33rd word "f32" is still found after 32 are taken, so the notice is given and 32 are
  // returned.
  EXPECT_EQ(getfiles(SIDE_ROOT, line.c_str(), args.c_str(), files, MAXCOPYFILES), 32);
  ASSERT_EQ(capture.reports().size(), 1u);
  EXPECT_EQ(capture.reports()[0].code, ERR_NOTICE);
  EXPECT_EQ(capture.reports()[0].text,
            "Too many parameters found in line:\n\"" + line + "\"\nOnly 32 were taken.\n");

  capture.reports().clear();
  // Unlike getonefile, getfiles gives -1 with no notice when there is no word.
  EXPECT_EQ(getfiles(SIDE_ROOT, "copy", "", files, MAXCOPYFILES), -1);
  EXPECT_EQ(getfiles(SIDE_ROOT, "copy \"\" a", "\"\" a", files, MAXCOPYFILES), -1);
  EXPECT_TRUE(capture.reports().empty());

  // Taking stops at an empty word.
  EXPECT_EQ(getfiles(SIDE_ROOT, "copy a \"\" b", "a \"\" b", files, MAXCOPYFILES), 1);
  // count equals n here, but nothing remains, so there is no notice; on SIDE_NODE "root:b" reads
  // as LOC_REMOTE.
  EXPECT_EQ(getfiles(SIDE_NODE, "copy a root:b", "a root:b", files, 2), 2);
  EXPECT_EQ(files[1].location, LOC_REMOTE);
  EXPECT_TRUE(capture.reports().empty());
}

// A file argument cut to the buffer would name another file than the one
// written (a delete of a shorter path is the harm), so it is refused.
TEST(FileArguments, RefuseAWordLongerThanTheBuffer) {
  RelayCapture capture;
  // 127 characters, the most FILEWORD_SIZE allows; one more is refused.
  std::string fits(FILEWORD_SIZE - 1, 'p');
  std::string toolong(FILEWORD_SIZE, 'p');
  FileLocation file;
  FileLocation other;
  FileLocation files[4];

  EXPECT_EQ(getonefile(SIDE_ROOT, fits.c_str(), fits.c_str(), &file), 0);
  EXPECT_EQ(std::string(file.path), fits);
  EXPECT_TRUE(capture.reports().empty());

  std::string line = "delete " + toolong;
  EXPECT_EQ(getonefile(SIDE_ROOT, line.c_str(), toolong.c_str(), &file), -1);
  std::string two = "a " + toolong;
  // The first word "a" parses, and the second is refused as too long. The notice is the length
  // one, not ONE_FOR_TWO.
  EXPECT_EQ(gettwofiles(SIDE_ROOT, two.c_str(), two.c_str(), &file, &other), -1);
  // getfiles takes "a", then returns -1 on the long word rather than the count of 1.
  EXPECT_EQ(getfiles(SIDE_ROOT, two.c_str(), two.c_str(), files, 4), -1);
  // One notice from each of the three refusing calls.
  ASSERT_EQ(capture.reports().size(), 3u);
  for (const auto& report : capture.reports()) {
    EXPECT_EQ(report.code, ERR_NOTICE);
    EXPECT_NE(report.text.find("longer than 127 characters"), std::string::npos) << report.text;
  }
  EXPECT_NE(capture.reports()[0].text.find(line), std::string::npos);
}

}  // namespace
