// The scanner of plan and run text: input from files, strings and included
// files, tokens, raw lines, and the syntax-error report. One scanner per
// process; one parse runs at a time.
#pragma once

#include <cstdint>
#include <functional>

// Token classes.
constexpr int TOK_END = 0;
constexpr int TOK_CHAR = 1;
constexpr int TOK_INT = 2;
constexpr int TOK_FLOAT = 3;
constexpr int TOK_NAME = 4;
constexpr int TOK_STRING = 5;
// Punctuation.
constexpr int TOK_LPAREN = 257;
constexpr int TOK_RPAREN = 258;
constexpr int TOK_ASSIGN = 259;
constexpr int TOK_SEMICOLON = 260;
constexpr int TOK_COMMA = 261;
constexpr int TOK_LBRACE = 262;
constexpr int TOK_RBRACE = 263;
// Operators: every code of the 512 group but TOK_NOT is a binary operator.
constexpr int TOK_NOT = 513;
constexpr int TOK_MUL = 514;
constexpr int TOK_DIV = 515;
constexpr int TOK_MOD = 516;
constexpr int TOK_PLUS = 517;
constexpr int TOK_MINUS = 518;
constexpr int TOK_SHL = 519;
constexpr int TOK_SHR = 520;
constexpr int TOK_LT = 521;
constexpr int TOK_GT = 522;
constexpr int TOK_LE = 523;
constexpr int TOK_GE = 524;
constexpr int TOK_EQ = 525;
constexpr int TOK_NE = 526;
constexpr int TOK_BITAND = 527;
constexpr int TOK_BITXOR = 528;
constexpr int TOK_BITOR = 529;
constexpr int TOK_AND = 530;
constexpr int TOK_OR = 531;

constexpr int SCAN_BLOCKSIZE = 10240;  // input block and token text size

// Scanner state.
extern int lookahead;
extern int tokenclass;
extern char tokentext[SCAN_BLOCKSIZE];
extern int tokenlength;
extern std::int32_t tokenint;
// The value of any number token (integer or float) as a double, read from
// its text; it is an infinity when the number is too large for a double.
extern double tokenfloat;

// Input layer.
int inputopen(const char* path);
int inputstring(const char* text);
int readch();
int peekch();
int pushfile(const char* path);
void getposition(const char** name, int* line, int* column);
void getlinetext(char* buffer, int size);

// Tokenizer.
int planopenfile(const char* path);
int planopenstring(const char* text);
void plancloseinput();
int gettoken();
int getrestofline();
int getscriptline();
void skiprestofline();
void skipspaces();
int skipcomment();
int planinclude(const char* path);
// The current number token (integer or float) as a double, read from its
// text; any other token, or a number too large for a double, is the syntax
// error of a float value.
double tokenfloatvalue();
// Reports a syntax error at the current token and returns to the recovery
// point of the running parse.
[[noreturn]] void planerror(const char* message);
[[noreturn]] void planjump();
// Whether a carriage return read from the input is the syntax error "The
// line holds a carriage return (CR LF line ends?)", at the carriage return:
// on, as every plan wants it (its lines end in LF alone), unless a reader of
// another text turns it off for its parse.
void refusecarriagereturns(bool refuse);

// The recovery point of a parse: runs body; when a syntax error abandons it,
// closes the input and every included file still open and returns false.
bool planrecover(const std::function<void()>& body);
