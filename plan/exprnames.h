// The texts of expression operators and functions, shared by the expression
// parser and printer.
#pragma once

// The function code (FN_*) of a function name, 0 for any other name.
int functioncode(const char* name);
// The text of an operator token code or function code; "" for another code.
const char* operatortext(int code);
