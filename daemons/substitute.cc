// Replacing parameter references in task lines and in the lines of files.
#include <cstring>
#include <string>
#include <string_view>

#include "daemons/linereader.h"
#include "daemons/taskfile.h"
#include "daemons/taskrecord.h"
#include "plan/reference.h"

namespace {

// Reads one reference name from text, which starts after the "$"; returns
// how many characters the reference takes. *usable is false when a "{" has
// no "}" before the end of the text, a NUL or a line end, after the notice.
std::size_t readname(std::string_view text, std::string* name, bool* usable) {
  std::size_t taken = readreference(text, name, usable);
  if (!*usable) {
    std::string rest(text);
    error_relay(ERR_NOTICE,
                "Unable to find terminating \"}\" in variable name \"%s\".\nThe variable is "
                "ignored.\n",
                rest.c_str());
  }
  return taken;
}

// Appends the substitution of input to *out. Nothing is cut here; the
// callers decide what a result too long for them means.
void substituteinto(List* pairs, std::string_view input, std::string* out) {
  std::string name;
  while (!input.empty()) {
    std::size_t dollar = input.find('$');
    out->append(input.substr(0, dollar));
    if (dollar == std::string_view::npos) return;
    input.remove_prefix(dollar + 1);
    if (!input.empty() && input[0] == '$') {
      out->push_back('$');
      input.remove_prefix(1);
      continue;
    }
    bool usable;
    std::size_t taken = readname(input, &name, &usable);
    const Pair* pair = nullptr;
    if (usable && pairs != nullptr) pair = static_cast<const Pair*>(list_find(pairs, name.c_str()));
    // Without a pair the reference stays, less its "$".
    if (pair != nullptr) {
      out->append(pair->value);
    } else {
      out->append(input.substr(0, taken));
    }
    input.remove_prefix(taken);
  }
}

}  // namespace

const char* getvarname(const char* text, std::string* name, bool* usable) {
  return text + readname(std::string_view(text), name, usable);
}

int substitutevars(List* pairs, const char* input, char* output, int size) {
  if (size <= 0) return 0;
  std::string result;
  substituteinto(pairs, input, &result);
  std::size_t n = result.size();
  if (n > static_cast<std::size_t>(size - 1)) n = static_cast<std::size_t>(size - 1);
  std::memcpy(output, result.data(), n);
  output[n] = '\0';
  return static_cast<int>(n);
}

int substitutestream(List* pairs, FILE* in, FILE* out) {
  LineReader reader(in);
  std::string line;
  std::string result;
  int status;
  while ((status = reader.Next()) > 0) {
    // The line end stays part of the line, as a "{" without its "}" reports it.
    line.assign(reader.line());
    if (reader.ended()) line.push_back('\n');
    result.clear();
    substituteinto(pairs, line, &result);
    if (std::fwrite(result.data(), 1, result.size(), out) != result.size()) return -1;
  }
  return status < 0 ? -1 : 0;
}

Task* generatetask(Task* task, List* pairs) {
  Task* copy = newtask(task->name);
  std::string result;
  for (ListNode* node = list_firstnode(task->lines); node != nullptr;
       node = list_nextnode(task->lines, node)) {
    const char* line = static_cast<const char*>(list_nodedata(node));
    result.clear();
    substituteinto(pairs, line, &result);
    // A cut line could run another command than the one written, or act on
    // another path: it is refused instead.
    if (result.size() > static_cast<std::size_t>(SUBST_LINESIZE - 1)) {
      taskfree(copy);
      taskfatal(ERR_JOBGEN,
                "A line of task \"%s\" is longer than %d characters once substituted:\n\"%.80s\"\n",
                task->name, SUBST_LINESIZE - 1, line);
    }
    appendline(copy, result);
  }
  return copy;
}

List* generatejob(List* tasks, List* pairs) {
  List* job = tasklistnew();
  for (ListNode* node = list_firstnode(tasks); node != nullptr; node = list_nextnode(tasks, node)) {
    list_insertlast(job, generatetask(static_cast<Task*>(list_nodedata(node)), pairs));
  }
  return job;
}
