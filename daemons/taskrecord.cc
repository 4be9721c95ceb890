#include "daemons/taskrecord.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

void taskfatal(int category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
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
