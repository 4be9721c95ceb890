// The plan statements: the statement routine with parameters, tables, tasks,
// set, include and configuration statements, and the parse entries bound to
// a Plan.

#include "plan/planparse.h"

#include <cstring>

#include "common/ascii.h"
#include "common/mem.h"
#include "plan/domains.h"
#include "plan/parse.h"
#include "plan/parsehelp.h"
#include "plan/scanner.h"

namespace {

// The name a parameter, table or task statement starts with: one that no
// record of records has yet, else the error duplicate.
void expectnewname(List* records, const char* duplicate) {
  // On return the name is still the current token; each caller copies tokentext and then reads on
  // itself.
  if (tokenclass != TOK_NAME) planerror("Name expected");
  if (list_find(records, tokentext)) planerror(duplicate);
}

// One table entry: the key string and the strings that follow it.
void parassoc(List* entries) {
  if (tokenclass != TOK_STRING) planerror("String expected");
  auto* entry = static_cast<TableEntry*>(mem_alloc(MEM_TAG, sizeof(TableEntry)));
  entry->key = copytext(tokentext);
  entry->values = textlistnew();
  list_insertlast(entries, entry);
  // Every string token after the key is a value; the first token that is not a string stays
  // current for table() to check.
  gettoken();
  while (istext(tokenclass)) list_insertlast(entry->values, getstring());
}

}  // namespace

bool isendtask(const char* line) {
  while (ascii_iswhite(*line)) line++;
  static const char word[] = "endtask";
  // sizeof word - 1 is the length of the word without its terminating NUL.
  if (std::strncmp(line, word, sizeof word - 1) != 0) return false;
  // The word must end the line or be followed by white space: "endtask   trailing" ends a task,
  // "endtaskish" does not.
  char after = line[sizeof word - 1];
  return after == '\0' || ascii_iswhite(after);
}

int parsefile(const char* path, Plan* plan) { return parsefile(path, plan, planstatement); }

int parsestring(const char* text, Plan* plan) { return parsestring(text, plan, planstatement); }

void planstatement(void* record) {
  auto* plan = static_cast<Plan*>(record);
  // Keywords are compared exactly, so "Parameter" fails as an unknown statement.
  if (tokenclass != TOK_NAME) planerror("Invalid statement keyword");
  // Each branch reads the keyword away first, so each statement routine starts at the token after
  // it.
  if (iskeyword("parameter")) {
    gettoken();
    parameter(plan->parameters);
  } else if (iskeyword("value")) {
    gettoken();
    valstatement(plan->parameters);
  } else if (iskeyword("table")) {
    gettoken();
    table(plan->tables);
  } else if (iskeyword("task")) {
    gettoken();
    task(plan->tasks);
  } else if (iskeyword("set")) {
    gettoken();
    setstatement(plan);
  } else if (iskeyword("include")) {
    gettoken();
    // Include, configuration and task statements end without a semicolon: the token after them
    // starts the next statement.
    includestatement();
  } else if (iskeyword("configuration")) {
    gettoken();
    configstatement(plan);
  } else {
    planerror("Unknown statement");
  }
}

void parameter(List* parameters) {
  expectnewname(parameters, "Parameter name already defined");
  // The parameter joins the list before its domain is read, so that its own
  // compute expression can name it.
  Parameter* parameter = paralloc();
  parameter->name = copytext(tokentext);
  list_insertlast(parameters, parameter);
  gettoken();

  // The optional parts come in a fixed order: label, then displayon or displayoff, then the type;
  // a label after displayoff is taken as the type and fails.
  if (iskeyword("label")) {
    gettoken();
    if (tokenclass != TOK_STRING) planerror("String expected");
    // A label of only blanks is no label: the parameter shows its name.
    if (!ascii_isblanktext(tokentext)) parameter->label = copytext(tokentext);
    gettoken();
  }
  if (iskeyword("displayon")) {
    parameter->display = 1;
    gettoken();
  } else if (iskeyword("displayoff")) {
    parameter->display = 0;
    gettoken();
  }

  // The type word chooses both the ParType and the domain reader. The reader starts at the token
  // after the type word and gets the whole parameter list, so a compute expression can look up
  // names.
  static const struct {
    const char* keyword;
    ParType type;
    void (*domain)(List*, Parameter*);
  } types[] = {
      {"integer", PAR_INTEGER, parint},
      {"float", PAR_FLOAT, parfloat},
      {"logical", PAR_LOGICAL, parlogical},
      {"text", PAR_TEXT, partext},
  };
  bool typed = false;
  for (const auto& type : types) {
    if (iskeyword(type.keyword)) {
      parameter->type = type.type;
      gettoken();
      type.domain(parameters, parameter);
      typed = true;
      break;
    }
  }
  if (!typed) planerror("Unknown parameter type");
  // The domain reader must leave the ";" current.
  endstatement();
}

void table(List* tables) {
  expectnewname(tables, "Table name already defined");
  auto* table = static_cast<Table*>(mem_alloc(MEM_TAG, sizeof(Table)));
  table->name = copytext(tokentext);
  table->entries = assoclistnew();
  list_insertlast(tables, table);

  gettoken();
  // "table T;" gives an empty table. After a comma, a ";" ends the loop and is accepted below, so
  // a trailing comma is allowed; a comma with no entry before it fails below.
  while (tokenclass == TOK_STRING) {
    parassoc(table->entries);
    if (tokenclass != TOK_COMMA && tokenclass != TOK_SEMICOLON) planerror("Comma ',' or semicolon ';' expected");
    if (tokenclass == TOK_SEMICOLON) break;
    gettoken();
  }
  if (tokenclass != TOK_SEMICOLON) planerror("Semicolon ';' expected");
  gettoken();
}

void task(List* tasks) {
  expectnewname(tasks, "Task name already defined");
  Task* task = newtask(tokentext);
  list_insertlast(tasks, task);

  // Whatever follows the name on its line is ignored.
  skiprestofline();
  // Body lines are read raw, one per call, until a line whose first word is endtask, or until
  // there is no line left. Empty lines (length 0) are dropped, but lines of blanks are kept.
  while (getrestofline() == TOK_STRING && !isendtask(tokentext)) {
    if (tokenlength > 0) appendline(task, tokentext);
  }
  // The endtask line was read whole by getrestofline, so words after endtask are never parsed as
  // statements.
  gettoken();
}

void setstatement(Plan* plan) { setoption(&plan->keepRootFiles, &plan->keepNodeFiles); }

void setoption(int* keepRootFiles, int* keepNodeFiles) {
  int* setting = nullptr;
  const char* unknown = nullptr;
  // The first word picks both the setting and the message used when the second word is neither
  // delete nor keep.
  if (iskeyword("rootfiles")) {
    setting = keepRootFiles;
    unknown = "Unknown option to the 'set rootfiles' statement";
  } else if (iskeyword("nodefiles")) {
    setting = keepNodeFiles;
    unknown = "Unknown option to the 'set nodefiles' statement";
  } else {
    planerror("Unknown option to the 'set' statement");
  }
  gettoken();
  if (iskeyword("delete")) {
    *setting = 0;
  } else if (iskeyword("keep")) {
    *setting = 1;
  } else {
    planerror(unknown);
  }
  gettoken();
  endstatement();
}

void includestatement() {
  // The current token is taken as the file name whatever its class. A failure is reported while
  // the name is still current, so the error points at it.
  if (planinclude(tokentext) < 0) planerror("Include file not found");
  gettoken();
}

void configstatement(Plan* plan) {
  // Only a non-empty name counts as given, so after configuration "" a second configuration
  // statement is accepted; at the end of input the name stays empty.
  if (dstrlen(plan->nodeFileName) > 0) planerror("\"configuration\" statement found the second time.");
  dstrcat(plan->nodeFileName, tokentext);
  gettoken();
}
