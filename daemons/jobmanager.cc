#include "daemons/jobmanager.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/auth.h"
#include "common/error.h"
#include "common/evloop.h"
#include "common/fs.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/pmap.h"
#include "common/os.h"
#include "daemons/channelrelay.h"
#include "daemons/options.h"
#include "daemons/protocol.h"
#include "daemons/startup.h"
#include "daemons/taskfile.h"
#include "plan/model.h"

namespace {

[[noreturn]] void unknownoption(const char* program) {
  error_report(ERR_FATAL | ERR_SYSTEM,
               "Usage: %s [-i <id>][-s <sd>][-f <sfile>][-j <pfile>][-h <sname>][-r <rname>] \n",
               program);
  error_exit();
}

[[noreturn]] void usage(const char* program) {
  error_report(ERR_FATAL | ERR_SYSTEM,
               "Usage: %s -i <id> -s <sd> -v <version> -p <port> -f <sfile> -j <pfile> -m <mname> "
               "-h <sname> -d <manid> -r <rname> -F <sfd> -J <pfd>\n",
               program);
  error_exit();
}

// Admissions cut short before the proof: tried this many times, this far
// apart; then the job goes back to the Dispatcher as on a busy node.
constexpr int JM_ADMISSIONTRIES = 3;
constexpr int JM_ADMISSIONPAUSEMS = 1000;

// Reads a dotted IPv4 address into *address (host byte order).
bool ipv4address(const char* text, std::uint32_t* address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text, &parsed) != 1) return false;
  *address = ntohl(parsed.s_addr);
  return true;
}

// A message to the Dispatcher; there is none without a channel.
void tell(const JobManager* manager, const char* message) {
  if (manager->channel > 0) msg_send(manager->channel, message);
}

// A node script's admission names no job.
bool isnodescript(const char* id) {
  return std::strcmp(id, "nodestart") == 0 || std::strcmp(id, "nodefinish") == 0;
}

// The node could not be reached, or gave no answer: "down" to the Dispatcher.
int nodedown(JobManager* manager, int fd) {
  if (fd >= 0) close(fd);
  tell(manager, "down");
  return -1;
}

// Removes the job file at its name, when the name still holds the file
// that was handed over: whatever someone put there instead is not ours.
void removejobfile(const JobManager* manager, const struct stat& handed) {
  if (fs_stillat(AT_FDCWD, manager->jobFile, handed)) os_unlink(manager->jobFile);
}

// Runs the task. What shared code reports meanwhile (a file that could not
// be written, a job server that stopped answering) goes to the Dispatcher
// too, so that its log says why the job failed.
int runjob(JobManager* manager) {
  ErrorCapture reports(relay_report);
  return runtask(&manager->context, manager->taskName);
}

}  // namespace

void jobmanager_options(int argc, char** argv, JobManager* settings) {
  const char* address = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    if (option[0] != '-') continue;
    if (std::strchr("isvpfjmhdraFJ", option[1]) == nullptr || option[1] == '\0') {
      unknownoption(argv[0]);
    }
    if (i + 1 >= argc) usage(argv[0]);
    const char* value = argv[++i];
    int number = 0;
    bool numeric = option_int(value, &number) == 0;
    switch (option[1]) {
      case 'i': settings->id = value; break;
      case 'f': settings->taskFile = value; break;
      case 'j': settings->jobFile = value; break;
      case 'm': settings->taskName = value; break;
      case 'h': settings->host = value; break;
      case 'a': address = value; break;
      case 'd': settings->managerId = value; break;
      case 'r': settings->runName = value; break;
      case 's':
        if (option_descriptor(value, &settings->channel) < 0) usage(argv[0]);
        break;
      case 'F':
        if (option_descriptor(value, &settings->taskFd) < 0) usage(argv[0]);
        break;
      case 'J':
        if (option_descriptor(value, &settings->jobFd) < 0) usage(argv[0]);
        break;
      case 'v':
        if (!numeric) usage(argv[0]);
        settings->version = number;
        break;
      case 'p':
        if (!numeric || number < 0 || number > 65535) usage(argv[0]);
        settings->port = number;
        break;
    }
  }
  // The files come as descriptors, named for the notices: a name without
  // its descriptor is never opened.
  if (!settings->id || !settings->taskFile || !settings->runName || !settings->taskName ||
      settings->channel < 0 || settings->taskFd < 0 || (settings->jobFile != nullptr) != (settings->jobFd >= 0)) {
    usage(argv[0]);
  }
  // The admission request names the manager identifier.
  if (settings->host && !settings->managerId) usage(argv[0]);
  // The node's host is reached by its address: -a, or the host itself when
  // it is one (none is looked up here).
  if (address && !ipv4address(address, &settings->address)) usage(argv[0]);
  if (!address && settings->host) ipv4address(settings->host, &settings->address);
}

int runonnode(JobManager* manager) {
  const char* host = manager->host;
  // A node server that strangers keep busy may close a connection that has
  // not proved itself yet to make room: the admission is tried again then.
  int fd = -1;
  for (int attempt = 1;; attempt++) {
    fd = manager->address == 0 ? -1
                               : net_connectnodeat(manager->address, static_cast<unsigned long>(manager->version),
                                                   manager->port, NET_CONNECTTRIES);
    if (fd < 0) {
      error_relay(ERR_NOTICE, "Unable to connect to the node server on host \"%s\"\n", host);
      return nodedown(manager, -1);
    }
    peersetup(fd);
    int proved = auth_client(fd, "task", AUTH_TIMEOUTMS);
    if (proved == 0) break;
    if (proved == AUTH_CLOSED && attempt < JM_ADMISSIONTRIES) {
      close(fd);
      os_sleepms(JM_ADMISSIONPAUSEMS);
      continue;
    }
    if (proved == AUTH_CLOSED) {
      // Still cut short: the job goes back as on a busy node.
      close(fd);
      tell(manager, "busy");
      return -2;
    }
    if (proved == AUTH_SILENT) {
      error_relay(ERR_NOTICE, "The node server on host \"%s\" stopped answering\n", host);
    } else {
      error_relay(ERR_NOTICE, "The node server on host \"%s\" did not prove that it serves this run: %s\n",
                  host, auth_lasterror());
    }
    return nodedown(manager, fd);
  }
  std::string request = std::string("task ") + manager->managerId;
  request += isnodescript(manager->id) ? std::string(" server") : std::string(" user ") + manager->id;
  char reply[1024];
  int got = msg_send(fd, request.c_str()) < 0 ? MSG_CLOSED
                                               : msg_recvtimed(fd, reply, sizeof reply, ev_nowms() + TASK_WIREMS);
  if (got <= 0) {
    error_relay(ERR_NOTICE, "The node server on host \"%s\" %s\n", host,
                got == MSG_CLOSED ? "closed the connection before the job's admission" : "stopped answering");
    return nodedown(manager, fd);
  }
  if (std::strcmp(reply, "busy") == 0) {
    tell(manager, "busy");
    msg_send(fd, "detach 0");
    close(fd);
    return -2;
  }
  // The node could not prepare the job (its inputs could not be linked):
  // the job fails, and the log says why.
  if (std::strncmp(reply, "error ", 6) == 0) {
    error_relay(ERR_NOTICE, "The node server on host \"%s\" did not start the job: %s\n", host, reply + 6);
    close(fd);
    return -1;
  }
  if (std::strcmp(reply, "ready") == 0) tell(manager, "ready");
  if (std::strcmp(reply, "full") == 0) tell(manager, "busy");

  // From now on the job server answers; the reports name it.
  std::string peer = std::string("The job server on host \"") + host + "\"";
  msg_namepeer(fd, peer.c_str());
  manager->context.peer = fd;
  int result = runjob(manager);
  msg_send(fd, "detach 0");
  msg_namepeer(fd, nullptr);
  close(fd);
  manager->context.peer = -1;
  return result;
}

int jobmanager_main(int argc, char** argv) {
  // A process group of its own with the commands it runs: the Dispatcher
  // ends the group when it stops a run, and a Ctrl-C typed at the
  // Dispatcher's terminal is the Dispatcher's to answer. A stop leaves no
  // part of a file in the run's directory.
  if (!startup_daemon(argc, argv, "Job Manager",
                      STARTUP_STDERR | STARTUP_OWNGROUP | STARTUP_TIDYSTOP | STARTUP_QUIETCONFIG)) return 0;

  JobManager manager;
  jobmanager_options(argc, argv, &manager);
  relay_setchannel(manager.channel, false);
  relay_install();
  if (manager.channel > 0 && auth_recvsecret(manager.channel, AUTH_TIMEOUTMS) < 0) {
    error_relay(ERR_FATAL | ERR_SYSTEM, "Unable to receive the run's secret from the dispatcher: %s\n",
                auth_lasterror());
  }

  List* pairs = pairlistnew();
  manager.rawTasks = tasklistnew();
  initpairs(pairs, manager.id, manager.host, manager.runName, manager.jobFd, manager.jobFile);
  readtaskfile(manager.taskFd, manager.taskFile, manager.rawTasks);
  // Read whole: nothing the commands run needs the descriptors.
  struct stat jobFile {};
  if (manager.jobFd >= 0 && fstat(manager.jobFd, &jobFile) != 0) manager.jobFile = nullptr;
  for (int* fd : {&manager.taskFd, &manager.jobFd}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  manager.context = {.side = SIDE_ROOT,
                     .hasPeer = manager.host ? 1 : 0,
                     .peer = -1,
                     .tasks = generatejob(manager.rawTasks, pairs),
                     .pairs = pairs,
                     .runline = runcommand};

  int result = manager.host ? runonnode(&manager) : runjob(&manager);
  if (manager.jobFile) removejobfile(&manager, jobFile);

  // A root script that failed ends with the status of the command that
  // failed, which the Dispatcher logs as the script's own.
  int failedStatus = !manager.host && manager.context.commandStatus > 0 ? manager.context.commandStatus : 1;
  int status = result == -2 ? 2 : result < 0 ? failedStatus : 0;
  tell(&manager, ("exit " + std::to_string(status)).c_str());
  if (manager.channel > 0) close(manager.channel);
  list_destroy(manager.context.tasks);
  list_destroy(manager.rawTasks);
  list_destroy(pairs);
  return status == 0 ? 0 : 1;
}
