// The two plain text files that carry a job to its job manager. The task
// file is a sequence of blocks: "task NAME", the task's lines unchanged, and
// the line "endtask". The job file holds a name line and a value line for
// every variable. The Dispatcher writes both for its job managers; the job
// manager and the job server write them again for each other. Neither format
// has an escape, so what cannot be read back the same is refused, never
// written.
#pragma once

#include <cstdio>
#include <string_view>

#include "plan/records.h"

// The line that ends a task block, exactly as written.
inline constexpr char TASKBLOCK_END[] = "endtask";

// Whether the text can stand as one line of either file: it holds no line
// end and no carriage return.
bool fitsline(const char* text);
// Whether a line read from either file (without its line end) is one that
// the writers can have written: it holds no NUL and no carriage return.
bool fitsreadline(std::string_view line);

// Whether a task name can stand in a block header: one word, not empty.
bool fitstaskname(const char* name);

// Whether a task reads back the same from its block: its name fits and none
// of its lines holds a line end or is the block end itself. When not, and
// badline is given, *badline is the offending line (nullptr for the name).
bool fitstaskblock(Task* task, const char** badline);

// Writes one task block; 0, or -1 when writing failed. The caller checks
// fitstaskblock first. A task without a name or lines writes them empty.
int puttaskblock(FILE* stream, const Task* task);

// Writes one variable: its name line and its value line; 0, or -1 when
// writing failed. The caller checks both texts with fitsline first.
int putjobpair(FILE* stream, const char* name, const char* value);
