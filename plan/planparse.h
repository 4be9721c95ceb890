// The plan statements: parameters, value statements, tables, tasks, set,
// include and configuration.
#pragma once

#include "common/list.h"
#include "plan/model.h"

// The parse driver with the plan statements.
int parsefile(const char* path, Plan* plan);
int parsestring(const char* text, Plan* plan);
void planstatement(void* plan);

void parameter(List* parameters);
void table(List* tables);
void task(List* tasks);
void setstatement(Plan* plan);
// The set statement's body, entered with the word after "set": sets
// *keepRootFiles or *keepNodeFiles to 0 (delete) or 1 (keep).
void setoption(int* keepRootFiles, int* keepNodeFiles);
void includestatement();
void configstatement(Plan* plan);
// True when the first word of a task body line is "endtask".
bool isendtask(const char* line);
