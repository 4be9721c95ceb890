// The plan printer: parameter statements into a DynString; tables and tasks
// through their list print callbacks (plan/model.h).
#pragma once

#include "plan/dstring.h"
#include "plan/model.h"
#include "plan/textform.h"  // printquoted, the quoting of texts

void parprint(const Parameter* parameter, DynString* string);
