#include "dispatcher/channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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

const char TWO_NODES[] = "h0 u p\nh1 u p\n";

// A run with two nodes and its node-manager channel: the test speaks for
// the node manager at channel.b.
struct ManagedRun : LoadedRun {
  testsupport::Channel channel;
  ManagedRun() : LoadedRun("jobs\n0\n1\nendjobs\n", TWO_NODES) {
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
  Node* n0 = m.NodeNamed(0);
  Node* n1 = m.NodeNamed(1);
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
    // A node that never was active is not started, with the reason node
    // control last gave for its host; one that was active is lost.
    m.Message("error Host \"h0\" refused the login of user \"u\"\n");
    m.Message("down 0");
    m.NodeNamed(1)->managerId = copytext("1");
    m.Message("down 1");
    printf("exit 1 gives %d\n", m.Message("exit 1"));
    fflush(stdout);
    // A node nobody configured ends the Dispatcher.
    m.Message("ready 9");
  });
  EXPECT_NE(child.out.find(":  (in node control)\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find(": the starter failed on h1 (in node control)\n"), std::string::npos);
  EXPECT_NE(child.out.find(": Host \"h0\" refused the login of user \"u\" (in node control)\n"), std::string::npos)
      << child.out;
  EXPECT_NE(child.err.find("Node \"0\" on host \"h0\" is not started: Host \"h0\" refused the login of user \"u\".\n"),
            std::string::npos)
      << child.err;
  EXPECT_EQ(child.out.find("lost node on host \"h0\""), std::string::npos) << child.out;
  EXPECT_NE(child.out.find(": lost node on host \"h1\" under user \"u\"\n"), std::string::npos) << child.out;
  EXPECT_NE(child.err.find("Node \"1\" on host \"h1\" is lost"), std::string::npos) << child.err;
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
  Node* n0 = m.NodeNamed(0);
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
    NodeReady(m.run, m.NodeNamed(0));
    NodeReady(m.run, m.NodeNamed(1));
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

// A job of the run on node 0 whose job-manager channel the test holds; run
// control answers its messages, as after DispStart.
struct ManagedJob : LoadedRun {
  testsupport::Channel channel;
  Job* record;
  explicit ManagedJob(Job* script = nullptr) : LoadedRun("jobs\n0\n1\nendjobs\n", TWO_NODES) {
    DispControlRun(run);
    record = script ? script : JobNamed("0");
    if (!script) {
      queue_get(run->jobQueue);
      record->state = JOB_EXEC;
      record->node = NodeNamed(0);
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
  Node* n0 = m.NodeNamed(0);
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
  EXPECT_EQ(queue_get(m.run->jobQueue), m.JobNamed("1"));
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

// Whether the process has ended (gone, or a zombie of its reaper).
bool Ended(int pid) {
  if (kill(pid, 0) != 0) return true;
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close, 4, ") Z ") == 0;
}

// More job managers than the run has nodes, as when a node is ready again
// before its last job manager's exit was read: a stop ends every one of them
// and counts each job once.
TEST(JobManagerMessages, AStopEndsEveryJobManagerHoweverManyRun) {
  ChildResult child = RunChild([] {
    // The step that failed, after the run and its directory are gone.
    int failed = [] {
      const std::vector<std::string> ids = {"0", "1", "2", "3", "4", "5"};
      std::string jobs = "jobs\n";
      for (const std::string& id : ids) jobs += id + "\n";
      LoadedRun loaded(jobs + "endjobs\n", "h0 u p\n");
      ::Run* run = loaded.run;
      DispControlRun(run);
      if (auth_newsecret() != 0) return 2;
      // A job manager that notes its process id and waits to be ended.
      WriteFile(loaded.dir / "ovtjobmanager", "#!/bin/sh\necho $$ > \"pid.$2\"\nexec sleep 60\n");
      chmod((loaded.dir / "ovtjobmanager").c_str(), 0755);
      setenv("PATH", (loaded.dir.path() + ":" + getenv("PATH")).c_str(), 1);
      for (const std::string& id : ids) {
        Job* job = loaded.JobNamed(id.c_str());
        job->state = JOB_EXEC;
        job->node = loaded.NodeNamed(0);
        run->execCount++;
        int jobFile = createjobfile(run, job);
        int started = jobFile < 0 ? -1 : StartJobManager(run, job, TASK_MAIN, jobFile);
        if (jobFile >= 0) close(jobFile);
        if (started != 0) return 3;
      }
      std::vector<int> pids;
      for (const std::string& id : ids) {
        std::string pid;
        for (int waited = 0; pid.empty() && waited < 10000; waited += 10) {
          pid = ReadFile(loaded.dir / ("pid." + id));
          if (pid.empty()) usleep(10000);
        }
        if (pid.empty()) return 4;
        pids.push_back(std::stoi(pid));
      }
      EndJobManagers(run, false);
      for (const std::string& id : ids) {
        const Job* job = loaded.JobNamed(id.c_str());
        if (job->state != JOB_FAIL || job->socket != -1) return 5;
      }
      if (run->execCount != 0 || run->doneCount != static_cast<int>(ids.size())) return 6;
      for (int pid : pids) {
        for (int waited = 0; !Ended(pid) && waited < 10000; waited += 10) usleep(10000);
        if (!Ended(pid)) return 7;
      }
      return 0;
    }();
    fflush(nullptr);
    _exit(failed);
  });
  EXPECT_EQ(child.status, 0) << child.err;
}

TEST(TaskFile, HeldByOneRunAtATime) {
  LoadedRun first("jobs\n0\nendjobs\ntask main\nrun a\nendtask\n");
  WriteFile(TASK_FILE, "left by an earlier run of this user's\n");
  ASSERT_EQ(createtaskfile(first.run), 0);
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

// The task file is a new file of the run's, mode 0600: whoever held the
// file left at its name open for writing (as a 0664 file allowed) writes
// nothing into it, and what the run holds is what it wrote. A file renamed
// over the name later is not the run's: it stays, and the end of the run
// says so.
TEST(TaskFile, NobodyElseCanChangeWhatTheRunHolds) {
  LoadedRun run("jobs\n0\nendjobs\ntask main\nrun a\nendtask\n");
  const std::string tasks = "task main\nrun a\nendtask\n";
  WriteFile(TASK_FILE, "left by an earlier run\n");
  ASSERT_EQ(chmod(TASK_FILE, 0664), 0);
  int theirs = open(TASK_FILE, O_RDWR | O_CLOEXEC);
  ASSERT_GE(theirs, 0);
  ASSERT_EQ(createtaskfile(run.run), 0);
  const std::string planted = "task main\nexecute planted\nendtask\n";
  ASSERT_EQ(pwrite(theirs, planted.data(), planted.size(), 0), static_cast<ssize_t>(planted.size()));
  close(theirs);
  EXPECT_EQ(ReadFile(TASK_FILE), tasks);
  struct stat status;
  ASSERT_EQ(stat(TASK_FILE, &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  std::string held(64, '\0');
  held.resize(static_cast<std::size_t>(std::max<ssize_t>(0, pread(run.run->taskLock, held.data(), held.size(), 0))));
  EXPECT_EQ(held, tasks);

  WriteFile("planted", planted);
  ASSERT_EQ(rename("planted", TASK_FILE), 0);
  ChildResult released = RunChild([&] {
    error_seton(OUT_STDERR);
    releasetaskfile(run.run);
  });
  EXPECT_NE(released.err.find("The task file \"tasks.tmp\" was replaced during the run by a file that was not read"),
            std::string::npos)
      << released.err;
  EXPECT_EQ(ReadFile(TASK_FILE), planted);
  releasetaskfile(run.run);
  unlink(TASK_FILE);
}

// Only a file of this user's own is held and written: anything planted at
// the name (another user's file that they could write into later, a link,
// a FIFO, a file with another name) refuses the Start with a notice and is
// neither written nor truncated.
TEST(TaskFile, PlantedFileRefusesTheStart) {
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* why;
  };
  std::vector<Case> cases = {
      {"a hard link", [] { ASSERT_EQ(link("other", TASK_FILE), 0); }, "has other links"},
      {"a symbolic link", [] { ASSERT_EQ(symlink("other", TASK_FILE), 0); }, "is a symbolic link"},
      {"a FIFO", [] { ASSERT_EQ(mkfifo(TASK_FILE, 0666), 0); }, "is a FIFO, not a regular file"},
  };
  if (geteuid() == 0) {
    cases.push_back({"another user's file",
                     [] {
                       ASSERT_EQ(rename("other", TASK_FILE), 0);
                       ASSERT_EQ(chmod(TASK_FILE, 0666), 0);
                       ASSERT_EQ(chown(TASK_FILE, 65534, 65534), 0);
                     },
                     "belongs to another user"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedRun run("jobs\n0\nendjobs\ntask main\nrun a\nendtask\n");
    WriteFile("other", "keep me\n");
    c.plant();
    ChildResult child = RunChild([&] {
      alarm(10);  // an open that blocked would end the child
      error_seton(OUT_STDERR);
      printf("%d\n", createtaskfile(run.run));
    });
    EXPECT_EQ(child.out, "-1\n");
    EXPECT_EQ(child.err,
              std::string("*** User notice - file system ***\nFile \"tasks.tmp\" ") + c.why + ": it is not written\n");
    // What was there is as it was (a FIFO is not read).
    if (std::string(c.name) != "a FIFO") {
      EXPECT_EQ(ReadFile(TASK_FILE), "keep me\n");
    }
  }
}

// A job file is written to a new file of its own that then takes the name:
// whatever was planted there is replaced, never written through, and the
// new file is writable by nobody else. Where the name cannot be taken
// (another user's file in a directory that lets only owners remove files),
// the start fails with a notice.
TEST(JobFile, PlantedFileIsReplacedOrRefused) {
  LoadedRun run("variable v index 0 list \"mine\";\nindexcount 1\njobs\n0 0\nendjobs\n");
  Job* job = run.JobNamed("0");
  std::string name = ".ovjob." + std::to_string(getpid()) + ".0";
  WriteFile("precious", "keep me\n");
  std::vector<std::function<void()>> plants = {
      [&] { ASSERT_EQ(symlink("precious", name.c_str()), 0); },
      [&] { ASSERT_EQ(mkfifo(name.c_str(), 0666), 0); },
      [&] {
        WriteFile(name, "v\nplanted\n");
        ASSERT_EQ(chmod(name.c_str(), 0666), 0);
        if (geteuid() == 0) {
          ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
        }
      },
  };
  for (std::size_t i = 0; i < plants.size(); i++) {
    SCOPED_TRACE(i);
    unlink(name.c_str());
    plants[i]();
    int written = createjobfile(run.run, job);
    ASSERT_GE(written, 0);
    EXPECT_EQ(std::string(job->jobFileName), name);
    EXPECT_EQ(ReadFile(name), "v\nmine\n");
    struct stat status;
    ASSERT_EQ(lstat(name.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_uid, geteuid());
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // The descriptor handed on is the file at the name.
    struct stat handed;
    ASSERT_EQ(fstat(written, &handed), 0);
    EXPECT_EQ(handed.st_ino, status.st_ino);
    close(written);
  }
  EXPECT_EQ(ReadFile("precious"), "keep me\n");
  unlink(name.c_str());

  if (geteuid() != 0) GTEST_SKIP() << "a Dispatcher of another user needs root";
  ASSERT_EQ(mkdir("shared", 01777), 0);
  ASSERT_EQ(chmod("shared", 01777), 0);
  ChildResult child = RunChild([&] {
    if (chdir("shared") != 0) _exit(3);
    std::string planted = ".ovjob." + std::to_string(getpid()) + ".0";
    WriteFile(planted, "v\nplanted\n");
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
    error_seton(OUT_STDERR);
    printf("%d %s", createjobfile(run.run, job), ReadFile(planted).c_str());
  });
  EXPECT_EQ(child.out, "-1 v\nplanted\n");
  EXPECT_NE(child.err.find("Unable to replace the file \".ovjob."), std::string::npos) << child.err;
  EXPECT_EQ(testsupport::Entries(run.dir / "shared").size(), 1u);  // no temporary file left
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
