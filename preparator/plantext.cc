/*
 * Prints a plan model back to statement text in a fixed order: parameters, task blocks, then
 * tables and settings. Also parses texts or files into a fresh scratch plan that the caller takes
 * only on success. ParseChange joins the two for the dialog, so a printed change becomes the new
 * plan only if it parses. The file also checks that a text's bytes are UTF-8 before it is parsed,
 * and empties a model.
 */
#include "preparator/plantext.h"

#include <cstdio>
#include <cstdlib>

#include "common/error.h"
#include "plan/planparse.h"
#include "plan/printer.h"
#include "plan/scanner.h"
#include "plan/textform.h"

void PrintParameters(List* parameters, DynString* text) {
  for (ListNode* node = list_firstnode(parameters); node; node = list_nextnode(parameters, node)) {
    parprint(static_cast<const Parameter*>(list_nodedata(node)), text);
  }
}

void PrintTask(const Task* task, DynString* text) {
  if (list_isempty(task->lines)) return;
  // The block is built whole and appended in one call.
  std::string block = std::string("task ") + task->name + "\n";
  for (ListNode* line = list_firstnode(task->lines); line; line = list_nextnode(task->lines, line)) {
    const auto* content = static_cast<const char*>(list_nodedata(line));
    // A line already led by a tab keeps it instead of getting a second, so "\tnode:execute x"
    // prints as it is and "x" as "\tx".
    if (content[0] != '\t') block += '\t';
    block += content;
    block += '\n';
  }
  block += "endtask\n";
  dstrncat(text, block.data(), block.size());
}

void PrintTasks(List* tasks, DynString* text) {
  for (ListNode* node = list_firstnode(tasks); node; node = list_nextnode(tasks, node)) {
    PrintTask(static_cast<const Task*>(list_nodedata(node)), text);
  }
}

void PrintSettings(Plan* plan, DynString* text) {
  if (!list_isempty(plan->tables)) {
    // The tables print through their list callback, which writes to a stream.
    char* tables = nullptr;
    size_t length = 0;
    // open_memstream sets tables and length only once the stream is closed, which is why the copy
    // comes after fclose. The buffer is then this function's to free.
    FILE* stream = open_memstream(&tables, &length);
    if (!stream) error_mallocfailed("PrintSettings");
    list_print(stream, plan->tables);
    fclose(stream);
    dstrncat(text, tables, length);
    free(tables);
  }
  if (plan->keepRootFiles) dstrcat(text, "set rootfiles keep;\n");
  if (plan->keepNodeFiles) dstrcat(text, "set nodefiles keep;\n");
  if (dstrlen(plan->nodeFileName) > 0) {
    std::string statement = "configuration " + quotedtext(dstrtext(plan->nodeFileName)) + "\n";
    dstrncat(text, statement.data(), statement.size());
  }
}

void PrintPlan(Plan* plan, DynString* text) {
  PrintParameters(plan->parameters, text);
  PrintTasks(plan->tasks, text);
  PrintSettings(plan, text);
}

std::string TakeText(DynString* text) {
  // Copied by the length, not up to the first NUL.
  std::string result(dstrtext(text), static_cast<size_t>(dstrlen(text)));
  dstrfree(text);
  return result;
}

std::string PlanText(Plan* plan) {
  DynString* text = dstrnew();
  PrintPlan(plan, text);
  return TakeText(text);
}

// Each removal takes the list's first element until the list is empty.
void ClearParameters(List* parameters) {
  while (void* parameter = list_first(parameters)) list_remove(parameters, parameter);
}

void ClearTasks(List* tasks) {
  while (void* task = list_first(tasks)) list_remove(tasks, task);
}

void ClearPlan(Plan* plan) {
  ClearParameters(plan->parameters);
  ClearTasks(plan->tasks);
  while (void* table = list_first(plan->tables)) list_remove(plan->tables, table);
  plan->keepRootFiles = 0;
  plan->keepNodeFiles = 0;
  dstrclear(plan->nodeFileName);
}

int Utf8BadLine(const std::string& text) {
  int line = 1;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    unsigned char lead = *p;
    if (lead < 0x80) {
      // A NUL would end the text where the parser reads it.
      if (lead == 0) return line;
      if (lead == '\n') ++line;
      ++p;
      continue;
    }
    // The sequence's length and the range its second byte must lie in, which
    // rules out overlong forms, surrogates and code points above U+10FFFF.
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    // Leads 0x80 to 0xC1 and above 0xF4 leave length 0 and are refused. 0xE0 needs a second byte
    // from 0xA0, which refuses the overlong E0 80 80. 0xED allows at most 0x9F, keeping out
    // surrogates. 0xF4 allows at most 0x8F, capping at U+10FFFF.
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    }
    // The length check comes first, so a sequence cut short at the end is refused before p[1] is
    // read.
    if (length == 0 || end - p < length || p[1] < low || p[1] > high) return line;
    for (int i = 2; i < length; ++i) {
      if ((p[i] & 0xc0) != 0x80) return line;
    }
    p += length;
  }
  return 0;
}

PlanPtr ParseScratch(const char* text) {
  PlanPtr plan(planalloc());
  // On failure the scratch plan is freed on return.
  if (parsestring(text, plan.get()) != 0) return nullptr;
  return plan;
}

// printed is taken by value and moved into *text only on success.
int ParseChange(std::string printed, const char* refusal, PlanPtr* changed, std::string* text) {
  PlanPtr plan = ParseScratch(printed.c_str());
  if (!plan) {
    error_report(ERR_NOTICE, "%s", refusal);
    return -1;
  }
  *changed = std::move(plan);
  *text = std::move(printed);
  return 0;
}

int ParseScratchFile(const char* path, PlanPtr* plan) {
  PlanPtr scratch(planalloc());
  int result = SCRATCH_PARSED;
  // The file's statements under a recovery point of our own: a syntax error
  // comes back here after its notice instead of ending the process.
  bool parsed = planrecover([&] {
    if (planopenfile(path) < 0) {
      result = SCRATCH_UNREADABLE;
      return;
    }
    // The first token is read before the loop; each planstatement reads on until the end token.
    gettoken();
    while (tokenclass != TOK_END) planstatement(scratch.get());
    plancloseinput();
  });
  if (!parsed) return SCRATCH_SYNTAX;
  // An unreadable file leaves *plan as it was, as does a syntax error.
  if (result == SCRATCH_PARSED) *plan = std::move(scratch);
  return result;
}
