#include "daemons/taskrecord.h"

#include <cstdarg>
#include <string>

void taskfatal(int category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = error_format(format, args);
  va_end(args);
  error_relay(ERR_FATAL | category, "%s", text.c_str());
  error_exit();
}

Task* newtask(std::string_view name) {
  Task* task = static_cast<Task*>(mem_alloc(MEM_TAG, sizeof(Task)));
  task->name = heapcopy(MEM_TAG, name);
  task->lines = textlistnew();
  return task;
}

void appendline(Task* task, std::string_view line) {
  list_insertlast(task->lines, heapcopy(MEM_TAG, line));
}
