// The plan text and the plan model: the text printed from a model, the model
// parsed from a text or a file into a scratch plan that replaces the model
// only when the whole parse succeeded, and the emptying of a model.
#pragma once

#include <memory>
#include <string>

#include "plan/dstring.h"
#include "plan/model.h"

// A plan owned by its holder and freed with everything in it.
struct PlanRelease {
  void operator()(Plan* plan) const { planfree(plan); }
};
using PlanPtr = std::unique_ptr<Plan, PlanRelease>;

// Appends the plan text of the model: every parameter statement in list
// order, every task block that has lines, then the statements the model holds
// besides (tables, the kept-files settings, the configuration name), so that
// the text reads back to the same model.
void PrintPlan(Plan* plan, DynString* text);
// One parameter statement per parameter, in list order.
void PrintParameters(List* parameters, DynString* text);
// One block per task with at least one line: "task NAME", each line led by a
// TAB unless it starts with one, "endtask".
void PrintTasks(List* tasks, DynString* text);
// The block of one task; nothing for a task without lines.
void PrintTask(const Task* task, DynString* text);
// The tables, the settings that differ from the default, and the
// configuration statement.
void PrintSettings(Plan* plan, DynString* text);
// PrintPlan as a string.
std::string PlanText(Plan* plan);
// The text of a DynString, which is freed.
std::string TakeText(DynString* text);

// Empties a model: parameters, tasks and tables removed (each freed by its
// list), both kept-files settings 0, the configuration name emptied.
void ClearPlan(Plan* plan);
void ClearParameters(List* parameters);
void ClearTasks(List* tasks);

// 0 when text is UTF-8 text (no NUL byte, overlong form, surrogate or code
// point beyond U+10FFFF), else the line (from 1) of the first byte that is
// not.
int Utf8BadLine(const std::string& text);

// Parses text into a new plan: the plan, or null after the parser's notice.
PlanPtr ParseScratch(const char* text);

// Parses the printed text of a dialog's change into a new plan: 0 with
// *changed the plan and *text the text, or -1 after the parser's notice and
// the notice refusal, nothing else changed.
int ParseChange(std::string printed, const char* refusal, PlanPtr* changed, std::string* text);

// The outcome of ParseScratchFile.
constexpr int SCRATCH_PARSED = 0;
constexpr int SCRATCH_UNREADABLE = -1;  // the file cannot be opened; nothing reported
constexpr int SCRATCH_SYNTAX = -2;      // a syntax error, after the parser's notice

// Parses the file at path into a new plan (*plan), without ending the
// process on a syntax error: one of the SCRATCH codes.
int ParseScratchFile(const char* path, PlanPtr* plan);
