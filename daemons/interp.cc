// Running tasks and task command lines, and sending a command to the peer.
#include "daemons/interp.h"

#include <cstring>

#include "common/error.h"
#include "common/msg.h"
#include "daemons/protocol.h"
#include "plan/charclass.h"
#include "plan/model.h"

namespace {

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

Task* findtask(List* tasks, const char* name) {
  for (ListNode* node = list_firstnode(tasks); node != nullptr; node = list_nextnode(tasks, node)) {
    Task* task = static_cast<Task*>(list_nodedata(node));
    if (std::strcmp(task->name, name) == 0) return task;
  }
  return nullptr;
}

// false, after a notice, when one more level would pass TASK_MAXDEPTH.
bool deeper(TaskContext* context, const char* what) {
  if (context->depth < TASK_MAXDEPTH) return true;
  error_relay(ERR_NOTICE, "Tasks and commands nest deeper than %d levels; %s is not run\n",
              TASK_MAXDEPTH, what);
  return false;
}

bool haswhite(const std::string& text) {
  for (char c : text) {
    if (iswhite(c)) return true;
  }
  return false;
}

// The word as the peer's getword reads it back: in double quotes when it
// holds white space or begins with one (into out, when not null). false
// when that cannot be done.
bool quoteword(const std::string& word, std::string* out) {
  if (word.empty()) return false;
  bool quoted = haswhite(word) || (!word.empty() && word[0] == '"');
  if (quoted && word.find('"') != std::string::npos) return false;
  if (out != nullptr) *out = quoted ? "\"" + word + "\"" : word;
  return true;
}

}  // namespace

int runtask(TaskContext* context, const char* name) {
  if (!deeper(context, "a task")) return -1;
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
  context->depth--;
  return result;
}

int runcommand(TaskContext* context, const char* line) {
  int location;
  char word[CMDWORD_SIZE];
  const char* args = getcmdword(context->side, line, &location, word, sizeof word);
  for (const Command& command : commands) {
    if (std::strcmp(word, command.word) == 0) return command.handler(location, args, context, line);
  }
  error_relay(ERR_NOTICE, "Unrecognized command line: \"%s\"", line);
  return -1;
}

bool ownsline(const TaskContext* context) { return context->depth != context->requestDepth; }

int runonpeer(TaskContext* context, const std::string& request) {
  if (!context->hasPeer) return -1;
  if (!deeper(context, "a command on the peer")) return -1;
  if (request.size() >= TASK_REQUESTSIZE) {
    error_relay(ERR_NOTICE, "The request is too long to send to the peer:\n\"%.80s...\"\n",
                request.c_str());
    return -1;
  }
  if (msg_send(context->peer, request.c_str()) < 0) return -1;
  context->depth++;
  int result = servepeer(context);
  context->depth--;
  return result;
}

bool addpeerfile(std::string* request, const FileLocation& file, const char* line) {
  std::string word;
  int expected;  // the location the peer must read
  switch (file.location) {
    case LOC_LOCAL:
      word = std::string("remote:") + file.path;
      expected = LOC_REMOTE;
      break;
    case LOC_REMOTE:
      word = file.path;
      expected = LOC_LOCAL;
      break;
    default:
      word = std::string(file.host) + ":" + file.path;
      expected = LOC_HOST;
      break;
  }
  // The peer must read the word back as the same file, whole. "remote:", a
  // bare path and a host word other than "root" and "node" read the same on
  // either side, so the side given to the parse does not matter.
  FileLocation back;
  bool same = word.size() < static_cast<std::size_t>(FILEWORD_SIZE) && quoteword(word, nullptr);
  if (same) {
    parsefilespec(SIDE_ROOT, word.c_str(), &back);
    same = back.location == expected && std::strcmp(back.path, file.path) == 0;
  }
  if (!same) {
    if (line != nullptr) {
      error_relay(ERR_NOTICE, "The file \"%s\" cannot be passed to the peer in the line:\n\"%s\"\n",
                  word.c_str(), line);
    } else {
      error_relay(ERR_NOTICE, "The file \"%s\" cannot be passed to the peer\n", word.c_str());
    }
    return false;
  }
  return addpeerword(request, word);
}

bool addpeerword(std::string* request, const std::string& word) {
  std::string quoted;
  if (!quoteword(word, &quoted)) return false;
  *request += ' ';
  *request += quoted;
  return true;
}
