/*
 * Checks whether task names, task lines and job texts can be written into the task and job files
 * and read back unchanged, and writes those blocks and pairs.
 */
#include "plan/taskformat.h"

#include <cstring>

#include "common/ascii.h"

bool fitsline(const char* text) { return std::strpbrk(text, "\n\r") == nullptr; }

// The set is built with length 2 so that the NUL character is in it, not taken as the end.
bool fitsreadline(std::string_view line) { return line.find_first_of(std::string_view("\0\r", 2)) == std::string_view::npos; }

bool fitstaskname(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (ascii_iswhite(*p)) return false;
  }
  return true;
}

bool fitstaskblock(Task* task, const char** badline) {
  if (!fitstaskname(task->name)) {
    if (badline != nullptr) *badline = nullptr;
    return false;
  }
  for (ListNode* node = list_firstnode(task->lines); node != nullptr;
       node = list_nextnode(task->lines, node)) {
    const char* line = static_cast<const char*>(list_nodedata(node));
    // A line equal to the block end would end the block early when read back.
    if (!fitsline(line) || std::strcmp(line, TASKBLOCK_END) == 0) {
      if (badline != nullptr) *badline = line;
      return false;
    }
  }
  return true;
}

int puttaskblock(FILE* stream, const Task* task) {
  if (std::fprintf(stream, "task %s\n", task->name != nullptr ? task->name : "") < 0) return -1;
  // A task without a lines list writes only its header and the end line.
  for (ListNode* node = task->lines != nullptr ? list_firstnode(task->lines) : nullptr; node != nullptr;
       node = list_nextnode(task->lines, node)) {
    if (std::fprintf(stream, "%s\n", static_cast<const char*>(list_nodedata(node))) < 0) {
      return -1;
    }
  }
  return std::fprintf(stream, "%s\n", TASKBLOCK_END) < 0 ? -1 : 0;
}

int putjobpair(FILE* stream, const char* name, const char* value) {
  return std::fprintf(stream, "%s\n%s\n", name, value) < 0 ? -1 : 0;
}
