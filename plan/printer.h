// The plan printer: parameter statements into a DynString; tables and tasks
// through their list print callbacks (plan/model.h).
#pragma once

#include "plan/dstring.h"
#include "plan/model.h"

void parprint(const Parameter* parameter, DynString* string);
// Appends text as a plan-language string: in double quotes, with a backslash
// before every double quote and backslash.
void printquoted(DynString* string, const char* text);
