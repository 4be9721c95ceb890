// The job file and the job's list of name/value pairs.
#include <cstdio>
#include <string>

#include "daemons/linereader.h"
#include "daemons/taskfile.h"
#include "daemons/taskrecord.h"
#include "plan/taskformat.h"

int addapairtolist(List* pairs, const char* name, const char* value) {
  if (pairs == nullptr) return -1;
  Pair* pair = static_cast<Pair*>(mem_alloc(MEM_TAG, sizeof(Pair)));
  pair->name = copytext(name);
  pair->value = copytext(value);
  list_insertlast(pairs, pair);
  return 0;
}

int readparamfile(List* pairs, int fd, const char* path) {
  // The job file is the one handed over, read whole from its start, never
  // one that its name finds (its values go into commands).
  HeldText file(fd);
  if (!file.ok()) taskfatal(ERR_FILE, "Unable to read file \"%s\"\n", path);
  while (file.Next()) {
    std::string name(file.line());
    if (!file.Next()) break;  // a name without its value is dropped
    std::string value(file.line());
    // A NUL would cut the name or value short; a carriage return is never
    // written either.
    if (!fitsreadline(name) || !fitsreadline(value)) {
      taskfatal(ERR_PARSE, "Incorrect job file format in \"%s\"\n", path);
    }
    if (addapairtolist(pairs, name.c_str(), value.c_str()) < 0) {
      taskfatal(ERR_SYSTEM, "addapairtolist failed");
    }
  }
  return 0;
}

void writeparamfile(List* pairs, int fd, const char* path) {
  // A line end in a name or value would shift every following line; such a
  // pair is refused before the file is touched.
  for (ListNode* node = list_firstnode(pairs); node != nullptr; node = list_nextnode(pairs, node)) {
    const Pair* pair = static_cast<const Pair*>(list_nodedata(node));
    if (!fitsline(pair->name)) {
      taskfatal(ERR_FILE, "The variable name \"%s\" holds a line end and cannot be written to \"%s\"\n",
                pair->name, path);
    }
    if (!fitsline(pair->value)) {
      taskfatal(ERR_FILE,
                "The value of variable \"%s\" holds a line end and cannot be written to \"%s\"\n",
                pair->name, path);
    }
  }
  FILE* file = writestream(fd);
  if (file == nullptr) taskfatal(ERR_FILE, "Unable to open file \"%s\"\n", path);
  bool failed = false;
  for (ListNode* node = list_firstnode(pairs); node != nullptr && !failed;
       node = list_nextnode(pairs, node)) {
    const Pair* pair = static_cast<const Pair*>(list_nodedata(node));
    failed = putjobpair(file, pair->name, pair->value) < 0;
  }
  if (std::fclose(file) != 0) failed = true;
  if (failed) taskfatal(ERR_FILE, "Unable to write file \"%s\"\n", path);
}

int initpairs(List* pairs, const char* jobId, const char* host, const char* runName, int jobFd,
              const char* jobFile) {
  if (addapairtolist(pairs, "nnn", jobId != nullptr ? jobId : "") < 0 ||
      addapairtolist(pairs, "node", host != nullptr ? host : "") < 0 ||
      addapairtolist(pairs, "run", runName != nullptr ? runName : "") < 0) {
    taskfatal(ERR_SYSTEM, "addapairtolist failed");
  }
  if (jobFd >= 0 && readparamfile(pairs, jobFd, jobFile) < 0) {
    taskfatal(ERR_FILE, "Unable to read parameters file");
  }
  return 0;
}
