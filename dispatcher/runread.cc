// The run-file reader: the Dispatcher's statement routine for the shared
// parse driver, the run record and its notices, and the loading of a run
// with its queues.
//
// Whatever a job file or the task file could not carry, and whatever would
// index out of bounds when job files are written, is a syntax error at its
// token, so a run that loads can always be written out.

#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/ascii.h"
#include "common/error.h"
#include "common/mem.h"
#include "dispatcher/run.h"
#include "plan/parse.h"
#include "plan/parsehelp.h"
#include "plan/planparse.h"
#include "plan/scanner.h"
#include "plan/taskformat.h"

namespace {

// What the reader remembers between statements of one parse; the scanner is
// one per process, and so is this.
struct ReaderState {
  bool jobsRead = false;
  // Job identifiers: while every identifier so far came in ascending order
  // (shorter first, then by bytes; the Generator's numbers do) the last one
  // alone proves a new one unique. From the first that does not, a set of
  // all of them takes over.
  const char* lastId = nullptr;
  bool ordered = true;
  std::unordered_set<std::string_view> ids;
};

ReaderState reader;

// Whether the text of length bytes can stand as one line of a job file or
// the task file: a NUL would cut it short, and the files' own rule refuses
// line ends and carriage returns.
bool fitsfileline(const char* text, int length) {
  return std::strlen(text) == static_cast<std::size_t>(length) && fitsline(text);
}

// The current token's text, which must fit one line of a job file.
void expectvalueline(const char* message) {
  if (!fitsfileline(tokentext, tokenlength)) planerror(message);
}

constexpr char VALUE_LINE[] = "Value cannot be written to a job file";

bool isscriptname(const char* text) {
  for (const char* name : {TASK_ROOTSTART, TASK_NODESTART, TASK_NODEFINISH, TASK_ROOTFINISH}) {
    if (std::strcmp(text, name) == 0) return true;
  }
  return false;
}

// A job identifier names a file of the Dispatcher and a directory on the
// node host: one word, not a path, not a script's name.
bool isvalidjobid(const char* id, int length) {
  if (length == 0 || std::strcmp(id, ".") == 0 || std::strcmp(id, "..") == 0) return false;
  if (isscriptname(id)) return false;
  for (int i = 0; i < length; ++i) {
    char c = id[i];
    if (c == '/' || c == '\0' || ascii_iswhite(c)) {
      return false;
    }
  }
  return true;
}

bool idbefore(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Whether id, the current token's text, differs from the identifier of
// every job so far.
bool isnewjobid(Run* run, std::string_view id) {
  if (reader.ordered) {
    if (reader.lastId == nullptr || idbefore(reader.lastId, id)) return true;
    reader.ordered = false;
    for (ListNode* node = list_firstnode(run->jobList); node != nullptr;
         node = list_nextnode(run->jobList, node)) {
      reader.ids.insert(static_cast<Job*>(list_nodedata(node))->id);
    }
  }
  return reader.ids.count(id) == 0;
}

// Remembers the identifier of the job just added.
void addjobid(const char* id) {
  if (reader.ordered) reader.lastId = id;
  else reader.ids.insert(id);
}

void variablestatement(Run* run) {
  if (reader.jobsRead) planerror("Variables must come before the jobs");
  if (tokenclass != TOK_NAME) planerror("Name expected");
  Parameter* variable = paralloc();
  variable->name = copytext(tokentext);
  bool known = list_find(run->variables, tokentext) != nullptr;
  list_insertlast(run->variables, variable);
  if (known) planerror("Parameter name already defined");
  gettoken();

  if (iskeyword("constant")) {
    gettoken();
    if (tokenlength >= VALUE_TEXT_SIZE) planerror("Constant longer than 255 characters");
    expectvalueline(VALUE_LINE);
    variable->runKind = RUN_CONSTANT;
    std::memcpy(variable->valueText, tokentext, tokenlength + 1);
    gettoken();
  } else if (iskeyword("index")) {
    gettoken();
    if (!isintstart(tokenclass)) planerror("Internal error: integer expected");
    variable->column = getint();
    if (iskeyword("list")) {
      variable->runKind = RUN_LIST;
      variable->valueList = textlistnew();
      gettoken();
      while (istext(tokenclass)) {
        expectvalueline(VALUE_LINE);
        list_insertlast(variable->valueList, copytext(tokentext));
        gettoken();
      }
    } else if (iskeyword("value")) {
      variable->runKind = RUN_VALUE;
      gettoken();
    } else {
      planerror("list/value expected");
    }
  } else {
    planerror("constant/index expected");
  }
  endstatement();
}

void indexcountstatement(Run* run) {
  if (reader.jobsRead) planerror("indexcount must come before the jobs");
  if (!isintstart(tokenclass)) planerror("Internal error: integer expected");
  run->indexCount = getint();
}

// The kind of every job column, from the index variables; every column
// needs exactly one variable.
void settypes(Run* run) {
  int indexed = 0;
  for (auto* v = static_cast<Parameter*>(list_first(run->variables)); v;
       v = static_cast<Parameter*>(list_next(run->variables))) {
    if (v->runKind == RUN_LIST || v->runKind == RUN_VALUE) ++indexed;
  }
  if (run->indexCount <= 0) {
    if (indexed > 0) planerror("Internal error: index out of bounds");
    return;
  }
  // More columns than index variables leave one without a kind; checked
  // before the table is made, whatever indexcount says.
  if (run->indexCount > indexed) planerror("Internal error: unknown parameter type");
  run->indexTypes = static_cast<RunKind*>(mem_alloc(MEM_TAG, sizeof(RunKind) * run->indexCount));
  for (int i = 0; i < run->indexCount; ++i) run->indexTypes[i] = RunKind{};  // no kind yet
  for (auto* v = static_cast<Parameter*>(list_first(run->variables)); v;
       v = static_cast<Parameter*>(list_next(run->variables))) {
    if (v->runKind != RUN_LIST && v->runKind != RUN_VALUE) continue;
    if (v->column < 0 || v->column >= run->indexCount) planerror("Internal error: index out of bounds");
    if (run->indexTypes[v->column] != 0) planerror("Two variables share one job column");
    run->indexTypes[v->column] = v->runKind;
  }
}

// The value texts of every list variable, by list position.
void setvalues(Run* run) {
  for (auto* v = static_cast<Parameter*>(list_first(run->variables)); v;
       v = static_cast<Parameter*>(list_next(run->variables))) {
    if (v->runKind != RUN_LIST) continue;
    v->valueCount = list_count(v->valueList);
    v->listValues = static_cast<char**>(mem_alloc(MEM_TAG, sizeof(char*) * (v->valueCount + 1)));
    int i = 0;
    for (ListNode* node = list_firstnode(v->valueList); node != nullptr;
         node = list_nextnode(v->valueList, node)) {
      v->listValues[i++] = static_cast<char*>(list_nodedata(node));
    }
  }
}

// The number of values of the list variable of each list column.
void listsizes(Run* run, int* sizes) {
  for (auto* v = static_cast<Parameter*>(list_first(run->variables)); v;
       v = static_cast<Parameter*>(list_next(run->variables))) {
    if (v->runKind == RUN_LIST) sizes[v->column] = v->valueCount;
  }
}

// The list position of a list column: a decimal integer below size.
int listposition(int size) {
  if (tokenclass != TOK_INT) planerror("List position expected");
  long long position = 0;
  for (int i = 0; i < tokenlength; ++i) {
    char c = tokentext[i];
    if (c < '0' || c > '9') planerror("List position expected");
    position = position * 10 + (c - '0');
    if (position >= size) planerror("List position out of range");
  }
  return static_cast<int>(position);
}

// The jobs are records of the run's arena, their identifiers with their
// column values too; a job file name is the one allocation of a job of its
// own.
void jobfilefree(void* element) {
  auto* job = static_cast<Job*>(element);
  if (job->jobFileName) mem_free(MEM_TAG, job->jobFileName);
}

void jobsstatement(Run* run) {
  if (reader.jobsRead) planerror("The jobs are already defined");
  reader.jobsRead = true;
  settypes(run);
  setvalues(run);
  gettoken();

  int columns = run->indexCount > 0 ? run->indexCount : 0;
  int* sizes = nullptr;
  if (columns > 0) {
    sizes = static_cast<int*>(mem_alloc(MEM_TAG, sizeof(int) * columns));
    for (int c = 0; c < columns; ++c) sizes[c] = 0;
    listsizes(run, sizes);
  }
  struct Release {
    int* sizes;
    ~Release() {
      if (sizes) mem_free(MEM_TAG, sizes);
    }
  } release{sizes};

  // A job's identifier and column values, packed as the Job keeps them.
  std::string packed;
  while (tokenclass != TOK_END && !iskeyword("endjobs")) {
    if (!isvalidjobid(tokentext, tokenlength)) planerror("Invalid job identifier");
    if (tokenlength > RUN_MAXJOBID) planerror("Job identifier longer than 55 characters");
    if (!isnewjobid(run, std::string_view(tokentext, tokenlength))) planerror("Job identifier already defined");
    packed.assign(tokentext, tokenlength);
    packed.push_back('\0');
    gettoken();
    for (int c = 0; c < columns; ++c) {
      if (tokenclass == TOK_END || iskeyword("endjobs")) planerror("Job column value expected");
      if (run->indexTypes[c] == RUN_VALUE) {
        expectvalueline(VALUE_LINE);
        jobpackvalue(&packed, std::string_view(tokentext, tokenlength));
      } else {
        jobpackposition(&packed, listposition(sizes[c]));
      }
      gettoken();
    }
    auto* job = static_cast<Job*>(arena_alloc(run->jobArena, sizeof(Job)));
    *job = Job{};
    job->id = arena_bytes(run->jobArena, packed.data(), packed.size());
    job->indexCount = columns;
    job->state = JOB_WAIT;
    job->socket = -1;
    list_insertlast(run->jobList, job);
    addjobid(job->id);
  }
  gettoken();
}

void taskstatement(Run* run) {
  if (tokenclass != TOK_NAME) planerror("Name expected");
  auto* task = static_cast<Task*>(mem_alloc(MEM_TAG, sizeof(Task)));
  task->name = copytext(tokentext);
  task->lines = textlistnew();
  bool known = list_find(run->taskList, tokentext) != nullptr;
  list_insertlast(run->taskList, task);
  if (known) planerror("Script name already defined");

  for (;;) {
    int first = getscriptline();
    if (first == TOK_END) break;
    if (first == TOK_NAME && std::strcmp(tokentext, TASKBLOCK_END) == 0) break;
    // The task file's own block end, or a line it cannot hold.
    if (!fitsfileline(tokentext, tokenlength) || std::strcmp(tokentext, TASKBLOCK_END) == 0) {
      // A file written with CR LF line ends shows here first: say so.
      planerror(std::memchr(tokentext, '\r', static_cast<std::size_t>(tokenlength))
                    ? "Task line cannot be written to a task file: it holds a carriage return (CR LF line ends?)"
                    : "Task line cannot be written to a task file");
    }
    list_insertlast(task->lines, copytext(tokentext));
  }
  gettoken();
}

}  // namespace

Run* NewRun() {
  auto* run = static_cast<Run*>(mem_alloc(MEM_TAG, sizeof(Run)));
  *run = Run{};
  run->nodeFileName = dstrnew();
  run->variables = parlistnew();
  run->jobList = list_init(jobfilefree, nameequal, namematch, jobprint);
  run->jobArena = arena_new();
  run->taskList = tasklistnew();
  run->nodeList = nodelistnew();
  run->managerChannel = -1;
  run->taskLock = -1;
  run->retries.timer = -1;
  run->state = RUNSTATE_NEW;
  return run;
}

void FreeRun(Run* run) {
  if (run == nullptr) return;
  // The active-node connections last as long as the run.
  for (ListNode* node = list_firstnode(run->nodeList); node != nullptr;
       node = list_nextnode(run->nodeList, node)) {
    auto* n = static_cast<Node*>(list_nodedata(node));
    if (n->socket >= 0) close(n->socket);
  }
  queue_free(run->jobQueue);
  queue_free(run->readyQueue);
  list_destroy(run->jobList);
  arena_free(run->jobArena);
  list_destroy(run->nodeList);
  list_destroy(run->taskList);
  list_destroy(run->variables);
  dstrfree(run->nodeFileName);
  if (run->retries.timer >= 0) close(run->retries.timer);
  if (run->retries.rootWhy) mem_free(MEM_TAG, run->retries.rootWhy);
  for (int i = 0; run->nodeTurns != nullptr && i < run->nodeCount; ++i) {
    if (run->nodeTurns[i].why) mem_free(MEM_TAG, run->nodeTurns[i].why);
  }
  for (void* block : {static_cast<void*>(run->runName), static_cast<void*>(run->startDir),
                      static_cast<void*>(run->taskFileName), static_cast<void*>(run->indexTypes),
                      static_cast<void*>(run->nodeTurns)}) {
    if (block) mem_free(MEM_TAG, block);
  }
  mem_free(MEM_TAG, run);
}

void runstatement(void* record) {
  auto* run = static_cast<Run*>(record);
  if (tokenclass != TOK_NAME) planerror("Invalid statement keyword");
  if (iskeyword("jobs")) {
    jobsstatement(run);
    return;
  }
  static const struct {
    const char* keyword;
    void (*statement)(Run*);
  } statements[] = {
      {"variable", variablestatement},
      {"indexcount", indexcountstatement},
      {"task", taskstatement},
      {"set", [](Run* r) { setoption(&r->keepRootFiles, &r->keepNodeFiles); }},
      {"configuration",
       [](Run* r) {
         dstrncat(r->nodeFileName, tokentext, std::strlen(tokentext));
         gettoken();
       }},
  };
  for (const auto& entry : statements) {
    if (iskeyword(entry.keyword)) {
      gettoken();
      entry.statement(run);
      return;
    }
  }
  planerror("Unknown statement");
}

int makejobqueues(Run* run) {
  run->jobTotal = list_count(run->jobList);
  run->jobQueue = queue_init(run->jobTotal);
  for (ListNode* node = list_firstnode(run->jobList); node != nullptr;
       node = list_nextnode(run->jobList, node)) {
    auto* job = static_cast<Job*>(list_nodedata(node));
    job->state = JOB_WAIT;
    queue_put(run->jobQueue, job);
  }
  run->execCount = 0;
  run->doneCount = 0;
  return 0;
}

void makeserverqueues(Run* run) {
  int nodes = list_count(run->nodeList);
  run->readyQueue = queue_init(nodes);
  run->busyCount = 0;
  for (ListNode* node = list_firstnode(run->nodeList); node != nullptr;
       node = list_nextnode(run->nodeList, node)) {
    auto* n = static_cast<Node*>(list_nodedata(node));
    n->status = NODE_DOWN;
    n->phase = PHASE_NEW;
  }
  run->downCount = nodes;
  run->nodeCount = nodes;
  run->nodeTurns = static_cast<NodeTurn*>(mem_alloc(MEM_TAG, sizeof(NodeTurn) * (nodes > 0 ? nodes : 1)));
  for (int i = 0; i < nodes; ++i) run->nodeTurns[i] = NodeTurn{};
  run->outNodes = 0;
}

void DispNotice(Run* run, int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = error_format(format, args);
  va_end(args);
  error_report(code, "%s", text.c_str());
  if (run->show.notice) run->show.notice(run->show.data, text.c_str());
}

int DispRead(Run* run, const char* path, bool fatal) {
  if (run->runName == nullptr) run->runName = copytext(path);
  reader = ReaderState{};
  // A carriage return in a task line has its own notice here; in a value
  // the job file refuses it.
  refusecarriagereturns(false);
  int parsed = parsefiletry(path, run, runstatement);
  refusecarriagereturns(true);
  reader = ReaderState{};
  if (parsed == -1) return -1;
  if (parsed == -2) {
    if (fatal) error_exit();
    return -2;
  }
  makejobqueues(run);
  if (dstrlen(run->nodeFileName) == 0) dstrcat(run->nodeFileName, "tessary.nodes");
  if (readservers(dstrtext(run->nodeFileName), run->nodeList) != 0) {
    error_report((fatal ? ERR_FATAL : ERR_NOTICE) | ERR_INPUT,
                 "Cannot read the configuration of nodes from file \"%s\".\nPlease, check the file.\n",
                 dstrtext(run->nodeFileName));
    return -2;
  }
  makeserverqueues(run);
  return 0;
}

int IsNumber(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return 0;
  }
  return 1;
}
