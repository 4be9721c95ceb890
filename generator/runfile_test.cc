#include "generator/runfile.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "tests/support/plan.h"
#include "tests/support/testsupport.h"
#include "tests/support/values.h"

namespace {

using testsupport::ChildResult;
using testsupport::Enumerate;
using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;
using testsupport::TestPlan;
using testsupport::WriteFile;

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The job lines of a run file, between "jobs" and "endjobs".
std::vector<std::string> JobLines(const std::string& run) {
  std::vector<std::string> all = Lines(run), jobs;
  bool inside = false;
  for (const std::string& line : all) {
    if (line == "endjobs") break;
    if (inside) jobs.push_back(line);
    if (line == "jobs") inside = true;
  }
  return jobs;
}

std::string LineStartingWith(const std::string& run, const std::string& start) {
  for (const std::string& line : Lines(run)) {
    if (line.compare(0, start.size(), start) == 0) return line;
  }
  return "";
}

std::set<std::string> DirectoryEntries(const std::string& path) {
  std::vector<std::string> names = testsupport::Entries(path);
  return std::set<std::string>(names.begin(), names.end());
}

int Unquote(const std::string& word) { return std::stoi(word.substr(1, word.size() - 2)); }

// Parses the plan, counts its jobs and writes its run in a child whose
// reports go to standard error.
ChildResult WriteRunInChild(const std::string& plan, const std::string& path) {
  return RunChild([&] {
    error_seton(OUT_STDERR);
    TestPlan parsed(plan);
    CountJobs(parsed.get());
    printf("%d", WriteRun(parsed.get(), path.c_str()));
  });
}

TEST(RunFileTest, JobNumbersArePaddedToTheWidthOfTheJobCount) {
  struct Case {
    int jobs;
    const char* first;
    const char* last;
  };
  const Case cases[] = {{1, "0", "0"}, {9, "0 0", "8 8"}, {10, "00 0", "09 9"},
                        {100, "000 0", "099 99"}, {101, "000 0", "100 100"}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobs);
    std::string n = std::to_string(c.jobs);
    TestPlan plan(c.jobs == 1 ? "parameter n integer default 1;"
                              : "parameter n integer range from 1 to " + n + " points " + n + ";");
    CountJobs(plan.get());
    ASSERT_EQ(WriteRun(plan.get(), (dir / "r.run").c_str()), 0);
    std::vector<std::string> jobs = JobLines(ReadFile(dir / "r.run"));
    ASSERT_EQ(jobs.size(), static_cast<size_t>(c.jobs));
    EXPECT_EQ(jobs.front(), c.first);
    EXPECT_EQ(jobs.back(), c.last);
  }
}

// The list line of a random parameter holds the drawn values, and every job's
// computed value is made from the value at that job's list position.
TEST(RunFileTest, ComputedValuesFollowTheRandomValuesOfTheirJob) {
  TempDir dir;
  TestPlan plan(
      "parameter r integer random from 1 to 1000 points 3;"
      "parameter once integer random from 1 to 1000 points 1;"
      "parameter fresh integer random from 1 to 1000;"
      "parameter twice integer compute r * 2;"
      "parameter next integer compute fresh + 1;");
  CountJobs(plan.get());
  ASSERT_EQ(WriteRun(plan.get(), (dir / "r.run").c_str()), 0);
  std::string run = ReadFile(dir / "r.run");
  std::vector<std::string> list = Words(LineStartingWith(run, "variable r "));
  ASSERT_EQ(list.size(), 8u) << run;  // variable r index 0 list "a" "b" "c";
  list.back().pop_back();
  EXPECT_EQ(LineStartingWith(run, "variable once ").substr(0, 24), "variable once constant \"");
  EXPECT_EQ(LineStartingWith(run, "variable fresh "), "variable fresh index 1 value;");
  EXPECT_EQ(LineStartingWith(run, "indexcount"), "indexcount 4");
  std::vector<std::string> jobs = JobLines(run);
  ASSERT_EQ(jobs.size(), 3u);
  for (int job = 0; job < 3; ++job) {
    std::vector<std::string> columns = Words(jobs[job]);
    ASSERT_EQ(columns.size(), 5u) << jobs[job];
    EXPECT_EQ(columns[1], std::to_string(job));
    EXPECT_EQ(Unquote(columns[3]), 2 * Unquote(list[5 + job]));
    EXPECT_EQ(Unquote(columns[4]), Unquote(columns[2]) + 1);
  }
}

// Values computed from list positions repeat with them across the jobs, so
// the writer may take them again instead of computing them anew: every job
// must still get the value of its own positions, an expression that reads
// another compute parameter must see that parameter's value of the same job,
// and each parameter ends holding the value of the last job.
TEST(RunFileTest, ComputedValuesMatchTheirJobWhenTheyRepeat) {
  TempDir dir;
  TestPlan plan(
      "parameter a integer range from 1 to 12 points 12;"
      "parameter b integer range from 0 to 2 points 3;"
      "parameter c text select anyof \"x\" \"y\" default \"x\" \"y\";"
      "parameter d integer compute a * 100 + b;"
      "parameter e integer compute b * 7;"
      "parameter f integer compute d + 1;"
      "parameter g float compute 2.5;");
  for (int write = 0; write < 2; ++write) {
    CountJobs(plan.get());
    ASSERT_EQ(WriteRun(plan.get(), (dir / "r.run").c_str()), 0);
    std::vector<std::string> jobs = JobLines(ReadFile(dir / "r.run"));
    ASSERT_EQ(jobs.size(), 72u);
    for (std::size_t job = 0; job < jobs.size(); ++job) {
      std::vector<std::string> columns = Words(jobs[job]);
      ASSERT_EQ(columns.size(), 8u) << jobs[job];
      int a = job % 12 + 1, b = job / 12 % 3, c = job / 36;
      EXPECT_EQ(columns[1], std::to_string(a - 1)) << jobs[job];
      EXPECT_EQ(columns[2], std::to_string(b)) << jobs[job];
      EXPECT_EQ(columns[3], std::to_string(c)) << jobs[job];
      EXPECT_EQ(Unquote(columns[4]), a * 100 + b) << jobs[job];
      EXPECT_EQ(Unquote(columns[5]), b * 7) << jobs[job];
      EXPECT_EQ(Unquote(columns[6]), a * 100 + b + 1) << jobs[job];
      EXPECT_EQ(columns[7], "\"2.5\"") << jobs[job];
    }
    EXPECT_STREQ(plan["d"]->valueText, "1202");
    EXPECT_EQ(plan["d"]->integer.intValue, 1202);
    EXPECT_STREQ(plan["e"]->valueText, "14");
    EXPECT_STREQ(plan["f"]->valueText, "1203");
    EXPECT_STREQ(plan["g"]->valueText, "2.5");
    EXPECT_EQ(plan["g"]->floating.floatValue, 2.5);
    // The write leaves every list at its first position: the jobs written
    // again from there are the same.
    char* text = nullptr;
    std::size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    ASSERT_EQ(WriteJobs(plan->parameters, 72, stream), 0);
    fclose(stream);
    EXPECT_EQ(JobLines(std::string(text, size)), jobs);
    free(text);
  }
}

// Each write rebuilds the value arrays; a list that changed size in between
// must neither leak nor overrun (checked under the sanitizers).
TEST(RunFileTest, RepeatedWritesRebuildTheValueArrays) {
  TempDir dir;
  TestPlan plan(
      "parameter t text select anyof \"a\" \"b\" \"c\" default \"a\" \"b\" \"c\";"
      "parameter n integer range from 1 to 4 points 4;");
  CountJobs(plan.get());
  ASSERT_EQ(WriteRun(plan.get(), (dir / "1.run").c_str()), 0);
  list_remove(plan["t"]->selectDefaults, list_first(plan["t"]->selectDefaults));
  plan["n"]->pointCount = 1;
  CountJobs(plan.get());
  ASSERT_EQ(WriteRun(plan.get(), (dir / "2.run").c_str()), 0);
  EXPECT_EQ(JobLines(ReadFile(dir / "1.run")).size(), 12u);
  EXPECT_EQ(JobLines(ReadFile(dir / "2.run")).size(), 2u);
  EXPECT_EQ(LineStartingWith(ReadFile(dir / "2.run"), "variable n"), "variable n constant \"1\";");
}

// Numbers are written, and read back into the value arrays, with a decimal
// point whatever the process locale (Tk may set one with a decimal comma).
TEST(RunFileTest, NumbersIgnoreTheProcessLocale) {
  TempDir dir;
  ChildResult child = RunChild([&] {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    bool comma = false;
    for (const char* name : names) comma = comma || setlocale(LC_ALL, name) != nullptr;
    if (!comma) _exit(77);
    TestPlan plan("parameter f float range from 0 to 1 points 3; parameter h float compute f * 0.5;");
    CountJobs(plan.get());
    _exit(WriteRun(plan.get(), (dir / "r.run").c_str()) == 0 ? 0 : 1);
  });
  if (child.status == 77) GTEST_SKIP() << "no decimal-comma locale installed";
  ASSERT_EQ(child.status, 0);
  EXPECT_EQ(ReadFile(dir / "r.run"),
            "set rootfiles delete;\nset nodefiles delete;\n"
            "variable f index 0 list \"0\" \"0.5\" \"1\";\nvariable h index 1 value;\nindexcount 2\n"
            "jobs\n0 0 \"0\"\n1 1 \"0.25\"\n2 2 \"0.5\"\nendjobs\n");
}

// The run a plan gives with the writer keeping at most max computed values
// to take again, and what each compute parameter held after it. The random
// draws start from seed, so that two writes draw the same values.
struct KeptWrite {
  int result;
  std::string run;
  std::string held;  // every compute parameter's last value text
  long long kept;
};

KeptWrite WriteKept(const std::string& text, long long max, unsigned seed) {
  TestPlan plan(text);
  CountJobs(plan.get());
  long long previous = SetKnownValuesMax(max);
  srand(seed);
  char* bytes = nullptr;
  std::size_t size = 0;
  FILE* stream = open_memstream(&bytes, &size);
  KeptWrite write{WriteRunFile(plan.get(), stream), "", "", KnownValuesKept()};
  fclose(stream);
  write.run.assign(bytes, size);
  free(bytes);
  SetKnownValuesMax(previous);
  list_foreach(plan->parameters, [&](void* element) {
    auto* parameter = static_cast<Parameter*>(element);
    if (parameter->domain == DOM_COMPUTE) write.held += std::string(parameter->valueText) + " ";
  });
  return write;
}

// A plan of a few lists (numbers, drawn numbers, texts and logicals, each
// with 1 to 8 values), a constant, a fresh random number, and compute
// parameters over all of them and over each other.
std::string RandomComputePlan(std::mt19937& random) {
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::vector<std::string> numbers{"k"};
  std::string text = "parameter k integer default 3;\n";
  for (int i = 0, lists = 1 + below(4); i < lists; ++i) {
    std::string name = "l" + std::to_string(i), count = std::to_string(1 + below(8));
    switch (below(5)) {
      case 0: text += "parameter " + name + " integer range from -3 to 20 points " + count + ";\n"; break;
      case 1: text += "parameter " + name + " float range from 0 to 2.5 points " + count + ";\n"; break;
      case 2: text += "parameter " + name + " integer random from 1 to 50 points " + count + ";\n"; break;
      case 3: text += "parameter " + name + " text select anyof \"x\" \"y\" \"z\" default \"x\" \"z\";\n"; break;
      default: text += "parameter " + name + " logical select anyof true false default true false;\n"; break;
    }
    if (text.find("parameter " + name + " text") == std::string::npos &&
        text.find("parameter " + name + " logical") == std::string::npos) {
      numbers.push_back(name);
    }
  }
  if (below(3) == 0) {
    text += "parameter fresh integer random from 1 to 9;\n";
    numbers.push_back("fresh");
  }
  std::function<std::string(int)> operand = [&](int depth) -> std::string {
    static const char* const OPERATORS[] = {" + ", " - ", " * ", " / ", " % "};
    switch (depth > 2 ? below(2) : below(4)) {
      case 0: return numbers[below(static_cast<int>(numbers.size()))];
      case 1: return below(2) ? std::to_string(1 + below(9)) : "0.5";
      default: return "(" + operand(depth + 1) + OPERATORS[below(5)] + operand(depth + 1) + ")";
    }
  };
  for (int i = 0, computes = 1 + below(4); i < computes; ++i) {
    std::string name = "c" + std::to_string(i);
    text += "parameter " + name + (below(2) ? " integer" : " float") + " compute " + operand(0) + ";\n";
    numbers.push_back(name);
  }
  return text;
}

// Values kept to be taken again for later jobs give the run that computing
// every value for its job gives, byte for byte, and leave each parameter
// holding the same last value; over random plans, and at the edges of when
// values are kept: the fewest jobs per combination that lets them, and a
// table that fills what may be kept.
TEST(RunFileTest, KeptValuesWriteWhatComputingEveryValueWrites) {
  std::mt19937 random(20240611);
  int keeping = 0;
  const int plans = 300;
  for (int i = 0; i < plans; ++i) {
    std::string text = RandomComputePlan(random);
    KeptWrite kept = WriteKept(text, KNOWN_VALUES_MAX, i);
    KeptWrite computed = WriteKept(text, 0, i);
    ASSERT_EQ(computed.kept, 0);
    ASSERT_EQ(kept.result, computed.result) << text;
    ASSERT_EQ(kept.run, computed.run) << text;
    ASSERT_EQ(kept.held, computed.held) << text;
    if (kept.kept > 0) ++keeping;
  }
  // Enough of them kept values for the comparison to mean something.
  EXPECT_GT(keeping, plans / 4);

  const std::string lists = "parameter a integer range from 1 to 32 points 32;\n"
                            "parameter b integer range from 1 to 3 points 3;\n";
  const struct {
    std::string plan;
    long long max;
    long long kept;
  } edges[] = {
      // An integer is kept from 32 jobs per combination, a float from 8.
      {lists + "parameter p integer compute b * 2;", KNOWN_VALUES_MAX, 3},
      {"parameter a integer range from 1 to 31 points 31;\nparameter b integer range from 1 to 3 points 3;\n"
       "parameter p integer compute b * 2;",
       KNOWN_VALUES_MAX, 0},
      {"parameter a integer range from 1 to 8 points 8;\nparameter b integer range from 1 to 3 points 3;\n"
       "parameter q float compute b * 0.5;",
       KNOWN_VALUES_MAX, 3},
      {"parameter a integer range from 1 to 7 points 7;\nparameter b integer range from 1 to 3 points 3;\n"
       "parameter q float compute b * 0.5;",
       KNOWN_VALUES_MAX, 0},
      // The first table fills what may be kept, and the next does not fit;
      // one table as large as may be kept.
      {lists + "parameter c integer range from 1 to 8 points 8;\n"
               "parameter p float compute a * 0.5 + b;\nparameter q float compute a + b * 0.5;",
       96, 96},
      {lists + "parameter c integer range from 1 to 8 points 8;\n"
               "parameter p float compute a * 0.5 + b;\nparameter q float compute b * 0.5;",
       95, 3},
      {"parameter a integer range from 1 to 512 points 512;\nparameter b integer range from 1 to 256 points 256;\n"
       "parameter c integer range from 1 to 8 points 8;\nparameter p float compute a * 0.5 + b;",
       KNOWN_VALUES_MAX, KNOWN_VALUES_MAX},
  };
  for (const auto& edge : edges) {
    SCOPED_TRACE(edge.plan);
    KeptWrite kept = WriteKept(edge.plan, edge.max, 1);
    KeptWrite computed = WriteKept(edge.plan, 0, 1);
    EXPECT_EQ(kept.kept, edge.kept);
    ASSERT_EQ(kept.result, 0);
    EXPECT_TRUE(kept.run == computed.run);
    EXPECT_EQ(kept.held, computed.held);
  }
}

// A task line's "$" that names no parameter, nor the job's number, node or
// run, loses its "$" in the jobs: the run is written with the lines as they
// are, and each such name is warned about once.
TEST(RunFileTest, ReferencesThatNameNoParameterAreWarnedOnce) {
  TempDir dir;
  const std::string tasks =
      "task main\n"
      "execute echo $n ${mode} $nnn $node $run $$HOME cost $$\n"
      "execute echo $(stat -c %s db.sqlite) $size ${size} $ end $\n"
      "endtask\n"
      "task other\n"
      "execute $size ${open\n"
      "endtask\n";
  ChildResult child = WriteRunInChild(
      "parameter n integer range from 1 to 2 points 2;\nparameter mode text default \"x\";\n" + tasks, dir / "r.run");
  EXPECT_EQ(child.out, "0");
  auto warning = [](const std::string& task, const std::string& read) {
    return "*** Warning - job generation ***\nThe task \"" + task + "\" refers to \"$" + read +
           "\", which names no parameter: its jobs read \"" + read + "\" there.\nWrite \"$$\" for a \"$\".\n";
  };
  EXPECT_EQ(child.err, warning("main", "(") + warning("main", "size") + warning("other", "{open"));
  std::string run = ReadFile(dir / "r.run");
  EXPECT_EQ(run.substr(run.find("task main\n")), tasks);
}

struct RefusalCase {
  const char* name;
  std::string plan;
  std::string report;
};

// A run that cannot be generated leaves the previous file as it was and no
// temporary file behind.
TEST(RunFileTest, RefusedRunsKeepThePreviousFile) {
  const RefusalCase cases[] = {
      {"undefined", "parameter a integer default 1; parameter u integer;",
       "*** User notice - job generation ***\nCannot generate job descriptions.\n"
       "There are still undefined variables.\nThe number of undefined variables is 1.\n"
       "The undefined variables are \"u\".\nPlease, define the values of undefined variables.\n"},
      {"too many jobs",
       "parameter a integer range from 1 to 100000 step 1; parameter b integer range from 1 to 100000 step 1;",
       "*** User notice - job generation ***\nThe number of jobs 10000000000 is too large.\n"
       "A run can hold at most 2147483647 jobs.\n"},
      {"uncountable",
       "parameter a integer range from -2147483648 to 2147483647 points 2147483647;"
       "parameter b integer range from -2147483648 to 2147483647 points 2147483647;"
       "parameter c integer range from -2147483648 to 2147483647 points 2147483647;",
       "*** User notice - job generation ***\nThe number of jobs is too large.\n"
       "A run can hold at most 2147483647 jobs.\n"},
      // The expression divides by zero at the second job.
      {"compute fails", "parameter n integer range from 1 to 3 points 3; parameter x integer compute 6 / (n - 2);",
       "*** User notice ***\nUnable to evaluate the expression for parameter \"x\".\n"
       "*** User notice ***\nNo value is found for parameter \"x\".\n"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "r.run", "previous contents\n");
    ChildResult child = WriteRunInChild(c.plan, dir / "r.run");
    EXPECT_EQ(child.out, "-1");
    EXPECT_EQ(child.err, c.report);
    EXPECT_EQ(ReadFile(dir / "r.run"), "previous contents\n");
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"r.run"});
  }
}

const char SMALL_PLAN[] = "parameter n integer range from 1 to 3 points 3;";

TEST(RunFileTest, UnwritableTargetsAreReportedAndKeepTheOldFile) {
  TempDir dir;
  ChildResult missing = WriteRunInChild(SMALL_PLAN, dir / "no/such/dir/r.run");
  EXPECT_EQ(missing.out, "-1");
  EXPECT_EQ(missing.err, "*** User notice - file system ***\nUnable to open file \"" + dir / "no/such/dir/r.run" +
                             "\" for writing.\n");

  // Nothing but a regular file is replaced: a directory is refused before
  // anything is written.
  mkdir((dir / "taken.run").c_str(), 0755);
  WriteFile(dir / "taken.run/inside", "kept\n");
  ChildResult taken = WriteRunInChild(SMALL_PLAN, dir / "taken.run");
  EXPECT_EQ(taken.out, "-1");
  EXPECT_EQ(taken.err, "*** User notice - file system ***\nFile \"" + dir / "taken.run" +
                           "\" is a directory, not a regular file: it is not written\n");
  EXPECT_EQ(ReadFile(dir / "taken.run/inside"), "kept\n");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"taken.run"});
}

// A symbolic link at the target is replaced; the file it points at is not
// written through it.
TEST(RunFileTest, ALinkAtTheTargetIsReplacedNotFollowed) {
  TempDir dir;
  WriteFile(dir / "elsewhere", "not to be touched\n");
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "r.run").c_str()), 0);
  ChildResult child = WriteRunInChild(SMALL_PLAN, dir / "r.run");
  EXPECT_EQ(child.out, "0") << child.err;
  EXPECT_EQ(ReadFile(dir / "elsewhere"), "not to be touched\n");
  struct stat status;
  ASSERT_EQ(lstat((dir / "r.run").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(JobLines(ReadFile(dir / "r.run")).size(), 3u);
}

// A full disk and a read-only file system, each made by a small mount in a
// private mount namespace of the child (needs the right to make one).
TEST(RunFileTest, FullAndReadOnlyFileSystemsKeepTheOldFile) {
  TempDir dir;
  std::string target = dir / "mnt/r.run";
  mkdir((dir / "mnt").c_str(), 0755);
  auto inMount = [&](const char* options, const std::string& plan) {
    return RunChild([&] {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", (dir / "mnt").c_str(), "tmpfs", 0, "size=64k") != 0) {
        printf("unavailable");
        return;
      }
      WriteFile(target, "previous contents\n");
      if (strcmp(options, "ro") == 0) mount(nullptr, (dir / "mnt").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
      error_seton(OUT_STDERR);
      TestPlan parsed(plan);
      CountJobs(parsed.get());
      int result = WriteRun(parsed.get(), target.c_str());
      printf("%d|%s|%zu", result, ReadFile(target).c_str(), DirectoryEntries(dir / "mnt").size());
    });
  };
  ChildResult full = inMount("rw", "parameter n integer range from 1 to 100000 points 100000;");
  if (full.out == "unavailable") GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(full.out, "-1|previous contents\n|1");
  EXPECT_EQ(full.err, "*** User notice - file system ***\nUnable to write file \"" + target +
                          "\": No space left on device.\n");
  ChildResult readOnly = inMount("ro", SMALL_PLAN);
  EXPECT_EQ(readOnly.out, "-1|previous contents\n|1");
  EXPECT_EQ(readOnly.err, "*** User notice - file system ***\nUnable to open file \"" + target + "\" for writing.\n");
}

// The saved plan reads back into the same values and counts, with what the
// user changed after opening it.
TEST(RunFileTest, SavedPlanLoadsAgainIntoTheSameValues) {
  const char* text =
      "set rootfiles keep;\n"
      "parameter n label \"Size \\\"n\\\"\" integer range from 1 to 5 step 2;\n"
      "parameter f float range from 0 to 1 points 5;\n"
      "parameter r integer random from 1 to 6 points 3;\n"
      "parameter s text select anyof \"a\" \"b\\\\c\" \"d\" default \"a\";\n"
      "parameter o integer select oneof 1 2 3 default 3;\n"
      "parameter l logical default true;\n"
      "parameter t text;\n"
      "parameter x float compute n * 0.5 + f;\n"
      "value t constant \"line\nbreak\";\n"
      "value s list \"d\" \"b\\\\c\";\n"
      "table T \"k\" \"v1\" \"v2\";\n"
      "task main\nexecute prog $n \\\n  more\nendtask\n"
      "configuration \"nodes \\\"1\\\"\"\n";
  TempDir dir;
  TestPlan plan(text);
  // What the panel would store: a new upper bound.
  plan["n"]->integer.toValue = 7;
  ASSERT_EQ(SavePlanFile(plan.get(), (dir / "p.pln").c_str()), 0);
  std::string saved = ReadFile(dir / "p.pln");
  EXPECT_EQ(saved.rfind("set rootfiles keep;\nset nodefiles delete;\n", 0), 0u) << saved;

  TestPlan again(saved);
  const char* names[] = {"n", "f", "s", "o", "l", "t"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ASSERT_NE(again[name], nullptr);
    EXPECT_EQ(Enumerate(again[name]), Enumerate(plan[name]));
    EXPECT_EQ(GetValueCount(again[name]), GetValueCount(plan[name]));
  }
  EXPECT_EQ(Enumerate(again["n"]), (std::vector<std::string>{"1", "3", "5", "7"}));
  EXPECT_STREQ(again["n"]->label, "Size \"n\"");
  EXPECT_EQ(GetValueCount(again["r"]), 3);
  EXPECT_EQ(GetValueCount(again["x"]), -1);
  EXPECT_STREQ(FirstValue(again["x"]), FirstValue(plan["x"]));
  EXPECT_EQ(again->keepRootFiles, 1);
  EXPECT_STREQ(dstrtext(again->nodeFileName), "nodes \"1\"");
  EXPECT_EQ(list_count(again->tables), 1);
  auto* task = static_cast<Task*>(list_first(again->tasks));
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(list_count(task->lines), 2);

  // A failed save leaves the file as it was.
  ChildResult failed = RunChild([&] {
    error_seton(OUT_STDERR);
    printf("%d", SavePlanFile(plan.get(), (dir / "none/p.pln").c_str()));
  });
  EXPECT_EQ(failed.out, "-1");
  EXPECT_EQ(failed.err, "*** User notice - file system ***\nUnable to open file \"" + dir / "none/p.pln" +
                            "\" for writing.\n");
}

// The panel stores a step of 0 as typed; a plan saved with it could not be
// opened again, so it does not replace the file.
TEST(RunFileTest, APlanThatWouldNotReadBackIsNotSaved) {
  TempDir dir;
  WriteFile(dir / "p.pln", "previous contents\n");
  ChildResult child = RunChild([&] {
    error_seton(OUT_STDERR);
    TestPlan plan("parameter n integer range from 1 to 5 step 1;");
    plan["n"]->integer.stepValue = 0;
    printf("%d", SavePlanFile(plan.get(), (dir / "p.pln").c_str()));
  });
  EXPECT_EQ(child.out, "-1");
  EXPECT_NE(child.err.find("'step' value must be different than 0"), std::string::npos) << child.err;
  EXPECT_NE(child.err.find("*** User notice - user input ***\nUnable to save the plan to \"" + dir / "p.pln" +
                           "\": its text would not read back.\n"),
            std::string::npos)
      << child.err;
  EXPECT_EQ(ReadFile(dir / "p.pln"), "previous contents\n");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.pln"});
}

}  // namespace
