// The list callbacks of the model records and value cells, and the
// constructors of the lists made with them.
#include <cstring>
#include <string>

#include "common/mem.h"
#include "plan/model.h"
#include "plan/printer.h"
#include "plan/taskformat.h"
#include "plan/textform.h"

namespace {

// A missing text is skipped, so the free callbacks can release fields that were never set.
void releasetext(char* text) {
  if (text) mem_free(MEM_TAG, text);
}

// Every record kind keeps its key text (name, id or key) in its first field.
const char* keyof(const void* record) { return *static_cast<char* const*>(record); }

// Whether two texts are the same text, or both missing.
bool equalornull(const char* a, const char* b) {
  // Two missing texts are equal, a missing and a present one are not; strcmp is reached only with
  // both present.
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// printf's "%s" is undefined for a missing text; print such a field empty.
const char* shown(const char* text) { return text ? text : ""; }

// A job's own allocations; a script record does not own its id.
void releasejob(Job* job, bool ownsId) {
  // The identifier's block holds the column values too.
  if (ownsId) releasetext(job->id);
  // The job record itself is freed last, after the fields read from it.
  releasetext(job->jobFileName);
  mem_free(MEM_TAG, job);
}

}  // namespace

void parlistfree(void* parameter) { parfree(static_cast<Parameter*>(parameter)); }

void parlistprint(FILE* stream, const void* parameter) {
  // The parameter's text is built in a DynString and written by its length rather than up to a
  // NUL.
  DynString* string = dstrnew();
  parprint(static_cast<const Parameter*>(parameter), string);
  fwrite(dstrtext(string), 1, dstrlen(string), stream);
  dstrfree(string);
}

void tablefree(void* element) {
  auto* table = static_cast<Table*>(element);
  releasetext(table->name);
  // A table with no entries list has nothing further to destroy.
  if (table->entries) list_destroy(table->entries);
  mem_free(MEM_TAG, table);
}

void assocfree(void* element) {
  auto* entry = static_cast<TableEntry*>(element);
  releasetext(entry->key);
  if (entry->values) list_destroy(entry->values);
  mem_free(MEM_TAG, entry);
}

void taskfree(void* element) {
  auto* task = static_cast<Task*>(element);
  releasetext(task->name);
  if (task->lines) list_destroy(task->lines);
  mem_free(MEM_TAG, task);
}

// The block a plan, a run and a task file all hold.
void taskprint(FILE* stream, const void* task) { puttaskblock(stream, static_cast<const Task*>(task)); }

// Jobs in a job list own their id, unlike the script job of a node.
void jobfree(void* job) { releasejob(static_cast<Job*>(job), true); }

// A job with id "j1" and two columns, the first with value text "a" and the second with none and
// list index 3, prints as: job j1 "a" 3.
void jobprint(FILE* stream, const void* element) {
  const auto* job = static_cast<const Job*>(element);
  fprintf(stream, "job %s", shown(job->id));
  for (int i = 0; i < job->indexCount; ++i) {
    if (const char* value = job->valueTexts(i))
      fprintf(stream, " \"%s\"", value);
    else
      fprintf(stream, " %d", job->listIndex(i));
  }
  fputs("\n", stream);
}

void nodefree(void* element) {
  auto* node = static_cast<Node*>(element);
  releasetext(node->name);
  releasetext(node->host);
  releasetext(node->user);
  releasetext(node->password);
  releasetext(node->managerId);
  // The script's id is the task name, a constant text it does not own.
  if (node->script) releasejob(node->script, false);
  mem_free(MEM_TAG, node);
}

void nodeprint(FILE* stream, const void* element) {
  // Only name, host and user are printed; the password and manager id never are.
  const auto* node = static_cast<const Node*>(element);
  fprintf(stream, "node: %s, host: %s, user: %s\n", shown(node->name), shown(node->host),
          shown(node->user));
}

void pairfree(void* element) {
  auto* pair = static_cast<Pair*>(element);
  releasetext(pair->name);
  releasetext(pair->value);
  mem_free(MEM_TAG, pair);
}

void pairprint(FILE* stream, const void* element) {
  const auto* pair = static_cast<const Pair*>(element);
  // Each pair ends with a blank and no newline, so a pair list prints on one line, e.g. "(x,1)
  // (y,2) ".
  fprintf(stream, "(%s,%s) ", shown(pair->name), shown(pair->value));
}

// Integer, logical, float and text cells are each one block, so one release serves them all.
void valuefree(void* cell) { mem_free(MEM_TAG, cell); }

void intprint(FILE* stream, const void* cell) {
  // Each value cell prints with a leading blank, so a list of 1, 2 and 3 prints as " 1 2 3".
  fprintf(stream, " %d", *static_cast<const int*>(cell));
}

void logicalprint(FILE* stream, const void* cell) {
  fprintf(stream, " %s", logicalname(*static_cast<const int*>(cell)));
}

void floatprint(FILE* stream, const void* cell) {
  fprintf(stream, " %s", formatfloat(*static_cast<const double*>(cell)).c_str());
}

void textprint(FILE* stream, const void* text) {
  fprintf(stream, " %s", quotedtext(static_cast<const char*>(text)).c_str());
}

// The equal and match callbacks return 0 for a match and -1 otherwise, never a sign of order.
int nameequal(const void* a, const void* b) { return equalornull(keyof(a), keyof(b)) ? 0 : -1; }

int namematch(const void* element, const void* key) {
  return equalornull(keyof(element), static_cast<const char*>(key)) ? 0 : -1;
}

int namecompare(const void* a, const void* b) {
  // Unlike nameequal, a missing key counts as the empty text here; the result is zero when the
  // keys are equal, else the sign of comparing b's key against a's.
  return std::strcmp(shown(keyof(b)), shown(keyof(a)));
}

// A cell and a key are both int pointers, so equality and matching are one test.
int intequal(const void* a, const void* b) { return intmatch(a, b); }

int intmatch(const void* cell, const void* key) {
  return *static_cast<const int*>(cell) == *static_cast<const int*>(key) ? 0 : -1;
}

int floatequal(const void* a, const void* b) { return floatmatch(a, b); }

int floatmatch(const void* cell, const void* key) {
  // Exact comparison: a value matches only the same double, and NaN matches nothing.
  return *static_cast<const double*>(cell) == *static_cast<const double*>(key) ? 0 : -1;
}

int textequal(const void* a, const void* b) { return textmatch(a, b); }

int textmatch(const void* text, const void* key) {
  return equalornull(static_cast<const char*>(text), static_cast<const char*>(key)) ? 0 : -1;
}

// list_init takes the free, equal, match and print callbacks in that order.
List* parlistnew() { return list_init(parlistfree, nameequal, namematch, parlistprint); }
List* tablelistnew() { return list_init(tablefree, nameequal, namematch, tableprint); }
// Only the association list compares keys with namecompare instead of nameequal.
List* assoclistnew() { return list_init(assocfree, namecompare, namematch, assocprint); }
List* tasklistnew() { return list_init(taskfree, nameequal, namematch, taskprint); }
List* joblistnew() { return list_init(jobfree, nameequal, namematch, jobprint); }
List* nodelistnew() { return list_init(nodefree, nameequal, namematch, nodeprint); }
List* pairlistnew() { return list_init(pairfree, nameequal, namematch, pairprint); }
List* intlistnew() { return list_init(valuefree, intequal, intmatch, intprint); }
// Logical values are int cells like integers and differ from them only in how they print.
List* logicallistnew() { return list_init(valuefree, intequal, intmatch, logicalprint); }
List* floatlistnew() { return list_init(valuefree, floatequal, floatmatch, floatprint); }
List* textlistnew() { return list_init(valuefree, textequal, textmatch, textprint); }

List* valuelistnew(int type) {
  switch (type) {
    case PAR_INTEGER:
      return intlistnew();
    case PAR_FLOAT:
      return floatlistnew();
    case PAR_LOGICAL:
      return logicallistnew();
    case PAR_TEXT:
      return textlistnew();
  }
  // Any type outside the four parameter types gets no list.
  return nullptr;
}
