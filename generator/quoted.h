// Texts that the Generator writes between double quotes into run and plan
// files: plan-language strings, quoted as the plan printer quotes them.
#pragma once

#include <cstdio>

// Writes text to the stream as a quoted plan-language string.
void WriteQuoted(FILE* stream, const char* text);
