/*
 * Tests the scanner's tokens, number values, string escapes, length limits, syntax-error notices,
 * carriage-return handling, positions, raw and script lines, block-crossing file input and
 * includes. Scan runs a string through planrecover and collects every token. Notice repeats that
 * in a child process and returns what it wrote to standard error, so that a syntax error or
 * process exit cannot disturb the test process. NoticeText builds the notice planerror is expected
 * to print. All tests share the scanner's global state, so each opens its own input, and a test
 * that turns carriage-return refusal off turns it back on.
 */
#include "plan/scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "common/error.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::RunChild;
using testsupport::TempDir;
using testsupport::WriteFile;

// A comparable snapshot of the scanner globals after one token; value is tokenint, which is 0 for
// names and strings, 1 for an unknown character and the operator's own code for an operator.
struct Token {
  int tokenClass;
  std::string text;
  int value;  // tokenint
  bool operator==(const Token&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Token& token) {
  return out << "{" << token.tokenClass << ", \"" << token.text << "\", " << token.value << "}";
}

// Copies exactly tokenlength bytes, so a NUL in a string token's text, such as the one from "\0",
// is kept.
Token Current() { return {tokenclass, std::string(tokentext, static_cast<std::size_t>(tokenlength)), tokenint}; }

// Every token of the open input up to its end.
std::vector<Token> Drain() {
  // The loop stops at TOK_END, which gettoken also returns at a NUL byte of the text, so a string
  // with an embedded NUL ends there.
  std::vector<Token> tokens;
  while (gettoken() != TOK_END) tokens.push_back(Current());
  return tokens;
}

// tokens is assigned only after Drain returns, so a syntax error leaves it empty and makes
// planrecover return false, failing the expectation.
std::vector<Token> Scan(const std::string& text) {
  std::vector<Token> tokens;
  bool parsed = planrecover([&] {
    planopenstring(text.c_str());
    tokens = Drain();
    plancloseinput();
  });
  EXPECT_TRUE(parsed) << text;
  return tokens;
}

// What a scan of text reports on standard error; "" when it scans cleanly.
std::string Notice(const std::string& text) {
  // planerror's notice, or its process exit, happens in the child; only the captured standard
  // error comes back.
  return RunChild([&] {
           error_seton(OUT_STDERR);
           planrecover([&] {
             planopenstring(text.c_str());
             Drain();
           });
         })
      .err;
}

// Mirrors planerror's format under the parsing notice header; blanks is the caret's indent, which
// is the token's column minus one.
std::string NoticeText(const std::string& name, int line, int column, const std::string& lineText, int blanks,
                       const std::string& message) {
  return "*** User notice - parsing ***\nInvalid plan construct in " + name + ", line " + std::to_string(line) +
         ", character " + std::to_string(column) + ":\n" + lineText + "\n" + std::string(static_cast<std::size_t>(blanks), ' ') +
         "^--- " + message + "\n";
}

// Integer values wrap to 32 bits: 0xFFFFFFFF gives -1, 4294967297 gives 1 and 2147483648 gives
// INT32_MIN. "0X1F" is 0 and then the name X1F, because only a lowercase x starts hex. ".5" starts
// with a character that is not a digit, so it is not a number. Longest pairs win: "<<=" is << and
// then =, and "&&&" is && and then &. Each byte of a multibyte character is its own TOK_CHAR. A
// NUL byte ends the scan after "a".
TEST(Scanner, TokensOfEachClass) {
  struct Case {
    std::string input;
    std::vector<Token> tokens;
  } cases[] = {
      {"", {}},
      {"abc _x1 A_b9", {{TOK_NAME, "abc", 0}, {TOK_NAME, "_x1", 0}, {TOK_NAME, "A_b9", 0}}},
      {"0 7 012 0x 0x1f 0xFFFFFFFF", {{TOK_INT, "0", 0}, {TOK_INT, "7", 7}, {TOK_INT, "012", 12},
                                      {TOK_INT, "0x", 0}, {TOK_INT, "0x1f", 31}, {TOK_INT, "0xFFFFFFFF", -1}}},
      {"4294967297 2147483648", {{TOK_INT, "4294967297", 1}, {TOK_INT, "2147483648", INT32_MIN}}},
      {"0X1F", {{TOK_INT, "0", 0}, {TOK_NAME, "X1F", 0}}},
      {"12abc", {{TOK_INT, "12", 12}, {TOK_NAME, "abc", 0}}},
      {".5", {{TOK_CHAR, ".", 1}, {TOK_INT, "5", 5}}},
      {"a<=b", {{TOK_NAME, "a", 0}, {TOK_LE, "<=", TOK_LE}, {TOK_NAME, "b", 0}}},
      {"a=<b", {{TOK_NAME, "a", 0}, {TOK_ASSIGN, "=", TOK_ASSIGN}, {TOK_LT, "<", TOK_LT}, {TOK_NAME, "b", 0}}},
      {"<<= !== &&& ||", {{TOK_SHL, "<<", TOK_SHL}, {TOK_ASSIGN, "=", TOK_ASSIGN}, {TOK_NE, "!=", TOK_NE},
                          {TOK_ASSIGN, "=", TOK_ASSIGN}, {TOK_AND, "&&", TOK_AND}, {TOK_BITAND, "&", TOK_BITAND},
                          {TOK_OR, "||", TOK_OR}}},
      {">> >= == ( ) ; , { } ! * / % + - > ^ |",
       {{TOK_SHR, ">>", TOK_SHR}, {TOK_GE, ">=", TOK_GE}, {TOK_EQ, "==", TOK_EQ}, {TOK_LPAREN, "(", TOK_LPAREN},
        {TOK_RPAREN, ")", TOK_RPAREN}, {TOK_SEMICOLON, ";", TOK_SEMICOLON}, {TOK_COMMA, ",", TOK_COMMA},
        {TOK_LBRACE, "{", TOK_LBRACE}, {TOK_RBRACE, "}", TOK_RBRACE}, {TOK_NOT, "!", TOK_NOT},
        {TOK_MUL, "*", TOK_MUL}, {TOK_DIV, "/", TOK_DIV}, {TOK_MOD, "%", TOK_MOD}, {TOK_PLUS, "+", TOK_PLUS},
        {TOK_MINUS, "-", TOK_MINUS}, {TOK_GT, ">", TOK_GT}, {TOK_BITXOR, "^", TOK_BITXOR},
        {TOK_BITOR, "|", TOK_BITOR}}},
      {"$ : [ ~ \xc3\xa9", {{TOK_CHAR, "$", 1}, {TOK_CHAR, ":", 1}, {TOK_CHAR, "[", 1}, {TOK_CHAR, "~", 1},
                             {TOK_CHAR, "\xc3", 1}, {TOK_CHAR, "\xa9", 1}}},
      {"x#y\n# whole line\n\t\v\f z", {{TOK_NAME, "x", 0}, {TOK_NAME, "z", 0}}},
      {"\"#\" \"\"", {{TOK_STRING, "#", 0}, {TOK_STRING, "", 0}}},
      {"a\n\"two\nlines\"", {{TOK_NAME, "a", 0}, {TOK_STRING, "two\nlines", 0}}},
      {std::string("a\0b", 3), {{TOK_NAME, "a", 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Scan(c.input), c.tokens) << c.input;
}

// "07.5e+1" is decimal, because a digit follows the leading zero, so it is 75. "1e999" overflows
// to HUGE_VAL.
TEST(Scanner, FloatTokens) {
  struct Case {
    const char* input;
    double value;
  } cases[] = {{"1.", 1.0}, {"1e5", 1e5}, {"2.5E-3", 2.5e-3}, {"0.125", 0.125}, {"07.5e+1", 75.0}, {"1e999", HUGE_VAL}};
  for (const auto& c : cases) {
    auto tokens = Scan(c.input);
    ASSERT_EQ(tokens.size(), 1u) << c.input;
    EXPECT_EQ(tokens[0].tokenClass, TOK_FLOAT) << c.input;
    EXPECT_EQ(tokens[0].text, c.input);
    EXPECT_EQ(tokenfloat, c.value) << c.input;
  }
  // An integer token's double is read from its text, not from the wrapped int.
  for (const auto& [input, value] : {std::pair{"3000000000", 3e9}, {"0xFFFFFFFF", 4294967295.0}, {"7", 7.0}}) {
    auto tokens = Scan(input);
    ASSERT_EQ(tokens.size(), 1u) << input;
    EXPECT_EQ(tokens[0].tokenClass, TOK_INT) << input;
    EXPECT_EQ(tokenfloat, value) << input;
  }
}

// A decimal-comma locale, where the system has one, does not change how
// float tokens read.
TEST(Scanner, FloatsIgnoreTheProcessLocale) {
  // Runs in a child because setlocale changes the whole process; exit status 77 means no
  // decimal-comma locale exists and the test is skipped.
  auto result = RunChild([] {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"};
    bool comma = false;
    for (const char* name : names) comma = comma || setlocale(LC_ALL, name) != nullptr;
    if (!comma) _exit(77);
    planopenstring("2.5");
    gettoken();
    // tokenlength 3 checks that the '.' was scanned as part of the number under the comma locale.
    _exit(tokenclass == TOK_FLOAT && tokenfloat == 2.5 && tokenlength == 3 ? 0 : 1);
  });
  if (result.status == 77) GTEST_SKIP() << "no decimal-comma locale installed";
  EXPECT_EQ(result.status, 0);
}

// Octal escapes take at most three digits: "\1234" is 0123, which is 'S', and then '4'. "\777"
// keeps the low byte, 0xff. Hex escapes take every hex digit but mask each step: 0x1, 0x12, 0x23,
// 0x34 gives '4'. "\x" with no digits is a NUL.
TEST(Scanner, StringEscapes) {
  struct Case {
    std::string input;
    std::string text;
  } cases[] = {
      {R"("\x41\101\n")", "AA\n"},
      {R"("\"\'\?\\")", "\"'?\\"},
      {R"("\a\b\f\n\r\t\v")", "\a\b\f\n\r\t\v"},
      {R"("\0")", std::string(1, '\0')},
      {R"("\1234")", "S4"},
      {R"("\777")", "\xff"},
      {R"("\x")", std::string(1, '\0')},
      {R"("\x1234g")", "4g"},
      {"\"tab\there\"", "tab\there"},
  };
  for (const auto& c : cases) {
    auto tokens = Scan(c.input);
    ASSERT_EQ(tokens.size(), 1u) << c.input;
    EXPECT_EQ(tokens[0], (Token{TOK_STRING, c.text, 0})) << c.input;
  }
}

// MAX_TOKEN, which is SCAN_BLOCKSIZE - 1, is the longest token, because tokentext needs one byte
// for the terminating NUL. The 10239-digit number is over 15 digits, so its double goes through
// numread_float, and it still scans without error.
TEST(Scanner, LengthLimits) {
  std::string longest(SCAN_BLOCKSIZE - 1, 'n');
  EXPECT_EQ(Scan(longest), (std::vector<Token>{{TOK_NAME, longest, 0}}));
  std::string digits(SCAN_BLOCKSIZE - 1, '1');
  EXPECT_EQ(Scan(digits).size(), 1u);
  std::string text = "\"" + std::string(SCAN_BLOCKSIZE - 1, 's') + "\"";
  EXPECT_EQ(Scan(text)[0].text.size(), static_cast<std::size_t>(SCAN_BLOCKSIZE - 1));
}

// "12end" fails because the 'e' starts an exponent. A backslash before a line end or before the
// input end is no escape. An unterminated string reports "String too long". Each length case is
// one byte over the limit.
TEST(Scanner, ErrorMessages) {
  struct Case {
    std::string input;
    std::string message;
  } cases[] = {
      {"2e", "Only '+', '-', or a digit can follow an exponent"},
      {"12end", "Only '+', '-', or a digit can follow an exponent"},
      {R"("\8")", "Unrecognized escape sequence in the string"},
      {R"("\z")", "Unrecognized escape sequence in the string"},
      {"\"a\\\nb\"", "Unrecognized escape sequence in the string"},
      {"\"a\\", "Unrecognized escape sequence in the string"},
      {"\"open", "String too long"},
      {std::string(SCAN_BLOCKSIZE, 'n'), "Token too long"},
      {std::string(SCAN_BLOCKSIZE, '1'), "Number too long"},
      {"0x" + std::string(SCAN_BLOCKSIZE, 'f'), "Number too long"},
      {"\"" + std::string(SCAN_BLOCKSIZE, 's') + "\"", "String too long"},
  };
  for (const auto& c : cases) {
    std::string notice = Notice(c.input);
    EXPECT_NE(notice.find("^--- " + c.message + "\n"), std::string::npos) << c.input.substr(0, 20) << "\n" << notice;
  }
}

// The notice shows the position of the offending token, the line it stands
// on (tabs as blanks) and a caret under its first character.
TEST(Scanner, NoticeShowsLineAndCaret) {
  EXPECT_EQ(Notice("first line\n\tab 2e\nnext"),
            NoticeText("<character string>", 2, 5, " ab 2e", 4, "Only '+', '-', or a digit can follow an exponent"));
  EXPECT_EQ(Notice("2ex"), NoticeText("<character string>", 1, 1, "2ex", 0,
                                       "Only '+', '-', or a digit can follow an exponent"));
}

// A plan's lines end in LF alone: a carriage return anywhere, in a comment
// or a string too, is an error at the carriage return itself, the notice
// naming the file and line; its escape in a string is a carriage return.
// A reader of other text can let it pass as white space.
TEST(Scanner, CarriageReturnsAreRefusedWhereTheyStand) {
  // Each case places the notice at the carriage return itself. The line text omits the CR, because
  // getlinetext skips CR and LF and reads on to the line's end.
  const std::string message = "The line holds a carriage return (CR LF line ends?)";
  const struct {
    std::string input;
    int line, column;
    std::string lineText;
  } cases[] = {
      {"parameter a integer;\r\nnext\r\n", 1, 21, "parameter a integer;"},
      {"a\n# note\r\n", 2, 7, "# note"},
      {"a\n\"x\ry\"", 2, 3, "\"xy\""},
      {"\r", 1, 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Notice(c.input), NoticeText("<character string>", c.line, c.column, c.lineText, c.column - 1, message))
        << c.input;
  }
  // The \r escape is not a raw carriage return, so it passes.
  EXPECT_EQ(Scan("\"a\\rb\""), (std::vector<Token>{{TOK_STRING, "a\rb", 0}}));

  TempDir dir;
  WriteFile(dir / "crlf.pln", "# written elsewhere\r\nparameter a integer;\r\n");
  std::string notice = RunChild([&] {
                         error_seton(OUT_STDERR);
                         planrecover([&] {
                           planopenfile((dir / "crlf.pln").c_str());
                           Drain();
                         });
                       }).err;
  // In a file, the refusal applies inside a comment too: the CR follows 19 comment characters, so
  // it is column 20 and the notice names the file path.
  EXPECT_EQ(notice, NoticeText(dir / "crlf.pln", 1, 20, "# written elsewhere", 19, message));

  // With refusal off, the CR after x and after the string is skipped as white space, while the raw
  // CR inside the string stays in its text.
  refusecarriagereturns(false);
  EXPECT_EQ(Scan("x\r\n\"y\rz\"\r\n"), (std::vector<Token>{{TOK_NAME, "x", 0}, {TOK_STRING, "y\rz", 0}}));
  // Restores the default, because the flag is global and later tests expect refusal.
  refusecarriagereturns(true);
}

// The string starts after 299 blanks, at column 300. planerror caps the caret's column at 256,
// giving 255 blanks, and getlinetext keeps 255 characters. The warning comes first, because the
// line is read before the notice is reported.
TEST(Scanner, LongLineIsTruncatedWithWarning) {
  std::string line = std::string(299, ' ') + "\"\\q\"" + std::string(50, 'z');
  std::string expected =
      "*** Warning ***\nAn input line is longer than 256 characters.\nThe line has been truncated for printing.\n" +
      NoticeText("<character string>", 1, 300, line.substr(0, 255), 255, "Unrecognized escape sequence in the string");
  EXPECT_EQ(Notice(line), expected);
}

TEST(Scanner, PositionCountsLinesAndColumns) {
  const char* name;
  int line = -1, column = -1;
  planrecover([&] {
    planopenstring("");
    gettoken();
    getposition(&name, &line, &column);
    EXPECT_EQ(tokenclass, TOK_END);
    EXPECT_EQ(std::string(name), "<character string>");
    EXPECT_EQ(line, 0);
    EXPECT_EQ(column, 0);

    planopenstring("ab\n  cd");
    gettoken();  // ab, with the newline as look-ahead
    getposition(&name, &line, &column);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 3);
    gettoken();  // cd, at the end of input
    getposition(&name, &line, &column);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(column, 4);
    plancloseinput();
  });
}

// getrestofline keeps leading blanks and '#' text, returns an empty string for a blank line, and
// at the end returns TOK_END without touching the previous text.
TEST(Scanner, RawLines) {
  planrecover([&] {
    planopenstring("\n   two words # kept\n\nlast");
    EXPECT_EQ(getrestofline(), TOK_STRING);
    EXPECT_EQ(Current().text, "");
    EXPECT_EQ(getrestofline(), TOK_STRING);
    EXPECT_EQ(Current().text, "   two words # kept");
    EXPECT_EQ(getrestofline(), TOK_STRING);
    EXPECT_EQ(tokenlength, 0);
    EXPECT_EQ(getrestofline(), TOK_STRING);
    EXPECT_EQ(Current().text, "last");
    EXPECT_EQ(getrestofline(), TOK_END);
    EXPECT_EQ(tokenclass, TOK_END);
    EXPECT_EQ(Current().text, "last");  // left as it was

    planopenstring("skip this\nkeep");
    skiprestofline();
    EXPECT_EQ(getrestofline(), TOK_STRING);
    EXPECT_EQ(Current().text, "keep");
    plancloseinput();
  });
}

// getscriptline skips the blank line and the comment through gettoken, then appends the rest of
// the line to the first token's text. Backslash-newline joins lines, so the result is "copy a b".
// Any other backslash keeps both characters. Trailing blanks stay. The line end is not consumed;
// the next gettoken skips it as white space.
TEST(Scanner, ScriptLines) {
  planrecover([&] {
    planopenstring("\n# comment\n  \"copy\" a \\\nb\nendtask  \nx \\y \\\\\n\"q\\\"\"");
    EXPECT_EQ(getscriptline(), TOK_STRING);
    EXPECT_EQ(Current().text, "copy a b");
    EXPECT_EQ(getscriptline(), TOK_NAME);
    EXPECT_EQ(Current().text, "endtask  ");
    EXPECT_EQ(getscriptline(), TOK_NAME);
    EXPECT_EQ(Current().text, "x \\y \\\\");
    EXPECT_EQ(getscriptline(), TOK_STRING);
    EXPECT_EQ(Current().text, "q\"");
    EXPECT_EQ(getscriptline(), TOK_END);
    plancloseinput();
  });
  std::string tooLong = RunChild([] {
                          error_seton(OUT_STDERR);
                          // "x" plus a blank plus 10240 y's exceeds MAX_TOKEN while the rest of
                          // the line is being appended.
                          std::string line = "x " + std::string(SCAN_BLOCKSIZE, 'y');
                          planrecover([&] {
                            planopenstring(line.c_str());
                            getscriptline();
                          });
                        }).err;
  EXPECT_NE(tooLong.find("^--- Script line too long\n"), std::string::npos) << tooLong;
}

// File input crosses 10240-byte blocks: a token split by the boundary stays
// one token, and an error line that began in the previous block is shown
// from its start.
TEST(Scanner, FileBlocksJoinSeamlessly) {
  TempDir dir;
  std::string path = dir / "blocks.pln";
  // The '<' is the last byte of the first block and the '=' the first of the second, so peekch
  // must refill. The error line begins 6 bytes before the end of block 2, and '2' is at column 11
  // + 20 + 1 = 32.
  std::string text = std::string(SCAN_BLOCKSIZE - 1, ' ') + "<=x\n" + std::string(SCAN_BLOCKSIZE - 10, '#') +
                     "\nline start " + std::string(20, ' ') + "2e";
  WriteFile(path, text);
  planrecover([&] {
    ASSERT_EQ(planopenfile(path.c_str()), 0);
    EXPECT_EQ(gettoken(), TOK_LE);
    EXPECT_EQ(gettoken(), TOK_NAME);
    plancloseinput();
  });
  std::string lineText = "line start " + std::string(20, ' ') + "2e";
  std::string notice = RunChild([&] {
                         error_seton(OUT_STDERR);
                         planrecover([&] {
                           planopenfile(path.c_str());
                           Drain();
                         });
                       }).err;
  EXPECT_EQ(notice, NoticeText(path, 3, 32, lineText, 31, "Only '+', '-', or a digit can follow an exponent"));
}

TEST(Scanner, MissingFileOpensNothing) {
  TempDir dir;
  EXPECT_EQ(planopenfile((dir / "absent.pln").c_str()), -1);
  // fs_openregular refuses a directory as well as a missing path.
  EXPECT_EQ(inputopen(dir.path().c_str()), -1);  // a directory is no input file
}

// A FIFO given as a plan or named in an include statement is refused with
// its notice at once: the open never waits for a writer that never comes.
TEST(Scanner, AFifoIsNoInputFileAndNothingWaitsOnIt) {
  TempDir dir;
  std::string fifo = dir / "pipe.pln";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(dir / "outer.pln", "a \"" + fifo + "\";b");
  testsupport::ChildResult child = RunChild([&] {
    // If the open blocks on the FIFO, SIGALRM kills the child, and the signal shows up in the
    // failure message.
    alarm(10);  // an open that blocks ends the child here
    error_seton(OUT_STDERR);
    if (planopenfile(fifo.c_str()) != -1) _exit(2);
    planrecover([&] {
      if (planopenfile((dir / "outer.pln").c_str()) != 0) _exit(3);
      gettoken();
      gettoken();
      // tokentext still holds the string token's text, the FIFO path.
      if (planinclude(tokentext) != -1) _exit(4);
      // The including file reads on after the refused name.
      if (gettoken() != TOK_SEMICOLON || gettoken() != TOK_NAME) _exit(5);
      plancloseinput();
    });
  });
  EXPECT_EQ(child.status, 0) << "signal " << child.signal;
  std::string notice = "*** User notice - file system ***\nFile \"" + fifo + "\" is a FIFO, not a regular file: it is not read\n";
  // One notice comes from planopenfile and one from planinclude.
  EXPECT_EQ(child.err, notice + notice);
}

// An included file is read in place of its name; the including file then
// resumes with the character after the name, at its own positions.
TEST(Scanner, IncludeResumesAfterTheFileName) {
  TempDir dir;
  WriteFile(dir / "inner.pln", "in1\nin2");
  WriteFile(dir / "outer.pln", "a \"" + dir / "inner.pln" + "\";b");
  std::vector<Token> tokens;
  planrecover([&] {
    ASSERT_EQ(planopenfile((dir / "outer.pln").c_str()), 0);
    gettoken();
    gettoken();
    // ';' is already the look-ahead here; planinclude hands it back to the outer input, so it is
    // read again after inner.pln ends.
    ASSERT_EQ(planinclude(tokentext), 0);
    tokens = Drain();
    const char* name;
    int line, column;
    getposition(&name, &line, &column);
    EXPECT_EQ(std::string(name), dir / "outer.pln");
    EXPECT_EQ(line, 1);
    plancloseinput();
  });
  EXPECT_EQ(tokens, (std::vector<Token>{{TOK_NAME, "in1", 0}, {TOK_NAME, "in2", 0},
                                        {TOK_SEMICOLON, ";", TOK_SEMICOLON}, {TOK_NAME, "b", 0}}));
}

TEST(Scanner, IncludeFailureKeepsTheIncludingInput) {
  TempDir dir;
  std::vector<Token> tokens;
  planrecover([&] {
    planopenstring("x \"nowhere\" y");
    gettoken();
    gettoken();
    // The failed include restores the string input; the look-ahead blank was never handed back, so
    // scanning goes on with y.
    EXPECT_EQ(planinclude((dir / "nowhere").c_str()), -1);
    tokens = Drain();
  });
  EXPECT_EQ(tokens, (std::vector<Token>{{TOK_NAME, "y", 0}}));
}

// A closed input reads as its end and no longer touches the caller's text.
TEST(Scanner, ClosedInputIsAtItsEnd) {
  std::string text = "one two";
  planopenstring(text.c_str());
  EXPECT_EQ(gettoken(), TOK_NAME);
  plancloseinput();
  // Overwriting the caller's text shows that the closed input no longer reads it.
  text.assign(100, 'x');
  EXPECT_EQ(readch(), 0);
  EXPECT_EQ(peekch(), 0);
  // The old look-ahead blank is skipped, readch then returns 0, and the result is TOK_END.
  EXPECT_EQ(gettoken(), TOK_END);
}

TEST(Scanner, SyntaxErrorOutsideAParseEndsTheProcess) {
  auto result = RunChild([] {
    planopenstring("x");
    gettoken();
    // With no planrecover active, planjump calls error_exit, so the child ends with status 1.
    planerror("Stop");
  });
  EXPECT_EQ(result.status, 1);
}

}  // namespace
