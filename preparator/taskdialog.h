// The Tasks dialog without its window: the standard tasks of a plan read
// back into five one-line fields, and written from them.
//
// Row 0 stands for task rootstart ("execute CMD"), row 1 for the input files
// (nodestart "copy F node:F" for each entry F or T=F, and main
// "node:substitute node:F node:T" for each T=F), row 2 for the main command
// (main "node:execute CMD"), row 3 for the output files (main
// "copy node:R L" for each entry R or L=R, L being R when not given), row 4
// for task rootfinish ("execute CMD").
#pragma once

#include <array>
#include <string>

#include "plan/model.h"
#include "preparator/plantext.h"

constexpr int TASKFIELD_COUNT = 5;
using TaskFields = std::array<std::string, TASKFIELD_COUNT>;

// The labels of the five rows.
extern const char* const TASKFIELD_LABELS[TASKFIELD_COUNT];

// Sets the fields from the plan's tasks. A field for which no line
// qualifies keeps its text.
void ExtractOverlayFromScripts(Plan* plan, TaskFields* fields);

// Appends the lines the fields stand for to the tasks (made by findscript
// as needed); a field of only blanks counts as empty. A list field whose
// entries are not separated by "," gives its notice and keeps the entries
// before the fault.
void ExtractScriptsFromOverlay(List* tasks, const TaskFields& fields);

// The task of that name, or a new empty one appended to the list.
Task* findscript(List* tasks, const char* name);

// Whether the task is one of the four the dialog writes.
bool IsStandardTask(const char* name);

// Apply: the standard tasks are replaced by those the fields stand for, the
// other tasks kept. A standard task that the fields cannot show whole (lines
// they do not stand for, or not in the order they write them) is kept as it
// is, with a notice naming it, and the fields write nothing into it. The
// fields are written whole or not at all: 0 with *changed the new plan and
// *text its text; -1 after the notice of the first field that cannot be
// written (a line end, an unclosed quote, an over-long word or file name, a
// file name with a ":", a "," or "=" where a file name is due, an entry
// without its file name, entries not separated by ","), the model
// untouched.
int ApplyTasks(Plan* model, const TaskFields& fields, PlanPtr* changed, std::string* text);
