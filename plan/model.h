// The plan model: the Parameter constructor, destructor and attribute
// access, the plan record's life, and the list callbacks with which every
// list of the model is made.
#pragma once

#include <cstdio>
#include <string_view>

#include "common/list.h"
#include "common/mem.h"
#include "plan/records.h"

Parameter* paralloc();
void parfree(Parameter* parameter);
// Releases the generated valueArray of every type (for text also its
// valueCount texts) and sets them to none.
void parfreearrays(Parameter* parameter);
// 0 when done, 1 when the attribute is not available for the parameter's
// type and domain; set 0 reads into *value, any other set writes from it.
int parattr(Parameter* parameter, int set, int attribute, void* value);
int parattrint(Parameter* parameter, int set, int attribute, void* value);
int parattrfloat(Parameter* parameter, int set, int attribute, void* value);
int parattrlogical(Parameter* parameter, int set, int attribute, void* value);
int parattrtext(Parameter* parameter, int set, int attribute, void* value);
// A heap copy of text, for the texts the records own, allocated under the
// calling function's tag (mem_copytext with the caller's MEM_TAG).
#define copytext(text) mem_copytext(MEM_TAG, (text))

// A new task with a copy of name and an empty line list (free it with
// taskfree), and the appending of a copy of one line to its lines.
Task* newtask(std::string_view name);
void appendline(Task* task, std::string_view line);

// A new empty plan with its three lists and an empty nodeFileName, and its
// release with everything it owns.
Plan* planalloc();
void planfree(Plan* plan);

// List callbacks, handed to list_init in the order destroy, compare, match,
// print.
void parlistfree(void* parameter);
void parlistprint(FILE* stream, const void* parameter);
void tablefree(void* table);
void assocfree(void* entry);
void taskfree(void* task);
void taskprint(FILE* stream, const void* task);
void jobfree(void* job);
void jobprint(FILE* stream, const void* job);
void nodefree(void* node);
void nodeprint(FILE* stream, const void* node);
void pairfree(void* pair);
void pairprint(FILE* stream, const void* pair);
void valuefree(void* cell);
void intprint(FILE* stream, const void* cell);
void logicalprint(FILE* stream, const void* cell);
void floatprint(FILE* stream, const void* cell);
void textprint(FILE* stream, const void* text);

int nameequal(const void* a, const void* b);
int namematch(const void* element, const void* key);
int namecompare(const void* a, const void* b);
int intequal(const void* a, const void* b);
int intmatch(const void* cell, const void* key);
int floatequal(const void* a, const void* b);
int floatmatch(const void* cell, const void* key);
int textequal(const void* a, const void* b);
int textmatch(const void* text, const void* key);

// The list of each kind, made with its callbacks.
List* parlistnew();
List* tablelistnew();
List* assoclistnew();
List* tasklistnew();
List* joblistnew();
List* nodelistnew();
List* pairlistnew();
List* intlistnew();
List* logicallistnew();
List* floatlistnew();
List* textlistnew();
// The value list of a parameter type (PAR_*).
List* valuelistnew(int type);
