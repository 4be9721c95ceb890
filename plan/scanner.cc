// The scanner of plan and run text. The input layer reads a file in blocks
// (or one string), counts lines and columns and keeps a stack of the inputs
// that include files interrupted; the tokenizer turns characters into tokens
// and reports syntax errors with the offending line and a caret.

#include "plan/scanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/error.h"
#include "common/fs.h"
#include "common/numread.h"
#include "common/os.h"
#include "plan/dstring.h"

int lookahead;
int tokenclass;
char tokentext[SCAN_BLOCKSIZE];
int tokenlength;
std::int32_t tokenint;
double tokenfloat;

namespace {

constexpr int MAX_TOKEN = SCAN_BLOCKSIZE - 1;  // characters a token may hold
constexpr int ERROR_LINE_SIZE = 256;           // line text shown in a notice
constexpr std::size_t MAX_INCLUDE_DEPTH = 64;
const char STRING_NAME[] = "<character string>";

// The private exception with which planerror abandons the running parse.
struct SyntaxError {};

struct InputState {
  char blocks[2][SCAN_BLOCKSIZE];
  const char* text = nullptr;  // the string of a string input
  int currentBlock = 0;
  long count = 0;          // valid bytes in the current block
  long previousCount = 0;  // valid bytes in the previous block
  long readPosition = 0;
  int line = 0;
  int column = 0;
  bool atLineStart = true;
  bool atEnd = false;
  int fd = -1;
  DynString* fileName = nullptr;
  // Whether the look-ahead character can be handed back to an input that an
  // include interrupts, and the column the line before the current one
  // ended in, from which the counters before that character are restored.
  bool canUnread = false;
  int endColumn = 0;

  InputState() { fileName = dstrnew(); }
  ~InputState() {
    if (fd >= 0) os_close(fd);
    dstrfree(fileName);
  }
  InputState(const InputState&) = delete;
  InputState& operator=(const InputState&) = delete;

  const char* block() const { return text ? text : blocks[currentBlock]; }
  const char* previousBlock() const { return text ? "" : blocks[1 - currentBlock]; }
};

std::unique_ptr<InputState> input;
std::vector<std::unique_ptr<InputState>> includeStack;

// Position of the current token's first character.
std::string tokenFile;
int tokenLine;
int tokenColumn;
// Counts the changes of the current input's name, so that the token's file
// name is copied only when it changed.
unsigned inputNames = 0;
unsigned tokenFileName = ~0u;

int recoveryDepth;  // number of active recovery points

// Whether a carriage return in the input is a syntax error.
bool refuseCarriageReturn = true;

[[noreturn]] void carriagereturn();

[[gnu::noinline]] void makeinput() {
  input = std::make_unique<InputState>();
  ++inputNames;
}

InputState& state() {
  if (!input) makeinput();
  return *input;
}

// Closes the current input. A closed input is empty and at its end, and no
// longer refers to the caller's string, which may go away.
void closecurrent() {
  InputState& s = state();
  if (s.fd >= 0) os_close(s.fd);
  s.fd = -1;
  s.text = nullptr;
  s.count = 0;
  s.previousCount = 0;
  s.readPosition = 0;
  s.atEnd = true;
}

// Closes every input: the current one and every entry of the include stack.
void closeall() {
  includeStack.clear();
  closecurrent();
}

void resetcounters(InputState& s) {
  s.readPosition = 0;
  s.line = 0;
  s.column = 0;
  s.atLineStart = true;
  s.atEnd = false;
  s.canUnread = false;
  s.endColumn = 0;
}

// Opens path into the current state, which holds no open file.
int openfile(const char* path) {
  // Only a regular file is input: the open never waits on a FIFO or device
  // (a plan or include file named by someone else), and refuses it, as it
  // refuses a directory, with its notice.
  int fd = fs_openregular(path);
  if (fd < 0) return -1;
  InputState& s = state();
  s.text = nullptr;
  s.fd = fd;
  std::memset(s.blocks, 0, sizeof s.blocks);
  s.currentBlock = 0;
  s.count = 0;
  s.previousCount = 0;
  resetcounters(s);
  dstrclear(s.fileName);
  dstrcat(s.fileName, path);
  ++inputNames;
  long n = os_read(fd, s.blocks[0], SCAN_BLOCKSIZE);
  if (n < 0) error_report(ERR_FATAL | ERR_FILE, "System reported an error while reading input file.\n");
  s.count = n;
  return 0;
}

// Ends the current included file and resumes the input it interrupted.
void popinclude() {
  input = std::move(includeStack.back());
  includeStack.pop_back();
  ++inputNames;
}

// Makes a byte available at the read position, refilling and leaving
// included files as they end; false at the end of all input. Without
// leaveIncludes, the end of an included file is the end.
bool fill(bool leaveIncludes) {
  for (;;) {
    InputState& s = state();
    if (s.readPosition < s.count) return true;
    if (!s.atEnd && s.fd >= 0) {
      int other = 1 - s.currentBlock;
      long n = os_read(s.fd, s.blocks[other], SCAN_BLOCKSIZE);
      if (n < 0) error_report(ERR_FATAL | ERR_FILE, "System reported an error while reading input file.\n");
      if (n > 0) {
        s.currentBlock = other;
        s.previousCount = s.count;
        s.count = n;
        s.readPosition = 0;
        return true;
      }
    }
    s.atEnd = true;
    if (includeStack.empty() || !leaveIncludes) return false;
    popinclude();
  }
}

int hexvalue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when the input is exhausted, so that a look-ahead of 0 is the end
// and not a NUL byte of the text.
bool atinputend() {
  InputState& s = state();
  return s.atEnd && s.readPosition >= s.count;
}

void recordposition() {
  const char* name;
  getposition(&name, &tokenLine, &tokenColumn);
  if (tokenFileName != inputNames) tokenFile.assign(name);
  tokenFileName = inputNames;
}

void settext(int length) {
  tokenlength = length;
  tokentext[length] = '\0';
}

// Stores one byte of the token text; one byte more than a token holds is the
// error named by tooLong.
void storebyte(int byte, const char* tooLong) {
  if (tokenlength >= MAX_TOKEN) {
    settext(tokenlength);
    planerror(tooLong);
  }
  tokentext[tokenlength++] = static_cast<char>(byte);
}

// Takes the look-ahead character into the token text and reads the next one.
void take(const char* tooLong) {
  storebyte(lookahead, tooLong);
  lookahead = readch();
}

void scanname() {
  while (ascii_isnamechar(lookahead)) take("Token too long");
  tokenclass = TOK_NAME;
}

void scannumber() {
  const char* tooLong = "Number too long";
  std::uint32_t value = 0;
  bool decimal = true;
  if (lookahead == '0') {
    take(tooLong);
    decimal = ascii_isdigit(lookahead) || lookahead == '.' || lookahead == 'e' || lookahead == 'E';
    if (!decimal && lookahead == 'x') {
      take(tooLong);
      while (hexvalue(lookahead) >= 0) {
        value = value * 16 + static_cast<std::uint32_t>(hexvalue(lookahead));
        take(tooLong);
      }
    }
  }
  tokenclass = TOK_INT;
  // A whole decimal number of up to 15 digits is exact as a double.
  std::uint64_t whole = 0;
  if (decimal) {
    while (ascii_isdigit(lookahead)) {
      value = value * 10 + static_cast<std::uint32_t>(lookahead - '0');
      whole = whole * 10 + static_cast<std::uint64_t>(lookahead - '0');
      take(tooLong);
    }
    if (lookahead == '.' || lookahead == 'e' || lookahead == 'E') {
      if (lookahead == '.') {
        take(tooLong);
        while (ascii_isdigit(lookahead)) take(tooLong);
      }
      if (lookahead == 'e' || lookahead == 'E') {
        take(tooLong);
        if (lookahead != '+' && lookahead != '-' && !ascii_isdigit(lookahead)) {
          settext(tokenlength);
          planerror("Only '+', '-', or a digit can follow an exponent");
        }
        take(tooLong);
        while (ascii_isdigit(lookahead)) take(tooLong);
      }
      tokenclass = TOK_FLOAT;
    }
  }
  tokenint = static_cast<std::int32_t>(value);
  // Every number also has its value as a double, read from its text and not
  // from the wrapped int, so that a float reader takes 3000000000 as it
  // stands. Too large a number gives an infinity, which the readers refuse.
  settext(tokenlength);
  if (decimal && tokenclass == TOK_INT && tokenlength <= 15) tokenfloat = static_cast<double>(whole);
  else if (numread_float(tokentext, &tokenfloat) != NUMREAD_OK) tokenfloat = HUGE_VAL;
}

// The byte that a backslash escape stands for; the backslash is consumed.
int scanescape() {
  int c = lookahead;
  switch (c) {
    case '"': case '\'': case '?': case '\\':
      lookahead = readch();
      return c;
    case 'a': lookahead = readch(); return 7;
    case 'b': lookahead = readch(); return 8;
    case 'f': lookahead = readch(); return 12;
    case 'n': lookahead = readch(); return 10;
    case 'r': lookahead = readch(); return 13;
    case 't': lookahead = readch(); return 9;
    case 'v': lookahead = readch(); return 11;
    case 'x': {
      unsigned value = 0;
      lookahead = readch();
      while (hexvalue(lookahead) >= 0) {
        value = (value * 16 + static_cast<unsigned>(hexvalue(lookahead))) & 0xff;
        lookahead = readch();
      }
      return static_cast<int>(value);
    }
    default:
      break;
  }
  if (c >= '0' && c <= '7') {
    unsigned value = 0;
    for (int digits = 0; digits < 3 && lookahead >= '0' && lookahead <= '7'; digits++) {
      value = value * 8 + static_cast<unsigned>(lookahead - '0');
      lookahead = readch();
    }
    return static_cast<int>(value & 0xff);
  }
  // Anything else, the end of the input and a line end included.
  planerror("Unrecognized escape sequence in the string");
}

void scanstring() {
  const char* tooLong = "String too long";
  lookahead = readch();  // the opening quote
  for (;;) {
    if (lookahead == 0 && atinputend()) {
      settext(tokenlength);
      planerror(tooLong);
    }
    if (lookahead == '"') break;
    if (lookahead == '\\') {
      lookahead = readch();
      storebyte(scanescape(), tooLong);
    } else {
      take(tooLong);
    }
  }
  lookahead = readch();  // the closing quote
  tokenclass = TOK_STRING;
}

// The code of a two-character operator made of first and second, or 0.
int pairedoperator(int first, int second) {
  switch (first) {
    case '<': return second == '<' ? TOK_SHL : second == '=' ? TOK_LE : 0;
    case '>': return second == '>' ? TOK_SHR : second == '=' ? TOK_GE : 0;
    case '=': return second == '=' ? TOK_EQ : 0;
    case '!': return second == '=' ? TOK_NE : 0;
    case '&': return second == '&' ? TOK_AND : 0;
    case '|': return second == '|' ? TOK_OR : 0;
    default: return 0;
  }
}

int singleoperator(int c) {
  switch (c) {
    case '(': return TOK_LPAREN;
    case ')': return TOK_RPAREN;
    case '=': return TOK_ASSIGN;
    case ';': return TOK_SEMICOLON;
    case ',': return TOK_COMMA;
    case '{': return TOK_LBRACE;
    case '}': return TOK_RBRACE;
    case '!': return TOK_NOT;
    case '*': return TOK_MUL;
    case '/': return TOK_DIV;
    case '%': return TOK_MOD;
    case '+': return TOK_PLUS;
    case '-': return TOK_MINUS;
    case '<': return TOK_LT;
    case '>': return TOK_GT;
    case '&': return TOK_BITAND;
    case '^': return TOK_BITXOR;
    case '|': return TOK_BITOR;
    default: return 0;
  }
}

void scanoperator() {
  int code = pairedoperator(lookahead, peekch());
  if (code != 0) {
    take("Token too long");
    take("Token too long");
  } else {
    code = singleoperator(lookahead);
    take("Token too long");
  }
  tokenclass = code != 0 ? code : TOK_CHAR;
  tokenint = code != 0 ? code : 1;
}

}  // namespace

// Input layer.

int inputopen(const char* path) {
  closeall();
  return openfile(path);
}

int inputstring(const char* text) {
  closeall();
  InputState& s = state();
  s.text = text;
  s.count = static_cast<long>(std::strlen(text));
  s.previousCount = 0;
  resetcounters(s);
  dstrclear(s.fileName);
  dstrcat(s.fileName, STRING_NAME);
  ++inputNames;
  return 0;
}

int readch() {
  InputState* current = input.get();
  if (!current || current->readPosition >= current->count) {
    if (!fill(true)) {
      state().canUnread = false;
      return 0;
    }
    current = input.get();
  }
  InputState& s = *current;
  int c = static_cast<signed char>(s.block()[s.readPosition++]);
  s.canUnread = true;
  if (s.atLineStart) {
    s.endColumn = s.column;
    s.line++;
    s.column = 0;
    s.atLineStart = false;
  }
  if (c == '\n') s.atLineStart = true;
  s.column++;
  if (c == '\r' && refuseCarriageReturn) carriagereturn();
  return c;
}

int peekch() {
  if (!fill(true)) return 0;
  InputState& s = state();
  return static_cast<signed char>(s.block()[s.readPosition]);
}

int pushfile(const char* path) {
  state();
  includeStack.push_back(std::move(input));
  if (openfile(path) < 0) {
    input = std::move(includeStack.back());
    includeStack.pop_back();
    ++inputNames;
    return -1;
  }
  return 0;
}

void getposition(const char** name, int* line, int* column) {
  InputState& s = state();
  *name = dstrtext(s.fileName);
  *line = s.line;
  *column = s.column;
}

void getlinetext(char* buffer, int size) {
  if (size <= 0) return;
  size = std::min(size, SCAN_BLOCKSIZE);
  InputState& s = state();
  if (s.column > size) {
    error_report(ERR_WARNING | ERR_GENERAL,
                 "An input line is longer than %d characters.\nThe line has been truncated for printing.\n", size);
  }
  int stored = 0;
  auto store = [&](char c) {
    if (c == '\n' || c == '\r' || stored >= size - 1) return;
    buffer[stored++] = c == '\t' ? ' ' : c;
  };
  // The line's characters read so far: the part in the previous block, when
  // the line began there, then the part in the current block.
  long back = s.column;
  long inCurrent = std::min(back, s.readPosition);
  long inPrevious = std::min(back - inCurrent, s.previousCount);
  const char* previous = s.previousBlock();
  for (long i = s.previousCount - inPrevious; i < s.previousCount; i++) store(previous[i]);
  const char* current = s.block();
  for (long i = s.readPosition - inCurrent; i < s.readPosition; i++) store(current[i]);
  // The rest of the line, when the last character read did not end it; the
  // end of an included file ends the line here.
  bool lineEnded = s.atLineStart || s.column == 0;
  while (!lineEnded && fill(false)) {
    char c = state().block()[state().readPosition++];
    if (c == '\n') break;
    store(c);
  }
  buffer[stored] = '\0';
}

// Tokenizer.

int planopenfile(const char* path) {
  if (inputopen(path) < 0) return -1;
  lookahead = readch();
  return 0;
}

int planopenstring(const char* text) {
  if (inputstring(text) < 0) return -1;
  lookahead = readch();
  return 0;
}

void plancloseinput() { closeall(); }

void skipspaces() {
  while (ascii_iswhite(lookahead)) lookahead = readch();
}

int skipcomment() {
  if (lookahead != '#') return 0;
  skiprestofline();
  return 1;
}

void skiprestofline() {
  while (lookahead != '\n' && !(lookahead == 0 && atinputend())) lookahead = readch();
  if (lookahead == '\n') lookahead = readch();
}

int gettoken() {
  do {
    skipspaces();
  } while (skipcomment());
  recordposition();
  tokenlength = 0;
  tokenint = 0;
  if (lookahead == 0) {
    tokenclass = TOK_END;
  } else if (ascii_isletter(lookahead) || lookahead == '_') {
    scanname();
  } else if (ascii_isdigit(lookahead)) {
    scannumber();
  } else if (lookahead == '"') {
    scanstring();
  } else {
    scanoperator();
  }
  settext(tokenlength);
  return tokenclass;
}

int getrestofline() {
  // At the end the token text and values stay as they were; the class says
  // the end was reached.
  if (lookahead == 0) {
    tokenclass = TOK_END;
    return tokenclass;
  }
  tokenlength = 0;
  while (lookahead != '\n' && lookahead != 0) take("Script line too long");
  if (lookahead == '\n') lookahead = readch();
  settext(tokenlength);
  tokenclass = TOK_STRING;
  return tokenclass;
}

int getscriptline() {
  int first = gettoken();
  const char* tooLong = "Script line too long";
  while (lookahead != '\n' && lookahead != 0) {
    // A backslash before a line end joins the next line; before anything
    // else both characters stay.
    if (lookahead == '\\' && peekch() == '\n') {
      lookahead = readch();
      lookahead = readch();
      continue;
    }
    bool pair = lookahead == '\\';
    take(tooLong);
    if (pair && lookahead != 0) take(tooLong);
  }
  settext(tokenlength);
  tokenclass = first;
  return first;
}

int planinclude(const char* path) {
  if (pushfile(path) < 0) return -1;
  struct stat opened;
  bool reopened = false;
  if (fstat(state().fd, &opened) == 0) {
    for (const auto& entry : includeStack) {
      struct stat open;
      if (entry->fd >= 0 && fstat(entry->fd, &open) == 0 && open.st_dev == opened.st_dev &&
          open.st_ino == opened.st_ino) {
        reopened = true;
      }
    }
  }
  if (reopened) {
    popinclude();
    planerror("Include file is already being read");
  }
  if (includeStack.size() > MAX_INCLUDE_DEPTH) {
    popinclude();
    planerror("Include files nested too deeply");
  }
  // The including input resumes with the character that followed the file
  // name: hand it back so that it is read again after the included file.
  InputState& saved = *includeStack.back();
  if (saved.canUnread) {
    saved.readPosition--;
    // A character read at the start of its line stands in column 1.
    if (saved.column == 1) {
      saved.line--;
      saved.column = saved.endColumn;
      saved.atLineStart = true;
    } else {
      saved.column--;
      saved.atLineStart = false;
    }
    saved.canUnread = false;
  }
  lookahead = readch();
  return 0;
}

void planerror(const char* message) {
  int column = std::min(tokenColumn, ERROR_LINE_SIZE);
  char caret[ERROR_LINE_SIZE];
  int blanks = column > 1 ? column - 1 : 0;
  std::memset(caret, ' ', static_cast<std::size_t>(blanks));
  caret[blanks] = '\0';
  char line[ERROR_LINE_SIZE];
  getlinetext(line, ERROR_LINE_SIZE);
  error_report(ERR_NOTICE | ERR_PARSE, "Invalid plan construct in %s, line %d, character %d:\n%s\n%s^--- %s\n",
               tokenFile.c_str(), tokenLine, tokenColumn, line, caret, message);
  planjump();
}

double tokenfloatvalue() {
  if ((tokenclass != TOK_FLOAT && tokenclass != TOK_INT) || !std::isfinite(tokenfloat))
    planerror("Value not a float. Float must start with '+', '-' or a number");
  return tokenfloat;
}

void refusecarriagereturns(bool refuse) { refuseCarriageReturn = refuse; }

namespace {

// The syntax error of a carriage return just read, reported where it stands.
void carriagereturn() {
  recordposition();
  planerror("The line holds a carriage return (CR LF line ends?)");
}

}  // namespace

void planjump() {
  // Without a recovery point there is no parse to abandon: the process ends.
  if (recoveryDepth == 0) error_exit();
  throw SyntaxError{};
}

bool planrecover(const std::function<void()>& body) {
  struct Depth {
    Depth() { recoveryDepth++; }
    ~Depth() { recoveryDepth--; }
  } depth;
  try {
    body();
  } catch (const SyntaxError&) {
    closeall();
    return false;
  }
  return true;
}
