// The token readers that the statement routines share: keywords, the end
// of a statement, and the typed values.

#include "plan/parsehelp.h"

#include <cstring>
#include <memory>

#include "common/mem.h"
#include "plan/model.h"
#include "plan/scanner.h"

bool iskeyword(const char* word) { return tokenclass == TOK_NAME && std::strcmp(tokentext, word) == 0; }

void endstatement() {
  if (tokenclass != TOK_SEMICOLON) planerror("Semicolon expected");
  gettoken();
}

namespace {

// Reads an optional sign: -1 after "-", 1 after "+" or without a sign.
int readsign() {
  if (tokenclass == TOK_MINUS) {
    gettoken();
    return -1;
  }
  if (tokenclass == TOK_PLUS) gettoken();
  return 1;
}

}  // namespace

int getint() {
  int sign = readsign();
  if (tokenclass != TOK_INT) planerror("Value not an integer. Integer must start with '+', '-' or a number");
  // Negation wraps like the rest of the 32-bit integer arithmetic.
  auto value = static_cast<unsigned>(tokenint);
  if (sign < 0) value = 0u - value;
  gettoken();
  return static_cast<int>(value);
}

double getfloat() {
  int sign = readsign();
  double value = tokenfloatvalue();
  gettoken();
  return sign < 0 ? -value : value;
}

int getlogical() {
  int value;
  if (iskeyword("true")) {
    value = 1;
  } else if (iskeyword("false")) {
    value = 0;
  } else {
    planerror("Value not a logical. Logical must be \"true\" or \"false\"");
  }
  gettoken();
  return value;
}

char* getstring() {
  if (tokenclass != TOK_STRING) planerror("Value not a text. Text must be enclosed in '\"'");
  // The copy is released if reading the next token fails.
  struct Release {
    void operator()(char* text) const { mem_free(MEM_TAG, text); }
  };
  std::unique_ptr<char, Release> text(copytext(tokentext));
  gettoken();
  return text.release();
}

bool isintstart(int tokenClass) { return tokenClass == TOK_INT || tokenClass == TOK_PLUS || tokenClass == TOK_MINUS; }

bool isfloatstart(int tokenClass) { return tokenClass == TOK_FLOAT || isintstart(tokenClass); }

bool islogical(int tokenClass, const char* text) {
  return tokenClass == TOK_NAME && (std::strcmp(text, "true") == 0 || std::strcmp(text, "false") == 0);
}

bool istext(int tokenClass) { return tokenClass == TOK_STRING; }
