// The task file: read into a task list, and written from one.
#include "daemons/taskfile.h"

#include <cstdio>
#include <string_view>

#include "common/ascii.h"
#include "daemons/linereader.h"
#include "daemons/taskrecord.h"
#include "plan/taskformat.h"

namespace {

// The next white-space-delimited word of *text, which moves past it; empty
// at the end.
std::string_view nextword(std::string_view* text) {
  std::size_t start = 0;
  while (start < text->size() && ascii_iswhite((*text)[start])) ++start;
  std::size_t end = start;
  while (end < text->size() && !ascii_iswhite((*text)[end])) ++end;
  std::string_view word = text->substr(start, end - start);
  text->remove_prefix(end);
  return word;
}

// A block header: "task" and the task's name; words after it are ignored.
bool readheader(std::string_view line, std::string_view* name) {
  if (nextword(&line) != "task") return false;
  *name = nextword(&line);
  return !name->empty();
}

}  // namespace

int readtaskfile(int fd, const char* path, List* tasks) {
  // The file is the one handed over, read whole from its start, never one
  // that its name finds: a task file that someone else could have put in
  // its place would run their commands.
  HeldText file(fd);
  if (!file.ok()) taskfatal(ERR_FILE, "Unable to read file \"%s\"\n", path);
  Task* task = nullptr;  // the task whose block is open
  while (file.Next()) {
    std::string_view line = file.line();
    // A NUL would cut the line short, a carriage return would hide the end
    // of a block: neither is ever written, so neither is read.
    if (!fitsreadline(line)) taskfatal(ERR_PARSE, "Incorrect task format in \"%s\"\n", path);
    if (task == nullptr) {
      std::string_view name;
      if (!readheader(line, &name)) taskfatal(ERR_PARSE, "Incorrect task format in \"%s\"\n", path);
      task = newtask(name);
      list_insertlast(tasks, task);
    } else if (line == TASKBLOCK_END) {
      // Only the writer's own line ends a block: a task line may begin with
      // the word endtask.
      task = nullptr;
    } else {
      appendline(task, line);
    }
  }
  return 0;
}

void writetaskfile(List* tasks, int fd, const char* path) {
  // Everything is checked before the file is touched.
  for (ListNode* node = list_firstnode(tasks); node != nullptr; node = list_nextnode(tasks, node)) {
    Task* task = static_cast<Task*>(list_nodedata(node));
    const char* badline = nullptr;
    if (fitstaskblock(task, &badline)) continue;
    if (badline == nullptr) {
      taskfatal(ERR_FILE, "The task name \"%s\" cannot be written to the task file \"%s\"\n",
                task->name, path);
    }
    taskfatal(ERR_FILE, "A line of task \"%s\" cannot be written to the task file \"%s\":\n\"%s\"\n",
              task->name, path, badline);
  }
  FILE* file = writestream(fd);
  if (file == nullptr) taskfatal(ERR_FILE, "Unable to open file \"%s\"\n", path);
  bool failed = false;
  for (ListNode* node = list_firstnode(tasks); node != nullptr && !failed;
       node = list_nextnode(tasks, node)) {
    failed = puttaskblock(file, static_cast<Task*>(list_nodedata(node))) < 0;
  }
  if (std::fclose(file) != 0) failed = true;
  if (failed) taskfatal(ERR_FILE, "Unable to write file \"%s\"\n", path);
}
