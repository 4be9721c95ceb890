// Both sides of a job: this process runs commands on the root side while a
// forked child serves them on the node side over a socket pair, each in its
// own directory; or the child follows a script to show what travels.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/msg.h"
#include "common/net.h"
#include "daemons/interp.h"
#include "daemons/protocol.h"
#include "daemons/transfer.h"
#include "tests/support/pairs.h"
#include "tests/support/records.h"
#include "tests/support/relay.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::Exists;
using testsupport::MakePairs;
using testsupport::MakeTask;
using testsupport::RelayCapture;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The child gives up after this long, so a test that goes wrong fails
// instead of waiting for ever.
constexpr int CHILD_SECONDS = 30;

class Peer : public ::testing::Test {
 protected:
  Peer() {
    root_.Chdir();
    tasks_ = tasklistnew();
    pairs_ = MakePairs({{"nnn", "17"}, {"x", "7"}});
    context_ = {
        .side = SIDE_ROOT, .hasPeer = 1, .peer = -1, .tasks = tasks_, .pairs = pairs_, .runline = runcommand};
  }
  ~Peer() override {
    Finish();
    list_destroy(tasks_);
    list_destroy(pairs_);
  }

  // Starts the child in the node directory with its end of the pair.
  void StartChild(const std::function<int(int fd)>& body) {
    int pair[2];
    ASSERT_EQ(net_socketpair(pair), 0);
    fflush(nullptr);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(pair[0]);
      alarm(CHILD_SECONDS);
      if (chdir(node_.path().c_str()) != 0) _exit(3);
      _exit(body(pair[1]));
    }
    close(pair[1]);
    context_.peer = pair[0];
  }

  // A job server's loop in the child: 0 when it ended with "detach 0".
  void StartNodeSide() {
    StartChild([](int fd) {
      TaskContext node{.side = SIDE_NODE, .hasPeer = 1, .peer = fd, .runline = runcommand};
      return servepeer(&node) == 0 ? 0 : 1;
    });
  }

  // A child that records every message up to the first "node" request in
  // the file "requests" of the node directory, then answers "detach 0".
  void StartRecorder() {
    StartChild([](int fd) {
      FILE* log = fopen("requests", "w");
      char buffer[TASK_REQUESTSIZE];
      char* text;
      while (msg_recv(fd, buffer, sizeof buffer, &text) > 0) {
        fprintf(log, "%s\n", text);
        fflush(log);
        if (strncmp(text, "node ", 5) == 0) msg_send(fd, "detach 0");
      }
      fclose(log);
      return 0;
    });
  }

  // Ends the node side's loop and waits for the child: its exit status.
  int Finish() {
    if (child_ <= 0) return -1;
    msg_send(context_.peer, "detach 0");
    close(context_.peer);
    int status = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(CHILD_SECONDS);
    while (waitpid(child_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child_, SIGKILL);
        waitpid(child_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Node(const std::string& name) { return node_ / name; }

  TempDir root_;
  TempDir node_;
  List* tasks_;
  List* pairs_;
  TaskContext context_;
  pid_t child_ = -1;
  RelayCapture capture_;
};

TEST_F(Peer, FilesTravelToTheNodeAndBack) {
  WriteFile("input.dat", "abc\n");
  StartNodeSide();
  EXPECT_EQ(runcommand(&context_, "copy input.dat node:input.dat"), 0);
  EXPECT_EQ(runcommand(&context_, "node:execute sh -c 'tr a-z A-Z < input.dat > out.dat'"), 0);
  EXPECT_EQ(runcommand(&context_, "copy node:out.dat results/out.dat"), 0);
  EXPECT_EQ(runcommand(&context_, "node:copy node:out.dat again.dat"), 0);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadFile("results/out.dat"), "ABC\n");
  EXPECT_EQ(ReadFile("again.dat"), "ABC\n");
  EXPECT_EQ(ReadFile(Node("stdout")), "");
}

TEST_F(Peer, ACommandOnTheNodeWithRootFilesComesBackToTheRoot) {
  WriteFile("input.dat", "x");
  StartNodeSide();
  // Both files are on the root side: the node side hands the copy back.
  EXPECT_EQ(runcommand(&context_, "node:copy input.dat out"), 0);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadFile("out"), "x");
  EXPECT_FALSE(Exists(Node("out")));
}

TEST_F(Peer, AppendAcrossTheConnectionAddsEachTime) {
  WriteFile("a", "A");
  WriteFile(Node("n"), "N");
  StartNodeSide();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(runcommand(&context_, "append a node:b"), 0);
    EXPECT_EQ(runcommand(&context_, "append node:n c"), 0);
    EXPECT_EQ(runcommand(&context_, "append node:n node:m"), 0);
  }
  EXPECT_EQ(runcommand(&context_, "append node:missing c"), -1);
  EXPECT_EQ(runcommand(&context_, "append missing node:b"), -1);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadFile(Node("b")), "AA");
  EXPECT_EQ(ReadFile("c"), "NN");
  EXPECT_EQ(ReadFile(Node("m")), "NN");
  // No temporary file of an append stays on either side.
  EXPECT_EQ(testsupport::Entries(".").size(), 2u);
}

TEST_F(Peer, TheNodeSideFetchesTasksAndParametersOnce) {
  list_insertlast(tasks_, MakeTask("sub", {"substitute in.tpl in", "execute touch from-sub",
                                           "root:execute touch back-on-root"}));
  WriteFile(Node("in.tpl"), "job $nnn x=${x}\n");
  StartNodeSide();
  EXPECT_EQ(runcommand(&context_, "node:taskexec sub"), 0);
  EXPECT_EQ(runcommand(&context_, "node:taskexec sub"), 0);
  EXPECT_EQ(runcommand(&context_, "node:taskexec nosuch"), -1);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadFile(Node("in")), "job 17 x=7\n");
  EXPECT_TRUE(Exists(Node("from-sub")));
  EXPECT_TRUE(Exists("back-on-root"));
  // The lists' files are gone on both sides.
  for (const std::string& dir : {node_.path(), root_.path()}) {
    for (const std::string& name : testsupport::Entries(dir)) {
      EXPECT_EQ(name.find("---"), std::string::npos) << name;
    }
  }
}

TEST_F(Peer, CopiesWithSourcesOnTheNode) {
  WriteFile(Node("x.dat"), "X");
  WriteFile(Node("y.dat"), "Y");
  WriteFile(Node("z.txt"), "Z");
  mkdir(Node("tree").c_str(), 0700);
  WriteFile(Node("tree/leaf"), "L");
  StartNodeSide();
  // A pattern on the node is expanded there.
  EXPECT_EQ(runcommand(&context_, "copy node:*.dat got"), 0);
  EXPECT_EQ(runcommand(&context_, "copy node:tree gottree"), 0);
  EXPECT_EQ(runcommand(&context_, "copy node:x.dat node:z.txt both"), 0);
  EXPECT_EQ(runcommand(&context_, "copy node:*.dat z.file"), 0);
  EXPECT_EQ(Finish(), 0);
  std::vector<std::string> got = testsupport::Entries("got");
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"x.dat", "y.dat"}));
  EXPECT_EQ(ReadFile("gottree/leaf"), "L");
  EXPECT_EQ(ReadFile("both/x.dat") + ReadFile("both/z.txt"), "XZ");
  EXPECT_EQ(ReadFile("z.file/y.dat"), "Y");
}

TEST_F(Peer, CopiesWithTheDestinationOnTheNode) {
  WriteFile("a", "A");
  WriteFile("b", "B");
  mkdir("tree", 0700);
  mkdir("tree/sub", 0700);
  WriteFile("tree/sub/leaf", "L");
  WriteFile(Node("file"), "F");
  StartNodeSide();
  EXPECT_EQ(runcommand(&context_, "copy a b node:dir"), 0);
  EXPECT_EQ(runcommand(&context_, "copy tree node:t"), 0);
  EXPECT_EQ(runcommand(&context_, "copy a b node:file"), -1);
  EXPECT_EQ(runcommand(&context_, "node:delete node:dir/a"), 0);
  EXPECT_EQ(runcommand(&context_, "delete node:t"), 0);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(testsupport::Entries(Node("dir")), std::vector<std::string>{"b"});
  EXPECT_FALSE(Exists(Node("t")));
  EXPECT_EQ(ReadFile(Node("file")), "F");
}

TEST_F(Peer, RequestsCarryTheFilesAsThePeerReadsThem) {
  StartRecorder();
  const char* lines[] = {
      "node:execute make",
      "node:copy input.dat out",
      "node:copy \"my file\" node:out",
      "node:copy alpha:/x y",
      "node:taskexec post",
      "remote:rename node:a node:b",
  };
  for (const char* line : lines) EXPECT_EQ(runcommand(&context_, line), 0) << line;
  // Words the peer could not read back as the same file are not sent.
  EXPECT_EQ(runcommand(&context_, "node:copy node:\"x c"), -1);
  EXPECT_EQ(runcommand(&context_, "node:copy :x c"), -1);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadFile(Node("requests")),
            "node execute make\n"
            "node copy remote:input.dat remote:out\n"
            "node copy \"remote:my file\" out\n"
            "node copy alpha:/x remote:y\n"
            "node taskexec post\n"
            "node rename a b\n"
            "detach 0\n");
}

TEST_F(Peer, TheNodeSidesRequestsGoTheOtherWay) {
  StartRecorder();
  TaskContext node{.side = SIDE_NODE, .hasPeer = 1, .peer = context_.peer, .runline = runcommand};
  EXPECT_EQ(runcommand(&node, "root:execute make"), 0);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadFile(Node("requests")), "node execute make\ndetach 0\n");
}

TEST_F(Peer, ListsAreSentAgainForEachRequest) {
  list_insertlast(tasks_, MakeTask("main", {"execute true"}));
  // The child is the root side here, serving; this process asks.
  TaskContext root = context_;
  StartChild([&root](int fd) {
    root.peer = fd;
    return servepeer(&root) == 0 ? 0 : 1;
  });
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(msg_send(context_.peer, "tasks"), 6);
    ASSERT_GE(fs_recvfile(context_.peer, "got.tasks"), 0);
    EXPECT_EQ(msg_recvok(context_.peer), 0);
    EXPECT_EQ(ReadFile("got.tasks"), "task main\nexecute true\nendtask\n");
  }
  ASSERT_EQ(msg_send(context_.peer, "parameters"), 11);
  ASSERT_GE(fs_recvfile(context_.peer, "got.params"), 0);
  EXPECT_EQ(msg_recvok(context_.peer), 0);
  EXPECT_EQ(ReadFile("got.params"), "nnn\n17\nx\n7\n");
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(testsupport::Entries(node_.path()).size(), 0u);
}

}  // namespace
