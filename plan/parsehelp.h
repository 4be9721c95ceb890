// The token readers that the statement routines of plans and run files
// share: keywords, the end of a statement, and the typed values. Each runs
// under a parse entry; a token that does not fit is a syntax error.
#pragma once

// True when the current token is the name word.
bool iskeyword(const char* word);
// Requires ";" as the current token (else the syntax error "Semicolon
// expected") and reads the token after it.
void endstatement();

// Typed value readers, entered with the value's first token current.
int getint();
double getfloat();
int getlogical();
char* getstring();

bool isintstart(int tokenClass);
bool isfloatstart(int tokenClass);
bool islogical(int tokenClass, const char* text);
bool istext(int tokenClass);
