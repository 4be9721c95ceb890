#include "dispatcher/channels.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "common/auth.h"
#include "common/error.h"
#include "common/evloop.h"
#include "common/log.h"
#include "common/mem.h"
#include "common/msg.h"
#include "tests/support/net.h"
#include "dispatcher/control.h"
#include "dispatcher/nodestate.h"
#include "tests/support/dispatch.h"

namespace {

using testsupport::LoadedRun;
using testsupport::ChildResult;
using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::WriteFile;

const char kTwoNodes[] = "h0 u p\nh1 u p\n";

// A run with two nodes and its node-manager channel: the test speaks for
// the node manager at channel.b.
struct ManagedRun : LoadedRun {
  testsupport::Channel channel;
  ManagedRun() : LoadedRun("jobs\n0\n1\nendjobs\n", kTwoNodes) {
    run->managerChannel = channel.a;
    channel.a = -1;  // the run closes it
  }
  int Message(const std::string& text) {
    EXPECT_GT(msg_send(channel.b, text.c_str()), 0);
    return msgfromrexman(run);
  }
};

TEST(NodeManagerMessages, ReadyBusyDownAndExit) {
  ManagedRun m;
  Node* n0 = m.node(0);
  Node* n1 = m.node(1);
  EXPECT_EQ(m.Message("ready 0"), 0);
  EXPECT_EQ(m.Message("ready 0"), 0);
  EXPECT_EQ(queue_count(m.run->readyQueue), 1);
  EXPECT_EQ(m.Message("ready 1"), 0);
  EXPECT_EQ(m.Message("busy 0"), 0);
  EXPECT_EQ(n0->status, NODE_BUSY);
  EXPECT_EQ(queue_peek(m.run->readyQueue), n1);
  EXPECT_EQ(queue_count(m.run->readyQueue), 1);
  // Messages without a word, and words nobody knows, change nothing.
  for (const char* nothing : {"", "   ", "hello 0"}) EXPECT_EQ(m.Message(nothing), 0) << nothing;
  EXPECT_EQ(m.Message("down 1"), 0);
  EXPECT_EQ(n1->status, NODE_DOWN);
  EXPECT_TRUE(NodeIsOut(m.run, n1));
  EXPECT_EQ(m.run->outNodes, 1);
  EXPECT_EQ(m.Message("ready 1"), 0);
  EXPECT_FALSE(NodeIsOut(m.run, n1));
  EXPECT_EQ(m.Message("exit 0"), 2);
  close(m.channel.b);
  m.channel.b = -1;
  EXPECT_EQ(msgfromrexman(m.run), 1);
  CloseNodeManager(m.run);
}

TEST(NodeManagerMessages, LogsAndNotices) {
  // The run lives here, so that its directory goes with the test even when
  // the child ends on a fatal report.
  ManagedRun m;
  ChildResult child = RunChild([&m] {
    log_seton(OUT_STDOUT);
    error_seton(OUT_STDERR);
    m.Message("error");
    m.Message("error the starter failed on h1");
    m.Message("down 0");
    printf("exit 1 gives %d\n", m.Message("exit 1"));
    fflush(stdout);
    // A node nobody configured ends the Dispatcher.
    m.Message("ready 9");
  });
  EXPECT_NE(child.out.find(":  (in node control)\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find(": the starter failed on h1 (in node control)\n"), std::string::npos);
  EXPECT_NE(child.out.find(": lost node on host \"h0\" under user \"u\"\n"), std::string::npos);
  EXPECT_NE(child.out.find("exit 1 gives 2\n"), std::string::npos);
  EXPECT_NE(child.err.find("Unable to control execution nodes on remote hosts.\n"), std::string::npos);
  EXPECT_NE(child.err.find("Unable to find node \"9\".\n"), std::string::npos);
  EXPECT_EQ(child.status, 1);
}

// A node server's side of the active-node connection, in a child: accepts
// one connection and proves itself with the secret it holds.
pid_t ServeProof(int listener, const char* secretText) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (secretText) auth_setsecrettext(secretText);
    int fd = net_accept(listener, 10);
    char role[AUTH_MAXROLE + 1];
    int proved = fd >= 0 ? auth_server(fd, role, sizeof role, AUTH_TIMEOUTMS) : -1;
    if (proved == 0 && std::string(role) == "active") {
      char byte;
      // Holds the connection until the Dispatcher's side closes it.
      while (read(fd, &byte, 1) > 0) {
      }
    }
    _exit(proved == 0 ? 0 : 1);
  }
  return pid;
}

int Reap(pid_t pid) {
  int status = -1;
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

TEST(NodeManagerMessages, ActiveConnectsOnceWithTheRunsProof) {
  ASSERT_EQ(auth_newsecret(), 0);
  ManagedRun m;
  Node* n0 = m.node(0);
  mem_free(MEM_TAG, n0->host);
  n0->host = copytext("127.0.0.1");
  int port;
  int listener = testsupport::LoopbackSocket(&port, true);
  pid_t server = ServeProof(listener, nullptr);
  EXPECT_EQ(m.Message("active 0 " + std::to_string(port) + " 5"), 0);
  EXPECT_GE(n0->socket, 0);
  EXPECT_EQ(n0->port, port);
  EXPECT_STREQ(n0->managerId, "5");
  EXPECT_EQ(n0->status, NODE_BUSY);
  EXPECT_EQ(m.run->downCount, 1);
  EXPECT_EQ(m.run->busyCount, 1);
  close(n0->socket);
  n0->socket = -1;
  EXPECT_EQ(Reap(server), 0);

  // A server of another run fails the proof: no connection is kept, and the
  // port and identifier are stored all the same.
  server = ServeProof(listener, std::string(64, 'a').c_str());
  EXPECT_EQ(m.Message("active 0 " + std::to_string(port) + " 6"), 0);
  EXPECT_EQ(n0->socket, -1);
  EXPECT_STREQ(n0->managerId, "6");
  EXPECT_EQ(Reap(server), 1);
  close(listener);
  CloseNodeManager(m.run);
}

TEST(NodeManagerMessages, StopWaitsForExitAndAppliesDowns) {
  for (int keep : {0, 1}) {
    ManagedRun m;
    m.run->keepNodeFiles = keep;
    NodeReady(m.run, m.node(0));
    NodeReady(m.run, m.node(1));
    for (const char* text : {"ready 0", "down 0", "down 1", "exit 0", "ready 1"}) msg_send(m.channel.b, text);
    StopNodeManager(m.run);
    EXPECT_EQ(m.run->managerChannel, -1);
    EXPECT_EQ(m.run->downCount, 2);
    EXPECT_EQ(queue_count(m.run->readyQueue), 0);
    char buffer[64];
    if (!keep) {
      EXPECT_GT(msg_recvtimed(m.channel.b, buffer, sizeof buffer, ev_nowms() + 1000), 0);
      EXPECT_STREQ(buffer, "cleanup");
    }
    EXPECT_GT(msg_recvtimed(m.channel.b, buffer, sizeof buffer, ev_nowms() + 1000), 0);
    EXPECT_STREQ(buffer, "exit");
  }
}

// A job of the run on node 0 whose job-manager channel the test holds.
struct ManagedJob : LoadedRun {
  testsupport::Channel channel;
  Job* record;
  explicit ManagedJob(Job* script = nullptr) : LoadedRun("jobs\n0\n1\nendjobs\n", kTwoNodes) {
    record = script ? script : job("0");
    if (!script) {
      queue_get(run->jobQueue);
      record->state = JOB_EXEC;
      record->node = node(0);
      run->execCount = 1;
    }
    record->socket = channel.a;
    channel.a = -1;  // closed by the exit handling
  }
  int Message(const std::string& text) {
    EXPECT_GT(msg_send(channel.b, text.c_str()), 0);
    return msgfromjobman(run, record);
  }
};

TEST(JobManagerMessages, NodeNewsExitsAndLoss) {
  ManagedJob m;
  Node* n0 = m.node(0);
  EXPECT_EQ(m.Message("ready"), 0);
  EXPECT_EQ(n0->status, NODE_READY);
  EXPECT_EQ(m.Message("busy"), 0);
  EXPECT_EQ(n0->status, NODE_BUSY);
  // Once the node manager has the node lost, a job manager's word on it
  // changes nothing.
  NodeOut(m.run, n0);
  EXPECT_EQ(m.Message("ready"), 0);
  EXPECT_EQ(n0->status, NODE_BUSY);
  NodeIn(m.run, n0);
  // An exit status of no meaning leaves the job running.
  EXPECT_EQ(m.Message("exit 7"), 0);
  EXPECT_EQ(m.record->state, JOB_EXEC);
  EXPECT_EQ(m.Message("exit 0"), 0);
  EXPECT_EQ(m.record->state, JOB_DONE);
  EXPECT_EQ(m.record->socket, -1);
  EXPECT_EQ(m.run->execCount, 0);
  EXPECT_EQ(m.run->doneCount, 1);
  EXPECT_EQ(n0->jobsDone, 1);
}

TEST(JobManagerMessages, LostJobManagerCountsTheJobFailed) {
  ManagedJob m;
  close(m.channel.b);
  m.channel.b = -1;
  EXPECT_EQ(msgfromjobman(m.run, m.record), -1);
  EXPECT_EQ(m.record->state, JOB_FAIL);
  EXPECT_EQ(m.record->socket, -1);
  EXPECT_EQ(m.run->execCount, 0);
  EXPECT_EQ(m.run->doneCount, 1);
}

TEST(JobManagerMessages, StatusTwoRequeuesAtTheTail) {
  ManagedJob m;
  EXPECT_EQ(m.Message("exit 2"), 0);
  EXPECT_EQ(m.record->state, JOB_WAIT);
  EXPECT_EQ(m.record->node, nullptr);
  EXPECT_EQ(m.run->execCount, 0);
  EXPECT_EQ(m.run->doneCount, 0);
  EXPECT_EQ(queue_get(m.run->jobQueue), m.job("1"));
  EXPECT_EQ(queue_get(m.run->jobQueue), m.record);
}

TEST(JobManagerMessages, RootScriptHasNoNodeNews) {
  auto* script = static_cast<Job*>(mem_alloc(MEM_TAG, sizeof(Job)));
  *script = Job{};
  script->id = const_cast<char*>(TASK_ROOTSTART);
  script->state = JOB_ROOTSCRIPT;
  ManagedJob m(script);
  m.run->state = RUNSTATE_ROOTSTART;
  m.run->scriptCount = 1;
  for (const char* news : {"ready", "busy", "down"}) EXPECT_EQ(m.Message(news), 0);
  EXPECT_EQ(m.run->downCount, 2);
  // Its exit moves the run on and releases the record.
  EXPECT_EQ(m.Message("exit 1"), 0);
  EXPECT_EQ(m.run->state, RUNSTATE_JOBS);
  EXPECT_EQ(m.run->scriptCount, 0);
}

TEST(TaskFile, HeldByOneRunAtATime) {
  LoadedRun first("jobs\n0\nendjobs\ntask main\nrun a\nendtask\n");
  // Another name for the file must not be written through.
  WriteFile("other", "keep me\n");
  ASSERT_EQ(link("other", TASK_FILE), 0);
  ASSERT_EQ(createtaskfile(first.run), 0);
  EXPECT_EQ(ReadFile("other"), "keep me\n");
  EXPECT_EQ(ReadFile(TASK_FILE), "task main\nrun a\nendtask\n");

  ChildResult second = RunChild([] {
    error_seton(OUT_STDERR);
    ::Run* run = NewRun();
    printf("%d\n", createtaskfile(run));
  });
  EXPECT_EQ(second.out, "-1\n");
  EXPECT_NE(second.err.find("Another run in this directory holds the task file \"tasks.tmp\".\n"),
            std::string::npos);
  releasetaskfile(first.run);
  EXPECT_FALSE(testsupport::Exists(TASK_FILE));
  second = RunChild([] { printf("%d\n", createtaskfile(NewRun())); });
  EXPECT_EQ(second.out, "0\n");
  unlink(TASK_FILE);
}

TEST(DispStart, SecondStartAndNoNodesAreRefused) {
  ChildResult child = RunChild([] {
    error_seton(OUT_STDERR);
    LoadedRun started("jobs\n0\nendjobs\n");
    started.run->started = true;
    printf("%d ", DispStart(started.run));
    LoadedRun empty("jobs\n0\nendjobs\n", "# none\n");
    printf("%d\n", DispStart(empty.run));
  });
  EXPECT_EQ(child.out, "-1 -1\n");
  EXPECT_NE(child.err.find("The run has already been started.\n"), std::string::npos);
  EXPECT_NE(child.err.find("The run has no nodes to execute its jobs on.\n"), std::string::npos);
}

}  // namespace
