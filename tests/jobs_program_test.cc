// The real job manager and job server, started as the Dispatcher and the
// node server start them, over loopback and socket pairs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "common/auth.h"
#include "common/evloop.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/pmap.h"
#include "common/proc.h"
#include "daemons/nodestart.h"
#include "daemons/transfer.h"
#include "tests/support/jobs.h"
#include "tests/support/nodehosts.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::DispatcherSide;
using testsupport::JobStart;
using testsupport::NodeOptions;
using testsupport::NodeSide;
using testsupport::NodeReport;
using testsupport::Entries;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using Lines = std::vector<std::string>;

const char JOBFILE[] = ".ovjob.4711.17";

// Names of temporary files left in dir: of list transfers ("---WORD.PID---")
// and of receives, appends and substitutes (".NAME.XXXXXX", beside their
// target), and a job file left behind.
Lines Leftovers(const std::string& dir) {
  Lines left;
  for (const std::string& name : Entries(dir)) {
    if (name.rfind("---", 0) == 0 || name.rfind(".", 0) == 0) left.push_back(name);
  }
  return left;
}

// Reads the messages of a connection until it ends or 30 s passed, each as
// a report line "got TEXT".
void ReportUntilClosed(int fd) {
  char buffer[1024];
  while (msg_recvtimed(fd, buffer, sizeof buffer, ev_nowms() + 30000) > 0) {
    NodeReport(std::string("got ") + buffer);
  }
}

// A job of the run "studyA" on the node at 127.0.0.1: the Dispatcher's
// directory and the job's directory on the node.
class Job : public ::testing::Test {
 protected:
  JobStart Start(const NodeSide& node, const char* id = "17", const char* task = "main") {
    JobStart start;
    start.id = id;
    start.host = "127.0.0.1";
    start.port = node.port();
    start.run = "studyA";
    start.jobFile = JOBFILE;
    start.task = task;
    return start;
  }

  void Tasks(const std::vector<testsupport::TaskText>& tasks) {
    testsupport::WriteTaskFile(dispatcher_ / "tasks.tmp", tasks);
    testsupport::WriteJobFile(dispatcher_ / JOBFILE, {{"n", "3"}, {"label", "a b"}});
  }

  NodeOptions Admit(const char* reply = "full") {
    NodeOptions options;
    options.reply = reply;
    options.directory = node_.path();
    return options;
  }

  TempDir dispatcher_;
  TempDir node_;
};

TEST_F(Job, AWholeJobCarriesFilesAndValuesBothWays) {
  WriteFile(dispatcher_ / "input.tpl", "n=$n label=${label} run=$run node=$node job=$nnn\n");
  WriteFile(dispatcher_ / "model.sh", "cat input.dat > out.dat; echo ran\n");
  Tasks({{"main",
          {"copy input.tpl model.sh node:.", "node:substitute node:input.tpl node:input.dat",
           "node:execute sh model.sh", "node:taskexec check", "copy node:out.dat job.$nnn/out.dat",
           "collect out", "join out.dat all.dat", "delete node:input.tpl"}},
         {"check", {"execute test -s out.dat", "root:execute touch checked.$nnn"}}});
  NodeSide node(Admit());
  DispatcherSide dispatcher(Start(node), dispatcher_.path());

  EXPECT_EQ(dispatcher.Messages(), (Lines{"busy", "exit 0"}));
  EXPECT_EQ(dispatcher.Status(), 0);
  EXPECT_EQ(node.Reports(), (Lines{"admission task 0 user 17", "jobserver exit 0"}));

  const std::string values = "n=3 label=a b run=studyA node=127.0.0.1 job=17\n";
  EXPECT_EQ(ReadFile(node_ / "input.dat"), values);
  EXPECT_FALSE(Exists(node_ / "input.tpl"));
  EXPECT_EQ(ReadFile(node_ / "stdout"), "ran\n");
  EXPECT_EQ(ReadFile(dispatcher_ / "out.dat.17"), values);
  EXPECT_EQ(ReadFile(dispatcher_ / "all.dat"), values);
  EXPECT_TRUE(Exists(dispatcher_ / "checked.17"));
  // The job file is gone, the task file stays, and no temporary file is left.
  EXPECT_FALSE(Exists(dispatcher_ / JOBFILE));
  EXPECT_TRUE(Exists(dispatcher_ / "tasks.tmp"));
  EXPECT_EQ(Leftovers(dispatcher_.path()), Lines{});
  EXPECT_EQ(Leftovers(node_.path()), Lines{});
}

// Also when the job manager and the job server were started by a caller
// that ignores SIGCHLD: they still learn how their commands ended.
TEST_F(Job, TheFirstFailingCommandEndsTheJob) {
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGCHLD ignored" : "SIGCHLD default");
    Tasks({{"main", {"node:execute false", "execute touch never"}}});
    if (ignored) signal(SIGCHLD, SIG_IGN);
    NodeSide node(Admit("ready"));
    DispatcherSide dispatcher(Start(node), dispatcher_.path());
    signal(SIGCHLD, SIG_DFL);
    // The job server's notice, saying why its command failed, comes first;
    // that the line failed is told once.
    EXPECT_EQ(dispatcher.Messages(),
              (Lines{"ready", "error User command \"false\" exited with status code 1",
                     "error Error while executing \"execute\" command", "exit 1"}));
    EXPECT_EQ(dispatcher.Status(), 1);
    EXPECT_EQ(node.Reports(), (Lines{"admission task 0 user 17", "jobserver exit 0"}));
    EXPECT_FALSE(Exists(dispatcher_ / "never"));
    EXPECT_FALSE(Exists(dispatcher_ / JOBFILE));
  }
}

// A failing line is told once, with its reason, in the words of the line:
// the end of what a failing command wrote to its standard error, and the
// file of a copy that failed as the line names it.
TEST_F(Job, EachFailureIsToldOnceWithItsReason) {
  WriteFile(dispatcher_ / "a.dat", "A");
  struct {
    const char* line;
    Lines told;
  } const cases[] = {
      {"node:execute sh -c 'echo first >&2; echo the reason >&2; exit 3'",
       {"error User command \"sh -c 'echo first >&2; echo the reason >&2; exit 3'\" exited with status code 3:\n"
        "first\nthe reason",
        "error Error while executing \"execute\" command"}},
      {"copy node:never-written results/17",
       {"error Unable to copy \"node:never-written\": No such file or directory",
        "error There was an error while executing the following line:\n\"copy node:never-written results/17\"\n"}},
      {"copy missing.dat a.dat node:in",
       {"error Unable to copy \"missing.dat\": No such file or directory",
        "error There was an error while executing the following line:\n\"copy missing.dat a.dat node:in\"\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Tasks({{"main", {c.line}}});
    NodeSide node(Admit("ready"));
    DispatcherSide dispatcher(Start(node), dispatcher_.path());
    Lines told = c.told;
    told.insert(told.begin(), "ready");
    told.push_back("exit 1");
    EXPECT_EQ(dispatcher.Messages(), told);
    EXPECT_EQ(node.Reports(), (Lines{"admission task 0 user 17", "jobserver exit 0"}));
  }
  // The file that could be copied was.
  EXPECT_EQ(ReadFile(node_ / "in/a.dat"), "A");
}

// A node server that strangers keep busy may close a connection before its
// proof to make room: the admission is tried again, three times in all;
// then the job goes back to the Dispatcher as from a busy node, never
// failed, the node never down.
TEST_F(Job, AnAdmissionCutShortIsTriedAgainThenSentBack) {
  Tasks({{"main", {"node:execute true"}}});
  {
    NodeOptions options = Admit();
    options.cutShort = 2;
    NodeSide node(options);
    DispatcherSide dispatcher(Start(node), dispatcher_.path());
    EXPECT_EQ(dispatcher.Messages(), (Lines{"busy", "exit 0"}));
    EXPECT_EQ(node.Reports(),
              (Lines{"cut short", "cut short", "admission task 0 user 17", "jobserver exit 0"}));
  }
  Tasks({{"main", {"node:execute true"}}});
  NodeOptions options = Admit();
  options.cutShort = 3;
  NodeSide node(options);
  DispatcherSide dispatcher(Start(node), dispatcher_.path());
  EXPECT_EQ(dispatcher.Messages(), (Lines{"busy", "exit 2"}));
  EXPECT_EQ(dispatcher.Status(), 1);
  EXPECT_EQ(node.Reports(1000), (Lines{"cut short", "cut short", "cut short"}));
}

// A job manager stopped by a signal while a result comes back removes the
// part that has arrived: nothing but what was there stays in the run's
// directory.
TEST_F(Job, AStopDuringACopyBackLeavesNoPartOfTheFile) {
  Tasks({{"main", {"copy node:big.dat results/big.17"}}});
  for (int stop : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(stop));
    NodeOptions options = Admit();
    // A slow sender: part of the file, then nothing for a long while.
    options.admitted = [](int fd) {
      char request[1024];
      if (msg_recvtimed(fd, request, sizeof request, ev_nowms() + 15000) <= 0) return;
      msg_send(fd, "put results/big.17");
      const std::string block(10240, 'x');
      for (int i = 0; i < 20; i++) msg_sendbuf(fd, block.data(), block.size());
      ReportUntilClosed(fd);
    };
    NodeSide node(options);
    DispatcherSide dispatcher(Start(node), dispatcher_.path());
    auto partial = [&] {
      for (const std::string& name : Entries(dispatcher_ / "results")) {
        if (name.rfind(".big.17.", 0) == 0) return true;
      }
      return false;
    };
    for (int wait = 0; wait < 1000 && !partial(); wait++) usleep(10000);
    ASSERT_TRUE(partial()) << "the copy did not begin";
    kill(dispatcher.pid(), stop);
    EXPECT_EQ(dispatcher.Status(5000), -1);  // ended by the signal
    EXPECT_EQ(Entries(dispatcher_ / "results"), Lines{});
    // The job file is the Dispatcher's to remove when it stops a job.
    EXPECT_EQ(Leftovers(dispatcher_.path()), Lines{JOBFILE});
  }
}

TEST_F(Job, ABusyNodeSendsTheJobBack) {
  Tasks({{"main", {"execute touch never"}}});
  NodeSide node(Admit("busy"));
  DispatcherSide dispatcher(Start(node), dispatcher_.path());
  EXPECT_EQ(dispatcher.Messages(), (Lines{"busy", "exit 2"}));
  EXPECT_EQ(dispatcher.Status(), 1);
  EXPECT_EQ(node.Reports(), (Lines{"admission task 0 user 17", "after refusal detach 0"}));
  EXPECT_FALSE(Exists(dispatcher_ / "never"));
}

TEST_F(Job, ANodeScriptAsksForTheManagerDirectory) {
  Tasks({{"nodestart", {"node:execute touch started"}}});
  NodeSide node(Admit("ready"));
  DispatcherSide dispatcher(Start(node, "nodestart", "nodestart"), dispatcher_.path());
  EXPECT_EQ(dispatcher.Messages(), (Lines{"ready", "exit 0"}));
  EXPECT_EQ(node.Reports(), (Lines{"admission task 0 server", "jobserver exit 0"}));
  EXPECT_TRUE(Exists(node_ / "started"));
}

TEST_F(Job, ANodeSideThatDiesMidTransferLeavesTheTargetIntact) {
  Tasks({{"main", {"copy node:big.dat result.dat", "execute touch never"}}});
  WriteFile(dispatcher_ / "result.dat", "old");
  NodeOptions options = Admit();
  options.admitted = [](int fd) {
    char request[1024];
    if (msg_recvtimed(fd, request, sizeof request, ev_nowms() + 15000) > 0) {
      NodeReport(std::string("request ") + request);
    }
    msg_send(fd, "put result.dat");
    msg_sendbuf(fd, "partial", 7);
    close(fd);
  };
  NodeSide node(options);
  DispatcherSide dispatcher(Start(node), dispatcher_.path());
  // The job server is named, and what became of it is told once.
  EXPECT_EQ(dispatcher.Messages(),
            (Lines{"busy", "error The job server on host \"127.0.0.1\" closed the connection",
                   "error There was an error while executing the following line:\n\"copy node:big.dat result.dat\"\n",
                   "exit 1"}));
  EXPECT_EQ(node.Reports(),
            (Lines{"admission task 0 user 17", "request node copy big.dat remote:result.dat"}));
  EXPECT_EQ(ReadFile(dispatcher_ / "result.dat"), "old");
  EXPECT_FALSE(Exists(dispatcher_ / "never"));
  EXPECT_EQ(Leftovers(dispatcher_.path()), Lines{});
}

TEST_F(Job, AScriptOnTheDispatchersHostNeverConnects) {
  Tasks({{"rootstart", {"execute sh -c 'echo $run $nnn > run.txt'"}},
         {"rootfinish", {"node:execute true"}}});
  JobStart start;
  start.id = "rootstart";
  start.task = "rootstart";
  start.run = "studyA";
  start.jobFile = JOBFILE;
  {
    DispatcherSide dispatcher(start, dispatcher_.path());
    EXPECT_EQ(dispatcher.Messages(), (Lines{"exit 0"}));
    EXPECT_EQ(dispatcher.Status(), 0);
  }
  EXPECT_EQ(ReadFile(dispatcher_ / "run.txt"), "studyA rootstart\n");
  EXPECT_FALSE(Exists(dispatcher_ / JOBFILE));
  // Without a node a command for the node fails at once.
  start.id = start.task = "rootfinish";
  start.jobFile.clear();
  DispatcherSide dispatcher(start, dispatcher_.path());
  EXPECT_EQ(dispatcher.Messages(),
            (Lines{"error Error while executing \"execute\" command", "exit 1"}));
}

TEST_F(Job, AMalformedTaskFileEndsTheJobBeforeAnyConnection) {
  WriteFile(dispatcher_ / "tasks.tmp", "job main\n");
  WriteFile(dispatcher_ / JOBFILE, "");
  JobStart start;
  start.id = "17";
  start.host = "127.0.0.1";
  start.port = 9;  // nothing is to connect there
  start.jobFile = JOBFILE;
  DispatcherSide dispatcher(start, dispatcher_.path());
  EXPECT_EQ(dispatcher.Messages(), (Lines{"error Incorrect task format in \"tasks.tmp\"\n", "exit 1"}));
  EXPECT_EQ(dispatcher.Status(), 1);
  EXPECT_TRUE(Exists(dispatcher_ / JOBFILE));
}

// Runs the shell line as the stranger (tests/support) in directory.
void Plant(const std::string& directory, const std::string& line) {
  testsupport::ChildResult planted = testsupport::RunAsStranger("cd " + directory + " && " + line);
  ASSERT_EQ(planted.status, 0) << line << ": " << planted.err;
}

// A stranger's entries in run directories that others may write, the
// Dispatcher's and the job's on the node, in place before the job runs: no
// output of the member's goes through them to the stranger's choice of file
// or to the stranger, and the step fails with a notice naming the entry.
TEST(JobAmongStrangers, NoOutputGoesThroughTheirEntries) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  TempDir victims;
  WriteFile(victims / "victim", "secret\n");
  ASSERT_EQ(chmod((victims / "victim").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((victims / "rootonly").c_str(), 0700), 0);
  const std::string victim = victims / "victim";
  const std::string rootonly = victims / "rootonly";
  struct Case {
    const char* what;
    const char* line;
    std::string dispatcherPlant;  // in the Dispatcher's directory
    std::string nodePlant;        // in the job's directory on the node
    const char* notice;           // in the job's messages ("": the notice goes to standard error)
  };
  const Case cases[] = {
      {"a result received through their link", "copy node:out.dat results/out.$nnn",
       "ln -s " + rootonly + " results", "", ""},
      {"a result received into their directory", "copy node:out.dat shared/out.dat", "mkdir -m 777 shared",
       "", ""},
      {"a file sent into their directory", "copy in.dat node:shared/in.dat", "", "mkdir -m 777 shared", ""},
      {"an append through their link", "append node:out.dat log", "ln -s " + victim + " log", "", ""},
      {"an append on the node through their link", "append in.dat node:log", "", "ln -s " + victim + " log",
       ""},
      {"a command's output through their link", "execute echo leaked", "ln -s " + victim + " stdout", "", ""},
      {"a node command's errors into their FIFO", "node:execute sh -c 'echo leaked >&2'", "",
       "mkfifo -m 666 stderr", "File \"stderr\" is a FIFO, not a regular file: it is not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dispatcher;
    TempDir node;
    for (const TempDir* dir : {&dispatcher, &node}) ASSERT_EQ(chmod(dir->path().c_str(), 01777), 0);
    WriteFile(dispatcher / "in.dat", "input\n");
    WriteFile(node / "out.dat", "result\n");
    if (!c.dispatcherPlant.empty()) Plant(dispatcher.path(), c.dispatcherPlant);
    if (!c.nodePlant.empty()) Plant(node.path(), c.nodePlant);
    // The stranger listens at the FIFO.
    int reader = open((node / "stderr").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    testsupport::WriteTaskFile(dispatcher / "tasks.tmp", {{"main", {c.line, "execute touch after"}}});
    testsupport::WriteJobFile(dispatcher / JOBFILE, {});
    NodeOptions options;
    options.directory = node.path();
    NodeSide side(options);
    JobStart start;
    start.id = "17";
    start.host = "127.0.0.1";
    start.port = side.port();
    start.jobFile = JOBFILE;
    DispatcherSide job(start, dispatcher.path());
    Lines messages = job.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "exit 1");
    if (*c.notice) {
      EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                             [&](const std::string& m) { return m.find(c.notice) != std::string::npos; }),
                messages.end());
    }
    EXPECT_FALSE(Exists(dispatcher / "after"));
    if (reader >= 0) {
      char got[16];
      EXPECT_LE(read(reader, got, sizeof got), 0);
      close(reader);
    }
    EXPECT_EQ(ReadFile(victim), "secret\n");
    EXPECT_EQ(Entries(rootonly), Lines{});
    for (const TempDir* dir : {&dispatcher, &node}) {
      if (Exists(*dir / "shared")) {
        EXPECT_EQ(Entries(*dir / "shared"), Lines{});
      }
    }
  }
}

// In a run directory that others may write and that is not sticky, the
// stranger swaps the task file or the job file the Dispatcher wrote for one
// of their own once the Dispatcher holds it: the job manager reads what it
// was handed, runs the Dispatcher's text, never theirs, and leaves their
// file alone.
TEST(JobAmongStrangers, SwappedTaskAndJobFilesAreNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  for (const char* swapped : {"tasks.tmp", JOBFILE}) {
    SCOPED_TRACE(swapped);
    TempDir dispatcher;
    ASSERT_EQ(chmod(dispatcher.path().c_str(), 0777), 0);
    testsupport::WriteTaskFile(dispatcher / "tasks.tmp", {{"rootstart", {"execute echo $n > ran"}}});
    testsupport::WriteJobFile(dispatcher / JOBFILE, {{"n", "1"}});
    JobStart start;
    start.id = start.task = "rootstart";
    start.jobFile = JOBFILE;
    start.taskFd = open((dispatcher / "tasks.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    start.jobFd = open((dispatcher / JOBFILE).c_str(), O_RDONLY | O_CLOEXEC);
    const std::string forged = swapped == std::string("tasks.tmp")
                                   ? "printf 'task rootstart\\nexecute touch pwned\\nendtask\\n'"
                                   : "printf 'n\\n1; touch pwned\\n'";
    Plant(dispatcher.path(), std::string("mv ") + swapped + " old && " + forged + " > " + swapped);
    DispatcherSide job(start, dispatcher.path());
    EXPECT_EQ(job.Messages(), Lines{"exit 0"});
    close(start.taskFd);
    close(start.jobFd);
    EXPECT_FALSE(Exists(dispatcher / "pwned"));
    EXPECT_EQ(ReadFile(dispatcher / "ran"), "1\n");
    // The job file the stranger put at the name is theirs: it stays.
    EXPECT_EQ(Exists(dispatcher / JOBFILE), swapped != std::string("tasks.tmp"));
  }
}

// The whole road of a job: the real node server on a node host, started
// over a telnet login, admits the job and starts the real job server.
TEST(JobOnANodeHost, RunsThroughTheRealNodeServer) {
  testsupport::NodeHosts nodes(1, {testsupport::BuiltProgram("ovtnodeserver"),
                                   testsupport::BuiltProgram("ovtjobserver")});
  if (!nodes.skipReason().empty()) GTEST_SKIP() << nodes.skipReason();
  ASSERT_TRUE(nodes.ready()) << nodes.error();
  ASSERT_TRUE(nodes.ResolveHere()) << nodes.error();
  ASSERT_EQ(auth_newsecret(), 0);
  const testsupport::NodeHosts::Host& host = nodes.hosts()[0];
  int port = node_start(host.name.c_str(), testsupport::NodeHosts::user(),
                        nodes.password().c_str(), 0);
  ASSERT_GT(port, 0);
  // The node manager's connection makes the manager directory.
  int manager = node_connect(host.name.c_str(), 0, port);
  ASSERT_GE(manager, 0);
  ASSERT_EQ(auth_client(manager, "manager", AUTH_TIMEOUTMS), 0) << auth_lasterror();
  ASSERT_GT(msg_send(manager, "manager"), 0);
  char reply[1024];
  ASSERT_GT(msg_recvtimed(manager, reply, sizeof reply, ev_nowms() + 15000), 0);
  EXPECT_STREQ(reply, "identifier 0");

  TempDir dispatcher;
  testsupport::WriteTaskFile(dispatcher / "tasks.tmp",
                             {{"main",
                               {"copy input.tpl node:input.tpl",
                                "node:substitute node:input.tpl node:input.dat",
                                "node:execute sh -c 'cat input.dat input.dat > out.dat'",
                                "copy node:out.dat out.$nnn"}},
                              {"aside", {"node:execute touch out.dat", "copy node:out.dat results/out.$nnn"}}});
  testsupport::WriteJobFile(dispatcher / JOBFILE, {{"n", "3"}});
  WriteFile(dispatcher / "input.tpl", "n=$n on $node\n");
  JobStart start;
  start.id = "17";
  start.host = host.name;
  start.version = 0;
  start.port = port;
  start.jobFile = JOBFILE;
  DispatcherSide job(start, dispatcher.path());
  EXPECT_EQ(job.Messages(), (Lines{"busy", "exit 0"}));
  EXPECT_EQ(job.Status(), 0);
  std::string line = "n=3 on " + host.name + "\n";
  EXPECT_EQ(ReadFile(dispatcher / "out.17"), line + line);
  EXPECT_EQ(Leftovers(dispatcher.path()), Lines{});

  // A second job's result, received into a directory of the Dispatcher's
  // that a stranger linked elsewhere, goes nowhere: the copy fails.
  if (geteuid() == 0) {
    TempDir victims;
    ASSERT_EQ(chmod(dispatcher.path().c_str(), 01777), 0);
    Plant(dispatcher.path(), "ln -s " + victims.path() + " results");
    start.id = "18";
    start.task = "aside";
    testsupport::WriteJobFile(dispatcher / JOBFILE, {{"n", "4"}});
    DispatcherSide aside(start, dispatcher.path());
    Lines messages = aside.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "exit 1");
    EXPECT_EQ(Entries(victims.path()), Lines{});
  }
  ASSERT_GT(msg_send(manager, "cleanup"), 0);
  close(manager);
}

// Node sides that do not prove that they belong to the run.
struct Impostor {
  const char* name;
  void (*script)(int fd);
  const char* told;  // what the job manager says of it, after the host
  bool challenges;   // it sends a proper challenge
};

void PrintTo(const Impostor& impostor, std::ostream* out) { *out << impostor.name; }

class Unproved : public Job, public ::testing::WithParamInterface<Impostor> {};

TEST_P(Unproved, GetsNothingAndTheNodeCountsAsDown) {
  WriteFile(dispatcher_ / "secret.dat", "the job's data");
  Tasks({{"main", {"copy secret.dat node:secret.dat"}}});
  NodeOptions options;
  options.unproved = GetParam().script;
  NodeSide node(options);
  DispatcherSide dispatcher(Start(node), dispatcher_.path());
  Lines messages = dispatcher.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].rfind(std::string("error The node server on host \"127.0.0.1\" ") + GetParam().told, 0), 0u)
      << messages[0];
  EXPECT_EQ(messages[1], "down");
  EXPECT_EQ(messages[2], "exit 1");
  EXPECT_EQ(dispatcher.Status(), 1);
  // All the job manager ever sent was its proof, to a proper challenge.
  Lines reports = node.Reports();
  ASSERT_EQ(reports.size(), GetParam().challenges ? 1u : 0u) << ::testing::PrintToString(reports);
  for (const std::string& report : reports) EXPECT_EQ(report.rfind("got hello task ", 0), 0u) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Impostors, Unproved,
    ::testing::Values(
        Impostor{"NeverAnswers", [](int fd) { ReportUntilClosed(fd); }, "stopped answering\n", false},
        Impostor{"ProvesWrong",
                 [](int fd) {
                   msg_send(fd, ("challenge " + std::string(32, '0')).c_str());
                   char hello[1024];
                   if (msg_recvtimed(fd, hello, sizeof hello, ev_nowms() + 15000) > 0) {
                     NodeReport(std::string("got ") + hello);
                   }
                   msg_send(fd, ("proof " + std::string(64, '0')).c_str());
                   ReportUntilClosed(fd);
                 },
                 "did not prove that it serves this run", true},
        Impostor{"SendsHalfAFrame",
                 [](int fd) {
                   const char header[2] = {0, 0};
                   net_writeall(fd, header, sizeof header);
                   ReportUntilClosed(fd);
                 },
                 "stopped answering\n", false},
        Impostor{"AsksForAFileAtOnce",
                 [](int fd) {
                   msg_send(fd, "get /etc/shadow");
                   msg_send(fd, "get secret.dat");
                   ReportUntilClosed(fd);
                 },
                 "did not prove that it serves this run", false}),
    [](const ::testing::TestParamInfo<Impostor>& info) { return info.param.name; });

// The job server alone, with this test as its job manager and node server.
class JobServer : public ::testing::Test {
 protected:
  JobServer() {
    dir_.Chdir();
    int connection[2];
    EXPECT_EQ(net_socketpair(channel_), 0);
    EXPECT_EQ(net_socketpair(connection), 0);
    std::string program = testsupport::BuiltProgram("ovtjobserver");
    std::string channel = std::to_string(channel_[1]);
    std::string peer = std::to_string(connection[1]);
    EXPECT_EQ(proc_spawndetachedwith(channel_, connection[1], program.c_str(), "ovtjobserver", "-r",
                                     channel.c_str(), "-s", peer.c_str(), nullptr),
              0);
    close(connection[1]);
    peer_ = connection[0];
  }
  ~JobServer() override {
    if (peer_ >= 0) close(peer_);
    close(channel_[0]);
  }

  std::string Ask(const char* request) {
    msg_send(peer_, request);
    return Reply();
  }
  std::string Reply() {
    char reply[1024];
    return msg_recvtimed(peer_, reply, sizeof reply, ev_nowms() + 15000) > 0 ? reply : "(none)";
  }
  // The job server's one message to its node server.
  std::string End() {
    char message[1024];
    return msg_recvtimed(channel_[0], message, sizeof message, ev_nowms() + 15000) > 0 ? message
                                                                                       : "(none)";
  }

  TempDir dir_;
  int channel_[2];
  int peer_ = -1;
};

TEST_F(JobServer, AnswersStatusQueriesAndIgnoresOtherWords) {
  mkdir("dir", 0700);
  WriteFile("file", "x");
  EXPECT_EQ(Ask("isfile dir"), "status 0");
  EXPECT_EQ(Ask("isfile file"), "status 1");
  EXPECT_EQ(Ask("isfile missing"), "status -1");
  EXPECT_EQ(Ask("fileexists dir"), "status 1");
  EXPECT_EQ(Ask("fileexists missing"), "status 0");
  msg_send(peer_, "error from a job server");
  msg_send(peer_, "exit 1");
  EXPECT_EQ(Ask("mkpath a/b/c"), "status 0");
  EXPECT_TRUE(Exists("a/b/c"));
  msg_send(peer_, "detach 0");
  EXPECT_EQ(End(), "exit 0");
}

TEST_F(JobServer, TransfersAreAnsweredAfterTheirEndMark) {
  msg_send(peer_, "put sub/data");
  msg_sendbuf(peer_, nullptr, 0);  // an empty transfer
  EXPECT_EQ(Reply(), "OK");
  EXPECT_EQ(ReadFile("sub/data"), "");
  WriteFile("here", "content");
  msg_send(peer_, "get here");
  EXPECT_GE(fs_recvfile(peer_, "got"), 0);
  EXPECT_EQ(Reply(), "OK");
  EXPECT_EQ(ReadFile("got"), "content");
  // A missing file travels as an empty transfer, refused afterwards.
  msg_send(peer_, "get missing");
  char frame[16];
  char* out;
  EXPECT_EQ(msg_recvframe(peer_, frame, sizeof frame, &out), 0);
  EXPECT_EQ(Reply(), "not OK");
  // The job manager has nothing to give the job server.
  EXPECT_EQ(Ask("node execute true"), "detach 0");
  msg_send(peer_, "detach 0");
  EXPECT_EQ(End(), "exit 0");
}

TEST_F(JobServer, APeerLostInATransferLeavesNoPartOfIt) {
  WriteFile("target", "old");
  msg_send(peer_, "put target");
  msg_sendbuf(peer_, "partial", 7);
  close(peer_);
  peer_ = -1;
  // The job server also ends with "exit 0" when its connection was lost.
  EXPECT_EQ(End(), "exit 0");
  EXPECT_EQ(ReadFile("target"), "old");
  EXPECT_EQ(Leftovers("."), Lines{});
}

TEST(JobPrograms, UsageErrorsAndBanners) {
  std::string manager = testsupport::BuiltProgram("ovtjobmanager");
  std::string server = testsupport::BuiltProgram("ovtjobserver");
  const std::string usage = "Usage: ovtjobmanager -i <id> -s <sd>";
  struct {
    std::string program;
    Lines argv;
    const char* output;  // the start of standard output, or of standard error
    bool toStdout;
  } const cases[] = {
      {manager, {"ovtjobmanager"}, usage.c_str(), false},
      {manager, {"ovtjobmanager", "-i", "1", "-x", "2"},
       "Usage: ovtjobmanager [-i <id>][-s <sd>]", false},
      {manager, {"ovtjobmanager", "-i", "1", "-s"}, usage.c_str(), false},
      {manager, {"ovtjobmanager", "-i", "1", "-s", "0", "-f", "t", "-r", "r", "-m", "main", "-h", "x"},
       usage.c_str(), false},
      {manager, {"ovtjobmanager", "-i", "1", "-s", "999", "-f", "t", "-r", "r", "-m", "main"},
       usage.c_str(), false},
      // A task file named without its descriptor is never opened by name.
      {manager, {"ovtjobmanager", "-i", "1", "-s", "0", "-f", "t", "-r", "r", "-m", "main"}, usage.c_str(), false},
      {manager, {"ovtjobmanager", "-v"}, "Tessary Job Manager 0.9.0b for ", true},
      {server, {"ovtjobserver", "-v"}, "Tessary Job Server 0.9.0b for ", true},
      {testsupport::BuiltProgram("ovtnodemanager"), {"ovtnodemanager", "-v"}, "Tessary Node Manager 0.9.0b for ",
       true},
      {testsupport::BuiltProgram("ovtnodestarter"), {"ovtnodestarter", "-v"}, "Tessary Node Starter 0.9.0b for ",
       true},
      {testsupport::BuiltProgram("ovtnodeserver"), {"ovtnodeserver", "-v"}, "Tessary Node Server 0.9.0b for ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    testsupport::ChildResult result = testsupport::RunProgram(c.program, c.argv);
    // The banner, on standard output, is what was asked for: status 0.
    EXPECT_EQ(result.status, c.toStdout ? 0 : 1);
    const std::string& output = c.toStdout ? result.out : result.err;
    EXPECT_NE(output.find(c.output), std::string::npos) << output;
  }
  // The job server reports only where ".ovconfig" tells it to.
  TempDir dir;
  dir.Chdir();
  testsupport::ChildResult silent = testsupport::RunProgram(server, {"ovtjobserver", "-r", "1"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_EQ(silent.err, "");
  WriteFile(".ovconfig", "ovtjobserver error stderr\n");
  testsupport::ChildResult told =
      testsupport::RunProgram(server, {"ovtjobserver", "-r", "1", "-x", "2"});
  EXPECT_EQ(told.status, 1);
  EXPECT_NE(told.err.find("Usage: ovtjobserver -r <sd> -s <sd1> \n"), std::string::npos) << told.err;
}

}  // namespace
