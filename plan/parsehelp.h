// Small helpers shared by the plan statement routines.
#pragma once

// True when the current token is the name word.
bool iskeyword(const char* word);
// Requires ";" as the current token (else the syntax error "Semicolon
// expected") and reads the token after it.
void endstatement();
