// The plan statements: parameters, value statements, tables, tasks, set,
// include and configuration, with the typed value readers they use.
#pragma once

#include "common/list.h"
#include "plan/model.h"

// The parse driver with the plan statements.
int parsefile(const char* path, Plan* plan);
int parsestring(const char* text, Plan* plan);
void planstatement(void* plan);

void parameter(List* parameters);
void valstatement(List* parameters);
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

// Domain parts by type, entered with the token after the type keyword.
void parint(List* parameters, Parameter* parameter);
void parfloat(List* parameters, Parameter* parameter);
void parlogical(List* parameters, Parameter* parameter);
void partext(List* parameters, Parameter* parameter);
void valint(Parameter* parameter);
void valfloat(Parameter* parameter);
void vallogical(Parameter* parameter);
void valtext(Parameter* parameter);

// Typed value readers, entered with the value's first token current.
int getint();
double getfloat();
int getlogical();
char* getstring();

bool isintstart(int tokenClass);
bool isfloatstart(int tokenClass);
bool islogical(int tokenClass, const char* text);
bool istext(int tokenClass);
