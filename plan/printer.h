// The plan printer: parameter statements into a DynString, and the print
// callbacks of the table lists (plan/model.h makes the lists with them).
#pragma once

#include <cstdio>

#include "plan/dstring.h"
#include "plan/records.h"
#include "plan/textform.h"  // printquoted, the quoting of texts

void parprint(const Parameter* parameter, DynString* string);
void tableprint(FILE* stream, const void* table);
void assocprint(FILE* stream, const void* entry);
