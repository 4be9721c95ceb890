#include "preparator/taskdialog.h"

#include <cstring>
#include <set>
#include <vector>

#include "common/mem.h"

#include "common/ascii.h"
#include "common/error.h"
#include "plan/taskargs.h"
#include "preparator/fieldtext.h"

const char* const TASKFIELD_LABELS[TASKFIELD_COUNT] = {
    "Preprocessing Command:", "Input Files:", "Main Task:", "Output Files:", "Postprocessing Command:"};

namespace {

constexpr int ROW_PREPROCESS = 0;
constexpr int ROW_INPUTS = 1;
constexpr int ROW_MAIN = 2;
constexpr int ROW_OUTPUTS = 3;
constexpr int ROW_POSTPROCESS = 4;

const char* const STANDARD_TASKS[] = {"rootstart", "nodestart", "main", "rootfinish"};

// The prefix that puts a file on the node.
const char NODE_PREFIX[] = "node:";
// Longest file name an entry may hold: with the node prefix it must still be
// one file argument of a task line.
constexpr int FILE_MAX = FILEWORD_SIZE - 1 - (sizeof NODE_PREFIX - 1);

// One task line read on the Dispatcher's side: its command word and
// location, and its file arguments when it has any.
struct TaskLine {
  const char* text;
  int location;
  char word[CMDWORD_SIZE];
  const char* args;

  explicit TaskLine(const char* line) : text(line) { args = getcmdword(SIDE_ROOT, line, &location, word, sizeof word); }
  bool is(int where, const char* command) const { return location == where && std::strcmp(word, command) == 0; }
  // The file arguments when there are exactly two at the given locations.
  bool twofiles(int first, int second, FileLocation files[MAXCOPYFILES]) const {
    return getfiles(SIDE_ROOT, text, args, files, MAXCOPYFILES) == 2 && files[0].location == first &&
           files[1].location == second;
  }
};

template <typename Visit>
void eachline(Plan* plan, const char* name, Visit visit) {
  auto* task = static_cast<Task*>(list_find(plan->tasks, name));
  if (!task) return;
  for (ListNode* node = list_firstnode(task->lines); node; node = list_nextnode(task->lines, node)) {
    TaskLine line(static_cast<const char*>(list_nodedata(node)));
    visit(line);
  }
}

// The last local "execute" line of the task sets the field to its command.
void readcommand(Plan* plan, const char* name, int where, std::string* field) {
  eachline(plan, name, [&](const TaskLine& line) {
    if (line.is(where, "execute")) *field = line.args;
  });
}

// Adds an entry to a list field's text.
void addentry(std::string* list, const std::string& entry) {
  if (!list->empty()) *list += ", ";
  *list += entry;
}

// The file that the first substitution on the node makes from the file F,
// or null when main holds none.
bool substituted(Plan* plan, const char* file, std::string* target) {
  bool found = false;
  eachline(plan, "main", [&](const TaskLine& line) {
    FileLocation files[MAXCOPYFILES];
    if (!found && line.is(LOC_REMOTE, "substitute") && line.twofiles(LOC_REMOTE, LOC_REMOTE, files) &&
        std::strcmp(files[0].path, file) == 0) {
      *target = files[1].path;
      found = true;
    }
  });
  return found;
}

// A file as a task line's argument: with its prefix, in double quotes when
// it holds white space.
std::string fileword(const char* prefix, const std::string& file) {
  std::string word = prefix + file;
  return FieldWord(word, false);
}

// How the entries of a list field read.
enum class EntryFault {
  NONE,       // every entry read
  SEPARATOR,  // a separator other than "," after an entry
  NAME,       // a "," or "=" where a file name is due
  NOFILE,     // no file name, or an empty one, where one is due
};

struct EntryRead {
  EntryFault fault = EntryFault::NONE;
  std::string entry;  // the entry at fault, as its words read
};

bool isseparator(const std::string& word) { return word == "," || word == "="; }

// The entry of words that starts at first: its words up to the next "," or
// the end, each as the field shows it, "=" without blanks around it.
std::string entrytext(const std::vector<std::string>& words, size_t first) {
  std::string text;
  for (size_t i = first; i < words.size() && words[i] != ","; ++i) {
    bool glued = i == first || words[i] == "=" || words[i - 1] == "=";
    text += (glued ? "" : " ") + (words[i] == "=" ? words[i] : FieldWord(words[i], true));
  }
  return text;
}

// The entries of a list field's words: separated by ",", each a word or
// "word = word". Hands each entry to add (second empty for a single word)
// until the end or a fault; the entries before a fault have been handed on.
template <typename Add>
EntryRead readentries(const std::vector<std::string>& words, Add add) {
  size_t next = 0;
  auto take = [&](std::string* word) {
    if (next >= words.size()) return false;
    *word = words[next++];
    return true;
  };
  for (;;) {
    size_t start = next;
    auto fault = [&](EntryFault why) { return EntryRead{why, entrytext(words, start)}; };
    std::string first;
    std::string separator;
    if (!take(&first)) return {};
    if (isseparator(first)) return fault(EntryFault::NAME);
    if (first.empty()) return fault(EntryFault::NOFILE);
    std::string second;
    bool paired = take(&separator) && separator == "=";
    if (paired) {
      if (!take(&second) || second.empty()) return fault(EntryFault::NOFILE);
      if (isseparator(second)) return fault(EntryFault::NAME);
      separator.clear();
      take(&separator);
    }
    add(first, second);
    if (separator.empty()) return {};
    if (separator != ",") return fault(EntryFault::SEPARATOR);
  }
}

// The entries of the list field in row (input or output files) handed to
// add. A fault in the separators gives its notice when report is set, and
// ends the list.
template <typename Add>
void listentries(int row, const std::string& text, bool report, Add add) {
  std::vector<std::string> words;
  if (FieldWords(report ? TASKFIELD_LABELS[row] : nullptr, text.c_str(), true, &words) < 0) return;
  if (readentries(words, add).fault == EntryFault::SEPARATOR && report) {
    error_report(ERR_NOTICE, "Specifications of %s files are not separated by ',' in:\n%s\n",
                 row == ROW_INPUTS ? "input" : "output", text.c_str());
  }
}

// Whether a field holds more than blanks: one of only blanks counts as
// empty.
bool filled(const std::string& text) { return !ascii_isblanktext(text.c_str()); }

// 0 when the field can be written whole, or -1 after the notice: one line,
// every quote closed, no word over the word limit, no file name too long
// for a task line or holding a ":", and a list field's entries each one
// file name or a pair of them, separated by ",".
int checkfield(int row, const std::string& text) {
  const char* label = TASKFIELD_LABELS[row];
  if (FieldOneLine(label, text.c_str()) < 0) return -1;
  if (row != ROW_INPUTS && row != ROW_OUTPUTS) return 0;
  std::vector<std::string> words;
  if (FieldWords(label, text.c_str(), true, &words) < 0) return -1;
  for (const std::string& word : words) {
    if (word.size() > static_cast<size_t>(FILE_MAX)) {
      error_report(ERR_NOTICE, "The field \"%s\" holds a file name longer than %d characters.\n", label, FILE_MAX);
      return -1;
    }
    // A task line reads what stands before a ":" in a file argument as a
    // host or a location, not as part of the file's name.
    if (word.find(':') != std::string::npos) {
      error_report(ERR_NOTICE, "The field \"%s\" holds the file name \"%s\": a file name in a task line has no \":\".\n",
                   label, word.c_str());
      return -1;
    }
  }
  EntryRead read = readentries(words, [](const std::string&, const std::string&) {});
  switch (read.fault) {
    case EntryFault::NONE:
      return 0;
    case EntryFault::NAME:
      error_report(ERR_NOTICE, "The field \"%s\" has a \",\" or \"=\" where a file name is due in:\n%s\n", label,
                   text.c_str());
      break;
    case EntryFault::NOFILE:
      error_report(ERR_NOTICE, "The entry \"%s\" of the field \"%s\" lacks a file name.\n", read.entry.c_str(), label);
      break;
    case EntryFault::SEPARATOR:
      error_report(ERR_NOTICE,
                   "The entry \"%s\" of the field \"%s\" is neither a file name nor NAME=FILE: entries are "
                   "separated by \",\".\n",
                   read.entry.c_str(), label);
      break;
  }
  return -1;
}

// Appends the lines the fields stand for to the tasks; notices for badly
// separated lists only when report is set.
void writescripts(List* tasks, const TaskFields& fields, bool report) {
  if (filled(fields[ROW_PREPROCESS])) appendline(findscript(tasks, "rootstart"), "execute " + fields[ROW_PREPROCESS]);
  if (filled(fields[ROW_INPUTS])) {
    Task* nodestart = findscript(tasks, "nodestart");
    Task* main = findscript(tasks, "main");
    listentries(ROW_INPUTS, fields[ROW_INPUTS], report, [&](const std::string& target, const std::string& file) {
      const std::string& copied = file.empty() ? target : file;
      appendline(nodestart, "copy " + fileword("", copied) + " " + fileword(NODE_PREFIX, copied));
      if (!file.empty()) {
        appendline(main, "node:substitute " + fileword(NODE_PREFIX, file) + " " + fileword(NODE_PREFIX, target));
      }
    });
  }
  if (filled(fields[ROW_MAIN])) appendline(findscript(tasks, "main"), "node:execute " + fields[ROW_MAIN]);
  if (filled(fields[ROW_OUTPUTS])) {
    Task* main = findscript(tasks, "main");
    listentries(ROW_OUTPUTS, fields[ROW_OUTPUTS], report, [&](const std::string& local, const std::string& remote) {
      const std::string& onnode = remote.empty() ? local : remote;
      appendline(main, "copy " + fileword(NODE_PREFIX, onnode) + " " + fileword("", local));
    });
  }
  if (filled(fields[ROW_POSTPROCESS])) {
    appendline(findscript(tasks, "rootfinish"), "execute " + fields[ROW_POSTPROCESS]);
  }
}

// A task line without the white space that leads it, which the printed
// text does not tell apart.
const char* linebody(const char* line) {
  while (ascii_iswhite(*line)) ++line;
  return line;
}

// A task line as its command reads it: the command word, then the rest of
// the line after the white space that follows the word. How much white space
// that is the fields do not keep, and the command does not tell apart.
std::string linecommand(const char* line) {
  const char* word = linebody(line);
  const char* end = word;
  while (*end != '\0' && !ascii_iswhite(*end)) ++end;
  const char* args = end;
  while (ascii_iswhite(*args)) ++args;
  return std::string(word, end) + ' ' + args;
}

// Whether two tasks (either may be null: no lines) hold the same lines.
bool samelines(const Task* one, const Task* other) {
  int count = one ? list_count(one->lines) : 0;
  if (count != (other ? list_count(other->lines) : 0)) return false;
  if (count == 0) return true;
  ListNode* b = list_firstnode(other->lines);
  for (ListNode* a = list_firstnode(one->lines); a; a = list_nextnode(one->lines, a)) {
    if (linecommand(static_cast<const char*>(list_nodedata(a))) !=
        linecommand(static_cast<const char*>(list_nodedata(b)))) {
      return false;
    }
    b = list_nextnode(other->lines, b);
  }
  return true;
}

// The standard tasks of the model that the fields cannot show whole: the
// fields read back from the model would not write their lines again. Each
// is named in a notice.
std::set<std::string> unshowntasks(Plan* model) {
  TaskFields back;
  ExtractOverlayFromScripts(model, &back);
  List* rewritten = tasklistnew();
  writescripts(rewritten, back, false);
  std::set<std::string> kept;
  for (ListNode* node = list_firstnode(model->tasks); node; node = list_nextnode(model->tasks, node)) {
    const auto* task = static_cast<const Task*>(list_nodedata(node));
    if (!IsStandardTask(task->name) || kept.count(task->name)) continue;
    if (samelines(task, static_cast<const Task*>(list_find(rewritten, task->name)))) continue;
    kept.insert(task->name);
    error_report(ERR_NOTICE, "The task \"%s\" has lines that the Tasks dialog cannot show; it is kept as it is.\n",
                 task->name);
  }
  list_destroy(rewritten);
  return kept;
}

}  // namespace

bool IsStandardTask(const char* name) {
  for (const char* standard : STANDARD_TASKS) {
    if (std::strcmp(name, standard) == 0) return true;
  }
  return false;
}

Task* findscript(List* tasks, const char* name) {
  if (auto* task = static_cast<Task*>(list_find(tasks, name))) return task;
  Task* task = newtask(name);
  list_insertlast(tasks, task);
  return task;
}

void ExtractOverlayFromScripts(Plan* plan, TaskFields* fields) {
  readcommand(plan, "rootstart", LOC_LOCAL, &(*fields)[ROW_PREPROCESS]);

  std::string inputs;
  eachline(plan, "nodestart", [&](const TaskLine& line) {
    if (!line.is(LOC_LOCAL, "copy")) return;
    FileLocation files[MAXCOPYFILES];
    if (line.twofiles(LOC_LOCAL, LOC_REMOTE, files) && std::strcmp(files[0].path, files[1].path) == 0) {
      std::string file = FieldWord(files[0].path, true);
      std::string target;
      addentry(&inputs, substituted(plan, files[0].path, &target) ? FieldWord(target, true) + "=" + file : file);
    }
    (*fields)[ROW_INPUTS] = inputs;
  });

  readcommand(plan, "main", LOC_REMOTE, &(*fields)[ROW_MAIN]);

  std::string outputs;
  eachline(plan, "main", [&](const TaskLine& line) {
    if (!line.is(LOC_LOCAL, "copy")) return;
    FileLocation files[MAXCOPYFILES];
    if (line.twofiles(LOC_REMOTE, LOC_LOCAL, files)) {
      std::string remote = FieldWord(files[0].path, true);
      bool same = std::strcmp(files[0].path, files[1].path) == 0;
      addentry(&outputs, same ? remote : FieldWord(files[1].path, true) + "=" + remote);
    }
    (*fields)[ROW_OUTPUTS] = outputs;
  });

  readcommand(plan, "rootfinish", LOC_LOCAL, &(*fields)[ROW_POSTPROCESS]);
}

void ExtractScriptsFromOverlay(List* tasks, const TaskFields& fields) { writescripts(tasks, fields, true); }

int ApplyTasks(Plan* model, const TaskFields& fields, PlanPtr* changed, std::string* text) {
  for (int row = 0; row < TASKFIELD_COUNT; ++row) {
    if (checkfield(row, fields[row]) < 0) return -1;
  }
  std::set<std::string> kept = unshowntasks(model);
  List* standard = tasklistnew();
  ExtractScriptsFromOverlay(standard, fields);
  DynString* printed = dstrnew();
  PrintParameters(model->parameters, printed);
  // Tasks the dialog does not write (nodefinish, the user's own) stay, and
  // so do the standard ones it cannot show whole.
  for (ListNode* node = list_firstnode(model->tasks); node; node = list_nextnode(model->tasks, node)) {
    const auto* task = static_cast<const Task*>(list_nodedata(node));
    if (!IsStandardTask(task->name) || kept.count(task->name)) PrintTask(task, printed);
  }
  for (ListNode* node = list_firstnode(standard); node; node = list_nextnode(standard, node)) {
    const auto* task = static_cast<const Task*>(list_nodedata(node));
    if (!kept.count(task->name)) PrintTask(task, printed);
  }
  PrintSettings(model, printed);
  list_destroy(standard);
  return ParseChange(TakeText(printed), "Apply operation not attempted.\n", changed, text);
}
