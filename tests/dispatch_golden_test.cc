// The runs the Generator writes, read by the Dispatcher: every golden run
// under tests/fixtures/run gives the job files and the task file of its
// NAME.jobfiles ("job ID" and the job file's lines for every job, then
// "tasks" and the task file), and each job file reads back, pair for pair,
// with the job manager's reader. A plan with awkward texts goes through the
// Generator and the Dispatcher to job files holding exactly its values.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "daemons/taskfile.h"
#include "dispatcher/channels.h"
#include "dispatcher/run.h"
#include "generator/runfile.h"
#include "generator/values.h"
#include "tests/support/fixtures.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::Exists;
using testsupport::PlanFixtureNames;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string FIXTURES = RUN_FIXTURES;

// Reads the run in the current directory, where every node file a fixture
// names exists, and writes every job's job file and the task file: their
// contents in the golden form.
std::string DispatchFiles(const std::string& runFile) {
  for (const char* nodes : {"tessary.nodes", "nodelist", "my \"nodes\""}) WriteFile(nodes, "localhost\n");
  ::Run* run = NewRun();
  EXPECT_EQ(DispRead(run, runFile.c_str(), false), 0);
  std::string text;
  for (auto* job = static_cast<Job*>(list_first(run->jobList)); job;
       job = static_cast<Job*>(list_next(run->jobList))) {
    int jobFile = createjobfile(run, job);
    EXPECT_GE(jobFile, 0);
    std::string content = ReadFile(job->jobFileName);
    text += "job " + std::string(job->id) + "\n" + content;
    // The job manager's reader gives back the same pairs from what it is
    // handed.
    List* pairs = pairlistnew();
    readparamfile(pairs, jobFile, job->jobFileName);
    close(jobFile);
    std::string pairText;
    for (auto* pair = static_cast<Pair*>(list_first(pairs)); pair; pair = static_cast<Pair*>(list_next(pairs))) {
      pairText += std::string(pair->name) + "\n" + pair->value + "\n";
    }
    EXPECT_EQ(pairText, content) << job->id;
    list_destroy(pairs);
  }
  EXPECT_EQ(createtaskfile(run), 0);
  text += "tasks\n" + ReadFile(TASK_FILE);
  releasetaskfile(run);
  FreeRun(run);
  return text;
}

std::vector<std::string> GoldenRuns() {
  std::vector<std::string> names;
  for (const std::string& name : PlanFixtureNames(FIXTURES)) {
    if (Exists(FIXTURES + "/" + name + ".run")) names.push_back(name);
  }
  return names;
}

class GoldenRun : public testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, GivesItsJobFilesAndTaskFile) {
  std::string base = FIXTURES + "/" + GetParam();
  TempDir dir;
  dir.Chdir();
  WriteFile("t.run", ReadFile(base + ".run"));
  EXPECT_EQ(DispatchFiles("t.run"), ReadFile(base + ".jobfiles"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenRun, testing::ValuesIn(GoldenRuns()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(GeneratedRun, JobFilesHoldExactlyThePlansValues) {
  // Texts with quotes, backslashes, tabs, a "#" and "$", and a compute
  // value of each job.
  const std::vector<std::string> texts = {"plain", "say \"hi\"", "back\\slash\\", "tab\there",
                                          "# not a comment", "$dollar", "  blanks  "};
  std::string plan = "parameter t text select anyof";
  std::string quoted;
  for (const std::string& text : texts) {
    quoted += " \"";
    for (char c : text) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += "\"";
  }
  plan += quoted + " default" + quoted + ";\n";
  plan += "parameter n integer range from 1 to 2 points 2;\n";
  plan += "parameter m integer compute n * 10;\n";
  plan += "task main\nexecute echo $t\nendtask\n";

  TempDir dir;
  dir.Chdir();
  WriteFile("p.pln", plan);
  Plan* model = CreatePlan();
  ASSERT_EQ(LoadPlan(model, "p.pln"), 0);
  CountJobs(model);
  ASSERT_EQ(WriteRun(model, "p.run"), 0);
  FreePlan(model);

  // The first parameter turns fastest; 14 jobs are numbered 00 to 13.
  std::string expected;
  int job = 0;
  for (int n = 1; n <= 2; ++n) {
    for (const std::string& text : texts) {
      std::string id = (job < 10 ? "0" : "") + std::to_string(job);
      ++job;
      expected += "job " + id + "\nt\n" + text + "\nn\n" + std::to_string(n) + "\nm\n" +
                  std::to_string(n * 10) + "\n";
    }
  }
  expected += "tasks\ntask main\nexecute echo $t\nendtask\n";
  EXPECT_EQ(DispatchFiles("p.run"), expected);
}

}  // namespace
