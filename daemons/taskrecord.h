// Building the task and pair records that the task and job files fill, and
// the fatal report of this code.
#pragma once

#include <string_view>

#include "common/error.h"
#include "common/mem.h"
#include "plan/model.h"

// A fatal report through error_relay with the code ERR_FATAL | category.
// The relay ends the process; should it return, the process ends here all
// the same.
[[noreturn]] void taskfatal(int category, const char* format, ...) TESSARY_PRINTF(2, 3);

// A heap copy of text, terminated, allocated under the caller's tag.
inline char* heapcopy(MemTag tag, std::string_view text) { return mem_copytext(tag, text); }
// A new task with a copy of name and an empty line list.
Task* newtask(std::string_view name);
// Appends a copy of line to the task's lines.
void appendline(Task* task, std::string_view line);
