/*
 * Tests the plan model by working on its records directly. parattr is checked against availability
 * tables for every type, domain, attribute and direction, and then for range and random parts and
 * for typed storage. Each release routine is checked by running a construction under the
 * allocation trace and counting tagged allocations left unreleased, which must be zero. Further
 * tests cover the starting states from paralloc and planalloc, lookups and ordering through the
 * list callbacks, packed job columns, and the printed forms of jobs, nodes, tasks, pairs, value
 * lists and parameters.
 */
#include "plan/model.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <type_traits>

#include "common/error.h"
#include "plan/expr.h"
#include "plan/printer.h"
#include "plan/scanner.h"
#include "tests/support/records.h"
#include "tests/support/testsupport.h"

using namespace testsupport;

namespace {

// Each field takes the codes of its own kind only: the Generator's and the
// Dispatcher's kinds of a parameter cannot be mixed, nor a plain number stored.
static_assert(!std::is_assignable_v<decltype(Parameter::genKind)&, RunKind>);
static_assert(!std::is_assignable_v<decltype(Parameter::runKind)&, GenKind>);
static_assert(!std::is_assignable_v<decltype(Parameter::domain)&, int>);
static_assert(!std::is_assignable_v<decltype(Parameter::type)&, DomainKind>);

// The order here sets the columns of the availability tables below: DOM_NONE is column 0 and
// DOM_COMPUTE column 6.
constexpr DomainKind DOMAINS[] = {DOM_NONE,   DOM_CONSTANT, DOM_LIST,   DOM_RANGE,
                                  DOM_SELECT, DOM_RANDOM,   DOM_COMPUTE};

// Availability of each attribute (rows ATTR_FLAGS to ATTR_TREE) in each domain
// (columns in the order of DOMAINS): 0 available, 1 not.
using Availability = const char* [9];
// Row STEP "1110110" reads as none 1, constant 1, list 1, range 0, select 1, random 1, compute 0:
// only a range has a step, and compute answers every attribute with its tree.
constexpr Availability NUMERIC_READ = {
    "1110000",  // FLAGS
    "1110100",  // FROM
    "1110100",  // TO
    "1110110",  // STEP
    "1110100",  // POINTS
    "1111010",  // VALUES
    "1001010",  // DEFAULT
    "0000000",  // ARRAY
    "1111110",  // TREE
};
// This differs from the read table only in the compute column, which is 1 in every row but ARRAY
// because compute refuses all writes.
constexpr Availability NUMERIC_WRITE = {
    "1110001", "1110101", "1110101", "1110111", "1110101",
    "1111011", "1001011", "0000000", "1111111",
};
// Reads and writes are the same for these types: the constant and list DEFAULT, the three select
// attributes and the array are all they have.
constexpr Availability LOGICAL_OR_TEXT = {
    "1111011",  // FLAGS: select mode
    "1111111", "1111111", "1111111", "1111111",
    "1111011",  // VALUES
    "1001011",  // DEFAULT
    "0000000",  // ARRAY
    "1111111",
};

TEST(Parattr, AvailabilityByTypeAndDomain) {
  // Type 0 stands for no type, and every call on it is expected to give 1.
  const int types[] = {PAR_INTEGER, PAR_FLOAT, PAR_LOGICAL, PAR_TEXT, 0};
  for (int type : types) {
    for (int column = 0; column < 7; ++column) {
      for (int attribute = ATTR_FLAGS; attribute <= ATTR_TREE; ++attribute) {
        for (int set = 0; set <= 1; ++set) {
          const bool numeric = type == PAR_INTEGER || type == PAR_FLOAT;
          const Availability& table =
              numeric ? (set ? NUMERIC_WRITE : NUMERIC_READ) : LOGICAL_OR_TEXT;
          // The rows are indexed as attribute - 1, which assumes ATTR_FLAGS is 1 and that the nine
          // attributes are numbered in the order of the rows.
          const int expected = type == 0 ? 1 : table[attribute - 1][column] - '0';
          SCOPED_TRACE(testing::Message() << "type " << type << " domain " << DOMAINS[column]
                                          << " attribute " << attribute << " set " << set);
          Parameter* parameter = paralloc();
          // type and domain only accept their own enum types, so the loop's int is cast here.
          parameter->type = static_cast<ParType>(type);
          parameter->domain = DOMAINS[column];
          // All four presence bits are set so that range and random parts read as available;
          // without them every part read there would give 1.
          parameter->domainFlags = HAS_FROM | HAS_TO | HAS_POINTS | HAS_STEP;
          // This byte copy lets a refused call be checked for leaving the record exactly as it
          // was.
          Parameter before = *parameter;
          // Reads fill a pattern; writes store zeros (null lists and texts).
          unsigned char storage[16];
          // Reads start from a 0xAB pattern so an untouched buffer can be recognised. Writes store
          // zeros, which are null lists, texts and arrays, so parfree has nothing extra to
          // release. Sixteen bytes hold any value of the types passed here.
          std::memset(storage, set ? 0 : 0xAB, sizeof storage);
          unsigned char pattern[16];
          std::memcpy(pattern, storage, sizeof storage);

          EXPECT_EQ(parattr(parameter, set, attribute, storage), expected);
          if (expected == 1) {
            // Only refused calls are checked for side effects; an accepted call may change both
            // the storage and the record.
            EXPECT_EQ(std::memcmp(storage, pattern, sizeof storage), 0) << "storage touched";
            EXPECT_EQ(std::memcmp(&before, parameter, sizeof before), 0) << "record touched";
          }
          parfree(parameter);
        }
      }
    }
  }
}

TEST(Parattr, RangeAndRandomParts) {
  Parameter* range = NewParameter("r", PAR_INTEGER, DOM_RANGE);
  range->integer.fromValue = 4;
  int value = 77;
  // fromValue is set directly without HAS_FROM, so the read is refused and value keeps 77.
  EXPECT_EQ(parattr(range, 0, ATTR_FROM, &value), 1);
  EXPECT_EQ(value, 77);

  value = 9;
  EXPECT_EQ(parattr(range, 1, ATTR_STEP, &value), 0);
  // Writing the step sets exactly HAS_STEP, which shows the flags started at zero.
  EXPECT_EQ(range->domainFlags, HAS_STEP);
  EXPECT_EQ(range->integer.stepValue, 9);

  // Writing the flags replaces the whole word: the bound is there but hidden.
  value = 0;
  EXPECT_EQ(parattr(range, 1, ATTR_FLAGS, &value), 0);
  EXPECT_EQ(parattr(range, 0, ATTR_STEP, &value), 1);
  EXPECT_EQ(range->integer.stepValue, 9);
  parfree(range);

  Parameter* random = NewParameter("x", PAR_FLOAT, DOM_RANDOM);
  double bound = 2.5;
  EXPECT_EQ(parattr(random, 1, ATTR_TO, &bound), 0);
  EXPECT_EQ(random->domainFlags, HAS_TO);
  EXPECT_EQ(random->floating.toValue, 2.5);
  bound = 0;
  EXPECT_EQ(parattr(random, 0, ATTR_TO, &bound), 0);
  EXPECT_EQ(bound, 2.5);
  // A random domain has no step, so even a write is refused.
  EXPECT_EQ(parattr(random, 1, ATTR_STEP, &bound), 1);
  random->pointCount = 12;
  random->domainFlags |= HAS_POINTS;
  value = 0;
  // Points are read into int storage on a float parameter, and the read needs the HAS_POINTS bit
  // that was set by hand.
  EXPECT_EQ(parattr(random, 0, ATTR_POINTS, &value), 0);
  EXPECT_EQ(value, 12);
  parfree(random);
}

TEST(Parattr, TypedStorage) {
  Parameter* floating = NewParameter("f", PAR_FLOAT, DOM_CONSTANT);
  floating->floating.constValue = 0.25;
  double number = 0;
  EXPECT_EQ(parattr(floating, 0, ATTR_DEFAULT, &number), 0);
  EXPECT_EQ(number, 0.25);
  auto* values = HeapCell(1.5);
  // The array attribute takes the address of a pointer, and the record stores that pointer itself;
  // parfree later frees it as floating.valueArray.
  EXPECT_EQ(parattr(floating, 1, ATTR_ARRAY, &values), 0);
  EXPECT_EQ(floating->floating.valueArray, values);
  parfree(floating);

  Parameter* text = NewParameter("t", PAR_TEXT, DOM_CONSTANT);
  char* constant = copytext("abc");
  // The record now holds the copy's pointer, and parfree releases it through text.constValue; the
  // read below gets the same pointer back.
  EXPECT_EQ(parattr(text, 1, ATTR_DEFAULT, &constant), 0);
  char* read = nullptr;
  EXPECT_EQ(parattr(text, 0, ATTR_DEFAULT, &read), 0);
  EXPECT_STREQ(read, "abc");
  parfree(text);

  Parameter* select = NewParameter("s", PAR_LOGICAL, DOM_SELECT);
  select->selectMode = SEL_ANYOF;
  select->selectValues = LogicalList({1, 0});
  select->selectDefaults = LogicalList({0});
  int mode = 0;
  List* list = nullptr;
  // The select mode is read through ATTR_FLAGS into int storage.
  EXPECT_EQ(parattr(select, 0, ATTR_FLAGS, &mode), 0);
  EXPECT_EQ(mode, SEL_ANYOF);
  EXPECT_EQ(parattr(select, 0, ATTR_VALUES, &list), 0);
  EXPECT_EQ(list, select->selectValues);
  EXPECT_EQ(parattr(select, 0, ATTR_DEFAULT, &list), 0);
  EXPECT_EQ(list, select->selectDefaults);
  parfree(select);

  // Every attribute of a compute domain but the array reads the tree.
  Parameter* compute = NewParameter("c", PAR_INTEGER, DOM_COMPUTE);
  compute->exprTree = IntConst(3);
  for (int attribute : {ATTR_FLAGS, ATTR_FROM, ATTR_DEFAULT, ATTR_TREE}) {
    ExprNode* tree = nullptr;
    EXPECT_EQ(parattr(compute, 0, attribute, &tree), 0);
    // Each attribute gives the stored tree pointer itself, not a copy.
    EXPECT_EQ(tree, compute->exprTree);
  }
  parfree(compute);
}

TEST(Paralloc, StartsEmptyAndDisplayed) {
  Parameter* parameter = paralloc();
  Parameter expected;
  // The expected record is zeroed with memset as well, so that padding bytes compare equal in the
  // memcmp.
  std::memset(&expected, 0, sizeof expected);
  expected.display = 1;
  EXPECT_EQ(std::memcmp(parameter, &expected, sizeof expected), 0);
  parfree(parameter);
}

// Runs body in a child with the allocation trace on and returns the number of
// tagged allocations it did not release.
int Unreleased(const std::function<void()>& body) {
  // The trace goes to a temporary file and is switched on inside the body run by RunChild, so only
  // the body's allocations are counted.
  testsupport::TempDir dir;
  std::string trace = dir / "trace";
  auto result = testsupport::RunChild([&] {
    mem_seton(OUT_FILE, trace.c_str());
    body();
  });
  // A failed body fails the test with its error output, and the count still comes back.
  EXPECT_EQ(result.status, 0) << result.err;
  std::istringstream lines(testsupport::ReadFile(trace));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    // Each line starting "malloc" adds one and each starting "free" takes one away: three
    // allocations and two frees leave 1, and a double free would push the count below zero.
    if (line.rfind("malloc", 0) == 0) ++count;
    if (line.rfind("free", 0) == 0) --count;
  }
  return count;
}

TEST(Release, RecordsReleaseEverythingTheyOwn) {
  struct Case {
    const char* what;
    std::function<void()> body;
  };
  const Case cases[] = {
      {"text select with value array",
       [] {
         Parameter* p = NewParameter("t", PAR_TEXT, DOM_SELECT);
         p->label = copytext("label");
         p->firstWidget = copytext(".par.t.a");
         p->lastWidget = copytext(".par.t.b");
         p->selectValues = TextList({"a", "b"});
         p->selectDefaults = TextList({"b"});
         p->valueCount = 2;
         // valueCount is 2 to match this array, so parfreearrays frees both texts before the
         // array.
         p->text.valueArray = static_cast<char**>(mem_alloc(MEM_TAG, 2 * sizeof(char*)));
         p->text.valueArray[0] = copytext("a");
         p->text.valueArray[1] = copytext("b");
         parfree(p);
       }},
      {"text constant",
       [] {
         Parameter* p = NewParameter("t", PAR_TEXT, DOM_CONSTANT);
         p->text.constValue = copytext("value");
         parfree(p);
       }},
      {"integer list with value array",
       [] {
         Parameter* p = NewParameter("n", PAR_INTEGER, DOM_LIST);
         p->valueList = IntList({1, 2, 3});
         p->integer.valueArray = static_cast<int*>(mem_alloc(MEM_TAG, 3 * sizeof(int)));
         p->valueCount = 3;
         parfree(p);
       }},
      {"compute tree",
       [] {
         Parameter* p = NewParameter("c", PAR_FLOAT, DOM_COMPUTE);
         p->exprTree = tnodebinary(TOK_PLUS, Reference(p), tnodeunary(FN_SQRT, FloatConst(2)));
         parfree(p);
       }},
      {"run variable with list texts",
       [] {
         Parameter* p = NewParameter("v", 0);
         p->runKind = RUN_LIST;
         p->valueList = TextList({"x", "y"});
         p->valueCount = 2;
         // These entries point at the texts inside valueList. If parfree freed them as well, they
         // would be freed twice and the count would go below zero.
         p->listValues = static_cast<char**>(mem_alloc(MEM_TAG, 2 * sizeof(char*)));
         p->listValues[0] = static_cast<char*>(list_first(p->valueList));
         p->listValues[1] = static_cast<char*>(list_next(p->valueList));
         parfree(p);
       }},
      {"job with columns and job file",
       [] {
         auto* job = static_cast<Job*>(mem_alloc(MEM_TAG, sizeof(Job)));
         std::memset(job, 0, sizeof *job);
         // The length of 4 keeps the terminating zero after "001", so the identifier ends before
         // the packed columns.
         std::string packed("001", 4);
         jobpackvalue(&packed, "v");
         jobpackposition(&packed, 1);
         job->id = copytext(packed);
         job->indexCount = 2;
         job->jobFileName = copytext(".ovjob.1.001");
         List* jobs = joblistnew();
         list_insertlast(jobs, job);
         list_destroy(jobs);
       }},
      {"node with a running script",
       [] {
         static const char SCRIPT_NAME[] = "nodestart";
         auto* script = static_cast<Job*>(mem_alloc(MEM_TAG, sizeof(Job)));
         std::memset(script, 0, sizeof *script);
         script->id = const_cast<char*>(SCRIPT_NAME);  // not owned
         script->jobFileName = copytext(".ovjob.1.nodestart");
         auto* node = static_cast<Node*>(mem_alloc(MEM_TAG, sizeof(Node)));
         std::memset(node, 0, sizeof *node);
         node->name = copytext("0");
         node->host = copytext("host");
         node->user = copytext("user");
         node->password = copytext("secret");
         node->managerId = copytext("7");
         node->script = script;
         List* nodes = nodelistnew();
         list_insertlast(nodes, node);
         list_destroy(nodes);
       }},
      {"plan with tables, tasks and pairs",
       [] {
         Plan* plan = planalloc();
         list_insertlast(plan->parameters, NewParameter("p", PAR_INTEGER));
         auto* table = static_cast<Table*>(mem_alloc(MEM_TAG, sizeof(Table)));
         table->name = copytext("T");
         table->entries = assoclistnew();
         auto* entry = static_cast<TableEntry*>(mem_alloc(MEM_TAG, sizeof(TableEntry)));
         entry->key = copytext("k");
         entry->values = TextList({"a", "b"});
         list_insertlast(table->entries, entry);
         list_insertlast(plan->tables, table);
         auto* task = static_cast<Task*>(mem_alloc(MEM_TAG, sizeof(Task)));
         task->name = copytext("main");
         task->lines = TextList({"execute run"});
         list_insertlast(plan->tasks, task);
         dstrcat(plan->nodeFileName, "tessary.nodes");
         // The plan is released only through planfree, so the parameter, the table with its entry
         // and the task must all go with its lists.
         planfree(plan);

         List* pairs = pairlistnew();
         auto* pair = static_cast<Pair*>(mem_alloc(MEM_TAG, sizeof(Pair)));
         pair->name = copytext("n");
         pair->value = copytext("1");
         list_insertlast(pairs, pair);
         list_destroy(pairs);
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(Unreleased(c.body), 0) << c.what;
}

TEST(Planalloc, StartsEmpty) {
  Plan* plan = planalloc();
  ASSERT_NE(plan, nullptr);
  EXPECT_TRUE(list_isempty(plan->parameters));
  EXPECT_TRUE(list_isempty(plan->tables));
  EXPECT_TRUE(list_isempty(plan->tasks));
  EXPECT_EQ(dstrlen(plan->nodeFileName), 0);
  EXPECT_EQ(plan->keepRootFiles, 0);
  EXPECT_EQ(plan->keepNodeFiles, 0);
  planfree(plan);
}

TEST(ListCallbacks, LookupsByKey) {
  List* parameters = parlistnew();
  Parameter* size = NewParameter("Size", PAR_INTEGER);
  list_insertlast(parameters, size);
  EXPECT_EQ(list_find(parameters, "Size"), size);
  // Name lookup is case sensitive.
  EXPECT_EQ(list_find(parameters, "size"), nullptr);
  // Equality-only compares keep insertion order and report an equal name.
  EXPECT_EQ(list_insert(parameters, NewParameter("Other", PAR_INTEGER)), 1);
  EXPECT_EQ(list_insert(parameters, NewParameter("Size", PAR_TEXT)), 2);
  list_destroy(parameters);

  Table a{copytext("a"), nullptr};
  Table b{copytext("b"), nullptr};
  // namecompare orders names in the reverse of their text order: "a" against "b" is positive.
  // nameequal gives -1 for different names.
  EXPECT_GT(namecompare(&a, &b), 0);
  EXPECT_LT(namecompare(&b, &a), 0);
  EXPECT_EQ(namecompare(&a, &a), 0);
  EXPECT_EQ(nameequal(&a, &b), -1);
  mem_free(MEM_TAG, a.name);
  mem_free(MEM_TAG, b.name);

  List* floats = FloatList({0.5, 2});
  const double two = 2.0;
  const double other = 2.0000001;
  EXPECT_EQ(*static_cast<double*>(list_find(floats, &two)), 2.0);
  // Float lookup is exact: a value that differs from 2.0 in the seventh decimal place is not
  // found.
  EXPECT_EQ(list_find(floats, &other), nullptr);
  list_destroy(floats);

  List* ints = IntList({3, -4});
  const int minusfour = -4;
  EXPECT_EQ(*static_cast<int*>(list_find(ints, &minusfour)), -4);
  list_destroy(ints);

  List* texts = TextList({"abc", "ab"});
  EXPECT_STREQ(static_cast<char*>(list_find(texts, "ab")), "ab");
  // Text lookup matches the whole text, so "a" does not find "abc" or "ab".
  EXPECT_EQ(list_find(texts, "a"), nullptr);
  list_destroy(texts);
}

// A job keeps its column values packed behind its identifier; each column
// reads back as it was packed, whatever the columns before it hold.
TEST(JobColumns, ReadBackAsPacked) {
  struct Column {
    int position;  // -1 for a value column
    const char* value;
  };
  // The positions include values on both sides of 64 and 16384, and the largest int; the value
  // columns include an empty text, a space and bytes above 0x7e.
  const Column columns[] = {{0, nullptr},       {63, nullptr},     {64, nullptr}, {-1, ""},
                            {16383, nullptr},   {-1, "a b"},       {16384, nullptr},
                            {INT_MAX, nullptr}, {-1, "\x7f\x80\xff"}, {1, nullptr}};
  // The length of 6 keeps the zero after "job-7", so the id still reads as "job-7" with the
  // columns packed after it.
  std::string packed("job-7", 6);
  for (const Column& column : columns) {
    if (column.value) jobpackvalue(&packed, column.value);
    else jobpackposition(&packed, column.position);
  }
  Job job{};
  job.id = packed.data();
  job.indexCount = static_cast<int>(std::size(columns));
  EXPECT_STREQ(job.id, "job-7");
  for (int c = 0; c < job.indexCount; ++c) {
    SCOPED_TRACE(c);
    const Column& column = columns[c];
    // A value column gives -1 as its list index, and a position column gives a null value text.
    EXPECT_EQ(job.listIndex(c), column.value ? -1 : column.position);
    if (column.value) EXPECT_STREQ(job.valueTexts(c), column.value);
    else EXPECT_EQ(job.valueTexts(c), nullptr);
  }
  // Columns outside 0 to indexCount - 1 give -1 and null instead of reading past the packed data.
  for (int outside : {-1, job.indexCount}) {
    EXPECT_EQ(job.listIndex(outside), -1);
    EXPECT_EQ(job.valueTexts(outside), nullptr);
  }
}

TEST(ListCallbacks, PrintForms) {
  char id[] = "007";
  Job plain{};
  plain.id = id;
  std::string packed("007", 4);
  jobpackvalue(&packed, "abc");
  jobpackposition(&packed, 3);
  // The copy keeps plain's fields and swaps in the packed identifier with two columns.
  Job columns = plain;
  columns.id = packed.data();
  columns.indexCount = 2;

  char name[] = "0", host[] = "node1", user[] = "me", line[] = "execute run";
  Node node{};
  node.name = name;
  node.host = host;
  node.user = user;
  Node bare{};
  bare.name = name;

  char main[] = "main";
  Task empty{main, textlistnew()};
  Task full{main, textlistnew()};
  list_insertlast(full.lines, copytext(line));
  list_insertlast(full.lines, copytext(""));
  // A task with a null name and null lines prints an empty name and no lines.
  Task nameless{};

  char pairname[] = "n", pairvalue[] = "1";
  Pair pair{pairname, pairvalue};

  List* ints = IntList({1, -2});
  List* logicals = LogicalList({1, 0});
  List* floats = FloatList({2.0, 0.1234567, 1234567.0});
  List* texts = TextList({"a\"b\\c", "line\nend"});

  struct Case {
    std::string printed;
    const char* expected;
  };
  const Case cases[] = {
      {Captured([&](FILE* s) { jobprint(s, &plain); }), "job 007\n"},
      {Captured([&](FILE* s) { jobprint(s, &columns); }), "job 007 \"abc\" 3\n"},
      {Captured([&](FILE* s) { nodeprint(s, &node); }), "node: 0, host: node1, user: me\n"},
      {Captured([&](FILE* s) { nodeprint(s, &bare); }), "node: 0, host: , user: \n"},
      {Captured([&](FILE* s) { taskprint(s, &empty); }), "task main\nendtask\n"},
      {Captured([&](FILE* s) { taskprint(s, &full); }), "task main\nexecute run\n\nendtask\n"},
      {Captured([&](FILE* s) { taskprint(s, &nameless); }), "task \nendtask\n"},
      {Captured([&](FILE* s) { pairprint(s, &pair); }), "(n,1) "},
      {Captured([&](FILE* s) { list_print(s, ints); }), " 1 -2"},
      {Captured([&](FILE* s) { list_print(s, logicals); }), " true false"},
      {Captured([&](FILE* s) { list_print(s, floats); }), " 2 0.123457 1.23457e+06"},
      {Captured([&](FILE* s) { list_print(s, texts); }), " \"a\\\"b\\\\c\" \"line\nend\""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.printed, c.expected);

  // The tasks are on the stack, so only their line lists are destroyed here.
  list_destroy(empty.lines);
  list_destroy(full.lines);
  for (List* list : {ints, logicals, floats, texts}) list_destroy(list);
}

TEST(ListCallbacks, ParameterPrintIsTheStatement) {
  Parameter* parameter = NewParameter("n", PAR_INTEGER, DOM_CONSTANT);
  parameter->integer.constValue = 5;
  DynString* statement = dstrnew();
  parprint(parameter, statement);
  // parlistprint writes the same statement text that parprint builds.
  EXPECT_EQ(Captured([&](FILE* s) { parlistprint(s, parameter); }), dstrtext(statement));
  EXPECT_STREQ(dstrtext(statement), "parameter n integer default 5;\n");
  dstrfree(statement);
  parfree(parameter);
}

TEST(ListCallbacks, ValueListsByType) {
  // A type outside the four gives no list.
  EXPECT_EQ(valuelistnew(0), nullptr);
  struct Case {
    int type;
    ListPrint print;
  };
  for (Case c : {Case{PAR_INTEGER, intprint}, Case{PAR_FLOAT, floatprint},
                 Case{PAR_LOGICAL, logicalprint}, Case{PAR_TEXT, textprint}}) {
    List* list = valuelistnew(c.type);
    EXPECT_EQ(list->print, c.print);
    // Every value list releases its cells with valuefree and differs only in its print callback.
    EXPECT_EQ(list->destroy, valuefree);
    list_destroy(list);
  }
}

}  // namespace
