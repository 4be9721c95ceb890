// Running tasks and task command lines.
#include "daemons/interp.h"

#include <cstring>

#include "common/error.h"
#include "daemons/protocol.h"
#include "plan/model.h"

namespace {

// One entry of the command table: runcommand compares a line's command word with word and calls
// handler with the parts split off the line.
struct Command {
  const char* word;
  int (*handler)(int location, const char* args, TaskContext* context, const char* line);
};

// Compared in this order, exactly and case-sensitively.
const Command commands[] = {
    {"append", doappend},   {"collect", docollect}, {"copy", docopy},
    {"delete", dodelete},   {"execute", doexecute}, {"join", dojoin},
    {"link", dolink},       {"rename", dorename},   {"save", dosave},
    {"substitute", dosubstitute}, {"taskexec", dotaskexec},
};

// Gives the first task whose name matches exactly, or null; a later task with the same name is
// never found.
Task* findtask(List* tasks, const char* name) {
  for (ListNode* node = list_firstnode(tasks); node != nullptr; node = list_nextnode(tasks, node)) {
    Task* task = static_cast<Task*>(list_nodedata(node));
    if (std::strcmp(task->name, name) == 0) return task;
  }
  return nullptr;
}

}  // namespace

int runtask(TaskContext* context, const char* name) {
  if (!maynest(context, "a task")) return -1;
  // Only the node side fetches, and only while it holds no list yet.
  if (context->side == SIDE_NODE && context->tasks == nullptr) fetchtasks(context);
  Task* task = context->tasks ? findtask(context->tasks, name) : nullptr;
  if (task == nullptr) {
    error_relay(ERR_NOTICE, "Unable to find task \"%s\"\n", name);
    return -1;
  }
  // Nodes are walked directly: a task may run itself through taskexec, and a
  // list's one cursor would be moved by the inner run.
  context->depth++;
  int result = 0;
  for (ListNode* node = list_firstnode(task->lines); node != nullptr;
       node = list_nextnode(task->lines, node)) {
    if (runcommand(context, static_cast<const char*>(list_nodedata(node))) < 0) {
      result = -1;
      break;
    }
  }
  // This runs after a failure too, so a task that stops at a failing line leaves depth as it found
  // it.
  context->depth--;
  return result;
}

int runcommand(TaskContext* context, const char* line) {
  int location;
  char word[CMDWORD_SIZE];
  const char* args = getcmdword(context->side, line, &location, word, sizeof word);
  for (const Command& command : commands) {
    // The handler's result passes through unchanged, so copy's counts above 0 reach the caller.
    if (std::strcmp(word, command.word) == 0) return command.handler(location, args, context, line);
  }
  error_relay(ERR_NOTICE, "Unrecognized command line: \"%s\"", line);
  return -1;
}

// This is false only while the nesting depth equals requestDepth.
bool ownsline(const TaskContext* context) { return context->depth != context->requestDepth; }
