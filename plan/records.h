// The records of the plan model and of a run, and the codes their fields
// take.
#pragma once

#include <string>
#include <string_view>

#include "common/list.h"
#include "plan/dstring.h"

struct ExprNode;

// The codes of the records. Each kind is an enumeration of its own over int,
// so a code of one kind cannot be stored in a field of another; the values
// are those that files and callers rely on.

// Parameter types; a new parameter's type is 0 until set.
enum ParType : int {
  PAR_INTEGER = 1,
  PAR_FLOAT = 2,
  PAR_LOGICAL = 3,
  PAR_TEXT = 4,
};

// Domain kinds.
enum DomainKind : int {
  DOM_NONE = 0,
  DOM_CONSTANT = 1,
  DOM_LIST = 2,
  DOM_RANGE = 3,
  DOM_SELECT = 4,
  DOM_RANDOM = 5,
  DOM_COMPUTE = 8,
};

// Select modes.
enum SelectMode : int {
  SEL_ONEOF = 1,
  SEL_ANYOF = 2,
};

// Bits of domainFlags: which parts of a range or random domain were given.
enum DomainFlag : int {
  HAS_FROM = 1,
  HAS_TO = 2,
  HAS_POINTS = 4,
  HAS_STEP = 8,
};

// Attributes for parattr.
enum ParAttr : int {
  ATTR_FLAGS = 1,
  ATTR_FROM = 2,
  ATTR_TO = 3,
  ATTR_STEP = 4,
  ATTR_POINTS = 5,
  ATTR_VALUES = 6,
  ATTR_DEFAULT = 7,
  ATTR_ARRAY = 8,
  ATTR_TREE = 9,
};

// genKind, in the Generator: how the run writer emits the parameter; 0
// before the first write.
enum GenKind : int {
  GEN_CONSTANT = 1,
  GEN_LIST = 2,
  GEN_RANDOM = 3,
  GEN_COMPUTE = 4,
};
// runKind, in the Dispatcher: the kind of a run variable; 0 at creation.
enum RunKind : int {
  RUN_CONSTANT = 1,
  RUN_LIST = 2,
  RUN_VALUE = 3,
};

constexpr int VALUE_TEXT_SIZE = 256;  // valueText: at most 255 characters

// Typed domain data. Which fields mean something depends on the domain (see
// the domain table of the plan language); the rest stay zero.
struct IntegerData {
  int constValue;
  int fromValue;
  int toValue;
  int stepValue;
  int enumValue;    // running value of a range by step
  int* valueArray;  // valueCount values, built by the run writer; owned
  int intValue;     // the value produced last
};

struct FloatData {
  double constValue;
  double fromValue;
  double toValue;
  double stepValue;
  double enumValue;
  double* valueArray;
  double floatValue;
};

struct LogicalData {
  int constValue;  // 1 true, 0 false
  int* valueArray;
};
// The name of a logical value: "true" for any value but 0, "false" for 0.
const char* logicalname(int value);

struct TextData {
  char* constValue;    // owned
  char** valueArray;   // valueCount owned texts
};

struct Parameter {
  char* name;
  int display;  // 1: the Generator shows a panel
  char* label;
  char* firstWidget;
  char* lastWidget;
  int frameHeight;
  ParType type;  // 0 until set
  DomainKind domain;

  // Domain data shared by the types.
  int domainFlags;       // DomainFlag bits (range, random)
  int pointCount;
  int enumIndex;
  SelectMode selectMode;
  List* valueList;       // DOM_LIST: cells of the parameter's type
  List* selectValues;    // DOM_SELECT: all listed values
  List* selectDefaults;  // DOM_SELECT: the selected values
  ExprNode* exprTree;    // DOM_COMPUTE

  // Domain data by type: the member of the parameter's type is the one in use.
  IntegerData integer;
  FloatData floating;
  LogicalData logical;
  TextData text;

  // Generation state.
  char valueText[VALUE_TEXT_SIZE];
  GenKind genKind;  // Generator
  RunKind runKind;  // Dispatcher
  int valueCount;
  int valueIndex;
  int column;
  char** listValues;  // Dispatcher: points at the texts of valueList; the array is owned
};

struct TableEntry {
  char* key;
  List* values;  // texts
};

struct Table {
  char* name;
  List* entries;  // TableEntry
};

struct Task {
  char* name;
  List* lines;  // texts, without line ends
};

struct Node;

// A job of a run, or a run of a script. A run holds millions of jobs, so a
// job's column values are packed behind its identifier in one block: id
// points at the identifier and its NUL, followed by one entry per column
// (see jobpackposition, jobpackvalue); listIndex and valueTexts read them.
struct Job {
  char* id;  // for a script: the task name, not owned
  int indexCount;
  int state;
  char* jobFileName;
  Node* node;
  int socket;
  int cell;
  int canvasItem;

  // The list position of a list column; -1 for any other column.
  int listIndex(int column) const;
  // The value text of a value column; null for any other column.
  const char* valueTexts(int column) const;
};

// Append the next column entry to the packed text of a job: its identifier
// and NUL, then its columns in order. A position is at least 0; a value text
// holds no NUL.
void jobpackposition(std::string* packed, int position);
void jobpackvalue(std::string* packed, std::string_view text);

struct Node {
  char* name;
  char* host;
  char* user;
  char* password;
  int version;
  char* managerId;
  int status;
  int socket;
  int port;
  int jobsDone;
  Job* script;
  int phase;
  int starterChannel;
};

// Longest host, user and password of a node that a node start carries: the
// node starter takes no longer ones, so the Dispatcher does not send them.
constexpr int NODE_MAXWORD = 127;

struct Pair {
  char* name;
  char* value;
};

struct Plan {
  List* parameters;  // Parameter, in statement order
  int undefinedCount;
  int jobCount;
  List* tables;  // Table
  List* tasks;   // Task
  int keepRootFiles;
  int keepNodeFiles;
  DynString* nodeFileName;  // empty when the plan names no node file
};
