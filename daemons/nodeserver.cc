#include "daemons/nodeserver.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/auth.h"
#include "common/config.h"
#include "common/dirwatch.h"
#include "common/error.h"
#include "common/evloop.h"
#include "common/fs.h"
#include "common/log.h"
#include "common/mem.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/os.h"
#include "common/proc.h"
#include "common/procgroup.h"
#include "common/set.h"
#include "common/taskdir.h"
#include "common/words.h"
#include "daemons/nodestart.h"
#include "daemons/startup.h"

namespace {

// The admission's reply is read into this many bytes.
constexpr std::size_t NS_REPLYSIZE = 1024;
// The longest identifier word: "manager.%s" and "__job.%s__" fit 64 bytes.
constexpr std::size_t NS_MAXIDENTIFIER = 55;
// msgfromclient: keep the connection, close it, or forget it (handed over).
constexpr int KEEP = 0;
constexpr int CLOSE = -1;
constexpr int HANDEDOVER = -2;
// How the names of job directories start; the files a job finds in its
// directory are linked from the manager directory's other entries.
constexpr char JOBPREFIX[] = "__job.";
// What a node script's commands wrote to their standard output and error
// ("execute" appends to the files of these names where it runs): the
// script's own, not a job's input.
constexpr const char* SCRIPTOUTPUTS[] = {"stdout", "stderr"};

// A client that proved itself (or, before the startup completed, none).
struct ClientRecord {
  int fd = -1;
  int isManager = 0;
  int managerId = 0;
  std::string jobDirectory;
  std::string managerDirectory;
  MsgReader reader;
};

// A connection that has yet to prove itself, held in the order the
// connections came: its challenge went out as it was accepted (before the
// startup completed: none; the startup key is due first).
struct Unproved {
  int fd = -1;
  long long accepted = 0;
  AuthServer* auth = nullptr;
  // Before the startup completed: 1 once the startup key arrived.
  int startupStep = 0;
  MsgReader reader;
  std::list<std::unique_ptr<Unproved>>::iterator place;
  ~Unproved() { auth_serverend(auth); }
};

struct JobChannel {
  int fd = -1;
  pid_t group = -1;  // the job server's process id, which leads the job's process group
  // The job's task connection, kept to see its job manager go: when that
  // has gone and the job server has not ended NS_KILLMS later (it stopped
  // answering), the job is ended.
  int task = -1;
  long long managerGone = 0;  // -1 once the job server was ended for it
  MsgReader reader;
};

// The process group of a job that has ended, with the processes it held:
// at due it gets signal (SIGTERM, then SIGKILL) while it still holds one of
// them.
struct EndingGroup {
  pid_t group;
  std::vector<ProcessMark> members;
  long long due;
  int signal;
};

struct NodeServer {
  EvLoop* loop = nullptr;
  int listener = -1;
  bool listening = false;  // the listening socket is watched
  bool started = false;    // the startup connection brought key and secret
  bool loginEnded = false; // the login that started it ended before the startup came
  long long startupDeadline = 0;
  long long managerDeadline = 0;  // once started, until the first manager connection
  std::string key;
  std::string description;  // the uname line
  // The clients that proved themselves (ClientRecord, which the server
  // deletes itself), the job servers' channels (JobChannel, the same), and
  // the connections yet to prove themselves, oldest first, at most
  // maxUnproved of them.
  Set* clients = nullptr;
  Set* jobs = nullptr;
  std::list<std::unique_ptr<Unproved>> unproved;
  std::size_t maxUnproved = NS_MAXUNPROVED;
  // The descriptor limit the server was started with, which the job
  // servers get back.
  rlimit startLimit{};
  std::vector<EndingGroup> ending;
  int nextManagerId = 0;
  std::string mainDirectory;
  std::string startDirectory;
  // The manager directories' entries other than job directories (null
  // when the system gives no watch: they are read at every admission).
  DirWatch* managerFiles = nullptr;
  int lastClients = -1;
  int lastJobs = -1;
  bool end = false;
  int keep = 0;  // 1 after "exit": the tree stays; every other end removes it
};

NodeServer server;

// SIGTERM or SIGINT asked the server to end: the serving loop ends as after
// "cleanup".
void onstopsignal(EvLoop*, int, int, void*) { server.end = true; }

// The login session that started the server (its standard output) has
// ended before the startup connection came: its starter gave the start up.
void onloginend(EvLoop* loop, int fd, int, void*) {
  ev_unwatch(loop, fd, EV_HANGUP);
  server.loginEnded = true;
}

void onclient(EvLoop* loop, int fd, int mask, void* data);
void onunproved(EvLoop* loop, int fd, int mask, void* data);
void onjobchannel(EvLoop* loop, int fd, int mask, void* data);
void onlistener(EvLoop* loop, int fd, int mask, void* data);

std::string describehost() {
  std::string text = os_sysname();
  for (const char* (*field)() : {os_nodename, os_release, os_version, os_machine}) {
    text += ' ';
    text += field();
  }
  return text;
}

bool valididentifier(const std::string& word) {
  return !word.empty() && word != "." && word != ".." && word.find('/') == std::string::npos &&
         word.size() <= NS_MAXIDENTIFIER;
}

// The records of a set, for walks that may change it or walk it again.
template <typename Record>
std::vector<Record*> recordsof(Set* set) {
  std::vector<Record*> records;
  for (void* element = set_first(set); element; element = set_next(set)) {
    records.push_back(static_cast<Record*>(element));
  }
  return records;
}

void tellmanagers(const char* text) {
  for (ClientRecord* client : recordsof<ClientRecord>(server.clients)) {
    if (client->isManager) msg_send(client->fd, text);
  }
}

void watchlistener() {
  if (!server.listening && ev_watch(server.loop, server.listener, EV_READ, onlistener, nullptr) == 0) {
    server.listening = true;
  }
}

// Ends a client connection: closed, or only forgotten once it was handed to
// a job server. A manager connection that ends before "exit" or "cleanup"
// ends the server as "cleanup" does: its node manager has gone, and with it
// the run.
void dropclient(ClientRecord* client, bool closeIt) {
  ev_unwatch(server.loop, client->fd, EV_READ);
  if (client->isManager && !server.end) {
    log_print("the manager connection on %d ended without \"exit\" or \"cleanup\"\n", client->fd);
    server.end = true;
  }
  if (closeIt) {
    log_print("close connection on: %d\n", client->fd);
    close(client->fd);
  }
  set_remove(server.clients, client);
  delete client;
  watchlistener();
}

// Ends a connection that has not proved itself: closed, or only forgotten
// (closeIt false) once it proved itself and became a client.
void dropunproved(Unproved* connection, bool closeIt) {
  ev_unwatch(server.loop, connection->fd, EV_READ);
  if (closeIt) {
    log_print("close connection on: %d\n", connection->fd);
    close(connection->fd);
  }
  server.unproved.erase(connection->place);
  watchlistener();
}

// A job server started in the current directory with the connection: its
// channel, or -1 (reported); its process id goes to pid.
int startjobserver(int connection, pid_t* pid) {
  constexpr ProcHelper JOB_SERVER{"Unable to create a communication channel.\n", "the job server",
                                  "the job server"};
  std::string task = std::to_string(connection);
  int started = -1;
  int channel = proc_starthelper(JOB_SERVER, connection, &started, "ovtjobserver", "-r", PROC_PAIREND, "-s",
                                 task.c_str(), nullptr);
  // The job and its commands get the descriptor limit the server was
  // started with, before the admission's reply lets the job manager ask
  // for a command; the server raised its own for the connections of
  // strangers.
  if (started > 0) prlimit(started, RLIMIT_NOFILE, &server.startLimit, nullptr);
  *pid = started;
  return channel;
}

// The end of a job (its job server ended, or the node server ends): the
// processes left in its process group, which the job server leads with the
// commands it ran, get SIGTERM delay ms from now and SIGKILL NS_KILLMS
// after that, each only while the group still holds one of the job's
// processes (an emptied group's number may be someone else's by then).
// Those that left the group by then are the user's own: the pause lets a
// process that was leaving (setsid) as the job's last command do so.
void endjobgroup(pid_t group, long long delay) {
  if (group <= 0) return;
  std::vector<ProcessMark> members = procgroup_members(group);
  if (!members.empty()) server.ending.push_back({group, std::move(members), ev_nowms() + delay, SIGTERM});
}

// The signals to the ended jobs' groups whose time has come; the earliest
// time still ahead, or -1 when there is none.
long long signaljobgroups(long long now) {
  long long earliest = -1;
  auto& ending = server.ending;
  for (auto at = ending.begin(); at != ending.end();) {
    if (at->due <= now) {
      bool sent = procgroup_signal(at->group, at->members, at->signal);
      if (sent && at->signal == SIGTERM) at->members = procgroup_members(at->group);
      if (!sent || at->signal == SIGKILL || at->members.empty()) {
        at = ending.erase(at);
        continue;
      }
      at->signal = SIGKILL;
      at->due = now + NS_KILLMS;
    }
    earliest = earliest < 0 ? at->due : std::min(earliest, at->due);
    ++at;
  }
  return earliest;
}

// Back in the main directory after an admission; failing that is fatal.
void returntomain() {
  if (os_chdir(server.mainDirectory.c_str()) < 0) {
    error_report(ERR_FATAL | ERR_FILE, "Unable to change the current working directory to \"%s\"\n",
                 server.mainDirectory.c_str());
  }
}

// Gives the job directory, the current one, what the node script left in
// the manager directory (job directories and the script's outputs aside):
// its files as hard links nobody may write, so that no job changes the
// input of the jobs after it, and its directories as the job's own, their
// files linked the same way. The manager directory gains a job directory
// with every job, so its entries are followed as they change rather than
// read whole each time. 0, or -1 with what could not be linked and why in
// failure ("\"NAME\": REASON").
int linkmanagerfiles(const std::string& managerDirectory, std::string* failure) {
  std::vector<std::string> names;
  std::string path = server.mainDirectory + "/" + managerDirectory;
  if (!server.managerFiles || dirwatch_names(server.managerFiles, path.c_str(), &names) != 0) {
    if (fs_entrynames("..", JOBPREFIX, &names) != 0) {
      *failure = "\"" + managerDirectory + "\": " + std::strerror(errno);
      return -1;
    }
  }
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& name) {
                               return std::find(std::begin(SCRIPTOUTPUTS), std::end(SCRIPTOUTPUTS), name) !=
                                      std::end(SCRIPTOUTPUTS);
                             }),
              names.end());
  return fs_linkinputs("..", ".", names, failure);
}

// Admission of a job ("task M user ID") or a node script ("task M server").
int admit(ClientRecord* client, const std::vector<std::string>& words) {
  bool user = words.size() > 2 && words[2] == "user";
  bool valid = words.size() > 1 && valididentifier(words[1]) &&
               (!user || (words.size() > 3 && valididentifier(words[3])));
  if (!valid || set_count(server.jobs) >= NS_MAXJOBS) {
    msg_send(client->fd, "busy");
    log_print("task execution refused\n");
    return CLOSE;
  }
  // The directory and the job server come first; a failure closes the
  // connection without a reply and the server goes on.
  client->managerDirectory = "manager." + words[1];
  if (os_chdir(client->managerDirectory.c_str()) < 0) {
    error_report(ERR_NOTICE | ERR_FILE, "Unable to change the current working directory to \"%s\"\n",
                 client->managerDirectory.c_str());
    return CLOSE;
  }
  if (user) {
    client->jobDirectory = JOBPREFIX + words[3] + "__";
    if (os_mkdir(client->jobDirectory.c_str()) < 0 || os_chdir(client->jobDirectory.c_str()) < 0) {
      error_report(ERR_NOTICE | ERR_FILE, "Unable to open a subdirectory \"%s\"\n",
                   client->jobDirectory.c_str());
      returntomain();
      return CLOSE;
    }
    // A job never runs without its inputs: it fails, and its job manager
    // tells why.
    std::string failure;
    if (linkmanagerfiles(client->managerDirectory, &failure) < 0) {
      std::string reply = "error the job's inputs cannot be linked into its directory: " + failure;
      if (reply.size() >= NS_REPLYSIZE) reply.resize(NS_REPLYSIZE - 1);
      log_print("task execution refused - %s\n", reply.c_str() + 6);
      msg_send(client->fd, reply.c_str());
      returntomain();
      return CLOSE;
    }
  }
  int channel = -1;
  pid_t pid = -1;
  if (os_setblocking(client->fd, true) == 0) channel = startjobserver(client->fd, &pid);
  returntomain();
  if (channel < 0) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "Unable to start a user job\n");
    return CLOSE;
  }
  bool room = set_count(server.jobs) < NS_MAXJOBS - 1;
  msg_send(client->fd, room ? "ready" : "full");
  log_print(room ? "task execution accepted - ready\n" : "task execution accepted - busy\n");
  ev_unwatch(server.loop, client->fd, EV_READ);
  log_print("starting user job %d\n", channel);
  auto* job = new JobChannel;
  job->fd = channel;
  job->group = pid;
  job->task = client->fd;
  os_setblocking(channel, false);
  ev_watch(server.loop, channel, EV_READ, onjobchannel, job);
  set_add(server.jobs, job);
  if (set_count(server.jobs) == NS_MAXJOBS) tellmanagers("busy");
  return HANDEDOVER;
}

// One request of a proven client.
int msgfromclient(ClientRecord* client, const char* text) {
  log_print("%s\n", text);
  std::vector<std::string> words = splitwords(text, 4);
  if (words.empty()) return KEEP;
  const std::string& request = words[0];
  if (request == "task") return admit(client, words);
  if (request == "poll") {
    msg_send(client->fd, server.description.c_str());
  } else if (request == "manager") {
    client->isManager = 1;
    client->managerId = server.nextManagerId++;
    std::string directory = "manager." + std::to_string(client->managerId);
    char* made = createsubdir(directory.c_str());
    client->managerDirectory = made;
    mem_free(MEM_TAG, made);
    std::string reply = "identifier " + std::to_string(client->managerId);
    msg_send(client->fd, reply.c_str());
    msg_send(client->fd, set_count(server.jobs) < NS_MAXJOBS ? "ready" : "busy");
  } else if ((request == "exit" || request == "cleanup") && client->isManager) {
    server.end = true;
    server.keep = request == "exit" ? 1 : 0;
  }
  return KEEP;
}

// The main directory, made fresh: an existing tree is never reused.
void makemaindirectory() {
  char cwd[FS_PATHMAX];
  if (!os_getcwd(cwd, sizeof cwd)) {
    error_report(ERR_FATAL | ERR_FILE, "Unable to get current working directory\n");
  }
  server.startDirectory = cwd;
  std::string name = ".ovtnode." + std::to_string(os_getpid());
  if (mkdir(name.c_str(), 0700) < 0) {
    error_report(ERR_FATAL | ERR_FILE, "Unable to open the main run directory \"%s\"\n", name.c_str());
  }
  char* made = createmaindir(name.c_str());
  server.mainDirectory = made;
  mem_free(MEM_TAG, made);
}

// A frame of a connection that came before the startup was complete: the
// startup key, then the secret. Anything else closes it.
int startupframe(Unproved* connection, const char* text) {
  std::vector<std::string> words = splitwords(text, 3);
  if (connection->startupStep == 0) {
    if (words.size() != 2 || words[0] != "startup" || !auth_sametext(words[1], server.key)) return CLOSE;
    connection->startupStep = 1;
    return KEEP;
  }
  if (words.size() != 2 || words[0] != "secret" || auth_setsecrettext(words[1].c_str()) < 0) {
    return CLOSE;
  }
  msg_send(connection->fd, server.description.c_str());
  server.started = true;
  server.key.clear();
  return CLOSE;
}

// Reads what has come on a proved client's connection (one read) and serves
// a message that is complete. Whether the client is still held.
bool serveclient(ClientRecord* client) {
  int length = msg_readsome(&client->reader, client->fd, MSG_MAXFRAME, 0);
  if (length == MSG_PARTIAL) return true;
  if (length <= 0) {
    dropclient(client, true);
    return false;
  }
  int result = msgfromclient(client, client->reader.payload.c_str());
  if (result == KEEP) return true;
  dropclient(client, result == CLOSE);
  return false;
}

void onclient(EvLoop*, int, int, void* data) { serveclient(static_cast<ClientRecord*>(data)); }

// A connection proved itself: it becomes a client.
void admitclient(Unproved* connection) {
  int fd = connection->fd;
  dropunproved(connection, false);
  auto* client = new ClientRecord;
  client->fd = fd;
  set_add(server.clients, client);
  ev_watch(server.loop, fd, EV_READ, onclient, client);
}

// Reads what has come on a connection that has yet to prove itself (one
// read) and decides on a message that is complete: the client's first
// message is its proof (before the startup completed, the startup key and
// the secret). A client that proved itself gets the server's proof while
// there is room among the NS_MAXCLIENTS; beyond them it is closed before
// that, as a connection cut short. Whether it is still held unproved.
bool serveunproved(Unproved* connection) {
  int length = msg_readsome(&connection->reader, connection->fd, AUTH_MAXFRAME, server.started ? 0 : 2);
  if (length == MSG_PARTIAL) return true;
  if (length > 0 && !connection->auth) {
    // Come before the startup completed: only the startup connection is
    // served, and only until then.
    if (!server.started && startupframe(connection, connection->reader.payload.c_str()) == KEEP) return true;
  } else if (length > 0) {
    std::string reply;
    int step = auth_serverstep(connection->auth, connection->reader.payload.c_str(),
                               static_cast<std::size_t>(length), &reply);
    bool room = set_count(server.clients) < NS_MAXCLIENTS;
    if (step == AUTH_DONE && !room) log_print("more than %d connections - connection refused\n", NS_MAXCLIENTS);
    if (step == AUTH_DONE && room && msg_send(connection->fd, reply.c_str()) > 0) {
      admitclient(connection);
      return false;
    }
  }
  dropunproved(connection, true);
  return false;
}

void onunproved(EvLoop*, int, int, void* data) { serveunproved(static_cast<Unproved*>(data)); }

void onjobchannel(EvLoop* loop, int fd, int, void* data) {
  auto* job = static_cast<JobChannel*>(data);
  int length = msg_readsome(&job->reader, fd, 1024, 0);
  if (length == MSG_PARTIAL) return;
  int status = 0;
  if (length > 0 && std::sscanf(job->reader.payload.c_str(), "exit %d", &status) == 1) {
    if (status == 0) {
      log_print("User job %d finished successfully\n", fd);
    } else {
      log_print("User job %d failed with exit code %d\n", fd, status);
    }
  } else {
    log_print("User job %d failed for unknown reason\n", fd);
  }
  ev_unwatch(loop, fd, EV_READ);
  close(fd);
  if (job->task >= 0) close(job->task);
  endjobgroup(job->group, NS_SETTLEMS);
  set_remove(server.jobs, job);
  delete job;
  if (set_count(server.jobs) == NS_MAXJOBS - 1) tellmanagers("ready");
}

// The jobs whose job manager has gone while their job server still runs:
// a job server that has not ended NS_KILLMS after its job manager went has
// stopped answering (its job manager gave up on it). It is killed, so that
// its slot does not stay taken; its channel then ends, and what it ran
// ends with its job as always. (While its channel is open the job server
// runs, so its process id is still its own.)
void endforsakenjobs(long long now) {
  for (JobChannel* job : recordsof<JobChannel>(server.jobs)) {
    if (job->managerGone < 0 || job->task < 0) continue;
    pollfd peer{job->task, POLLRDHUP, 0};
    if (job->managerGone == 0 && poll(&peer, 1, 0) == 1) job->managerGone = now;
    if (job->managerGone != 0 && now - job->managerGone >= NS_KILLMS && job->group > 0) {
      log_print("User job %d ended: its job manager has gone\n", job->fd);
      kill(job->group, SIGKILL);
      job->managerGone = -1;  // once
    }
  }
}

// Makes room for one more connection that has to prove itself: while
// maxUnproved are held, the oldest makes way, after what it sent by now is
// read, so that a client whose proof has come is never put out for it.
void makeroom() {
  while (server.unproved.size() >= server.maxUnproved) {
    Unproved* oldest = server.unproved.front().get();
    if (serveunproved(oldest)) dropunproved(oldest, true);
  }
}

// A connection just accepted: held until it proves itself, its challenge
// sent at once (after the startup: before it, the startup key is due).
void takeconnection(int fd) {
  makeroom();
  auto held = std::make_unique<Unproved>();
  Unproved* connection = held.get();
  connection->fd = fd;
  connection->accepted = ev_nowms();
  if (server.started) {
    std::string challenge;
    connection->auth = auth_serverbegin(&challenge);
    if (!connection->auth || msg_send(fd, challenge.c_str()) <= 0) {
      close(fd);
      return;
    }
  }
  server.unproved.push_back(std::move(held));
  connection->place = std::prev(server.unproved.end());
  ev_watch(server.loop, fd, EV_READ, onunproved, connection);
  log_print("accept connection on %d: %d\n", server.listener, fd);
}

// Takes the connections waiting on the listening socket, a bounded number
// at a time, so that a flood of them is taken as fast as it comes and other
// work still gets its turn.
void onlistener(EvLoop* loop, int fd, int, void*) {
  for (int taken = 0; taken < NS_ACCEPTBATCH; taken++) {
    int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: stop listening until a client leaves or the
        // next tick, instead of spinning on the waiting connection.
        ev_unwatch(loop, fd, EV_READ);
        server.listening = false;
      } else if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) {
        error_report(ERR_FATAL | ERR_SYSTEM, "accept failed");
      }
      return;  // anything else passes: none waits, or the peer went away before the accept
    }
    takeconnection(connection);
    if (!server.listening) return;
  }
}

// Closes the connections whose proof or frame is overdue; the earliest
// deadline still ahead, or -1 when there is none.
long long expireclients(long long now) {
  while (!server.unproved.empty() && server.unproved.front()->accepted + NS_PROOFMS <= now) {
    dropunproved(server.unproved.front().get(), true);
  }
  long long earliest = server.unproved.empty() ? -1 : server.unproved.front()->accepted + NS_PROOFMS;
  // Dropped after the walk: the set is not changed under it.
  std::vector<ClientRecord*> overdue;
  for (void* element = set_first(server.clients); element; element = set_next(server.clients)) {
    auto* client = static_cast<ClientRecord*>(element);
    if (client->reader.started == 0) continue;
    long long deadline = client->reader.started + NS_FRAMEMS;
    if (deadline <= now) {
      overdue.push_back(client);
    } else if (earliest < 0 || deadline < earliest) {
      earliest = deadline;
    }
  }
  for (ClientRecord* client : overdue) dropclient(client, true);
  return earliest;
}

void printcounts() {
  int clients = set_count(server.clients) + static_cast<int>(server.unproved.size());
  int jobs = set_count(server.jobs);
  if (clients != server.lastClients || jobs != server.lastJobs) {
    log_print("clients: %d, children: %d\n", clients, jobs);
    server.lastClients = clients;
    server.lastJobs = jobs;
  }
}

// The startup is complete: the connections that came with it never proved
// anything, and the server starts work in its main directory.
void beginserving() {
  ev_unwatch(server.loop, STDOUT_FILENO, EV_HANGUP);  // the login, if still watched
  while (!server.unproved.empty()) dropunproved(server.unproved.front().get(), true);
  log_print("remote execution server running\n");
  makemaindirectory();
  server.managerFiles = dirwatch_new(JOBPREFIX);
}

// Job servers still running when the server ends (a run stopped under
// them) are ended with what they run, and awaited a moment: nothing works in
// the tree when it goes, and nothing is left running on the host. Each job's
// process group gets SIGTERM, and so does the server's own, where a job
// server that has yet to make its group still is; the groups of ended jobs
// with anything left in them get SIGKILL at their time.
void endjobservers() {
  if (!server.jobs) return;
  long long now = ev_nowms();
  std::vector<JobChannel*> jobs = recordsof<JobChannel>(server.jobs);
  if (!jobs.empty() && getpgrp() == getpid()) {
    signal(SIGTERM, SIG_IGN);
    kill(0, SIGTERM);
  }
  std::vector<pollfd> waiting;
  for (JobChannel* job : jobs) {
    endjobgroup(job->group, 0);
    if (server.loop) ev_unwatch(server.loop, job->fd, EV_READ);
    waiting.push_back(pollfd{job->fd, POLLIN, 0});
  }
  signaljobgroups(ev_nowms());
  // A channel ends when its job server has gone.
  long long deadline = now + NS_JOBENDMS;
  while (!waiting.empty() && ev_nowms() < deadline) {
    if (poll(waiting.data(), waiting.size(), static_cast<int>(deadline - ev_nowms())) < 0 && errno != EINTR) {
      break;
    }
    for (std::size_t i = waiting.size(); i-- > 0;) {
      if (waiting[i].revents == 0) continue;
      char discard[256];
      if (read(waiting[i].fd, discard, sizeof discard) > 0) continue;
      waiting.erase(waiting.begin() + static_cast<long>(i));
    }
  }
  for (JobChannel* job : jobs) {
    close(job->fd);
    if (job->task >= 0) close(job->task);
    set_remove(server.jobs, job);
    delete job;
  }
  // Until every ended group has emptied or has been killed.
  while (!server.ending.empty()) {
    auto& ending = server.ending;
    ending.erase(std::remove_if(ending.begin(), ending.end(),
                                [](const EndingGroup& ended) { return !procgroup_holds(ended.group, ended.members); }),
                 ending.end());
    long long next = signaljobgroups(ev_nowms());
    if (next >= 0) os_pausems(static_cast<int>(std::clamp(next - ev_nowms(), 1LL, 100LL)));
  }
}

// The end of the server, whatever ended it: job servers still running are
// ended, and unless the run keeps its files ("exit") the main directory
// goes. Once only; from the exit of a fatal report too (fatal then false:
// a failure is only a notice, as the process is ending already).
void finish(bool fatal) {
  static bool finished = false;
  if (finished) return;
  finished = true;
  int code = (fatal ? ERR_FATAL : ERR_NOTICE) | ERR_FILE;
  endjobservers();
  dirwatch_free(server.managerFiles);
  server.managerFiles = nullptr;
  if (server.mainDirectory.empty()) return;  // the startup never completed
  if (os_chdir(server.startDirectory.c_str()) < 0) {
    error_report(code, "Unable to change the current working directory to \"%s\"\n",
                 server.startDirectory.c_str());
    return;
  }
  if (!server.keep && fs_removetree(server.mainDirectory.c_str()) < 0) {
    error_report(code, "Unable to delete the main directory \"%s\"\n", server.mainDirectory.c_str());
  }
}

void finishatexit() { finish(false); }

// Whether the server is in use: a client has proved itself, or a job
// server runs. Strangers' connections count for nothing.
bool inuse() { return !set_isempty(server.jobs) || !set_isempty(server.clients); }

// The tick: "ready" on every manager connection while no job server runs,
// "busy" while NS_MAXJOBS run, so that a manager hears from a server that
// still answers every NS_TICK seconds, and that job managers that went
// without their job server ending free its slot.
void tick(long long now) {
  watchlistener();
  endforsakenjobs(now);
  if (set_isempty(server.jobs)) tellmanagers("ready");
  if (set_count(server.jobs) >= NS_MAXJOBS) tellmanagers("busy");
}

void serveclients() {
  server.clients = set_init(NS_MAXCLIENTS, nullptr);
  server.jobs = set_init(NS_MAXCLIENTS, nullptr);
  if (!server.clients || !server.jobs) error_report(ERR_FATAL | ERR_SYSTEM, "Unable to initialize data structures\n");
  // The tick and the idle end follow the clock, whatever traffic comes.
  const long long tickms = NS_TICK * 1000LL;
  const long long idlems = config_idlelimit() * 1000LL;
  long long nexttick = 0;
  long long usedlast = 0;  // when the server was last in use
  server.startupDeadline = ev_nowms() + NS_STARTUPMS;
  while (!server.end) {
    long long now = ev_nowms();
    long long due = server.startupDeadline;
    if (server.started) due = inuse() ? nexttick : std::min(nexttick, usedlast + idlems + 1);
    if (server.managerDeadline > 0 && server.nextManagerId == 0) due = std::min(due, server.managerDeadline);
    for (long long deadline : {expireclients(now), signaljobgroups(now)}) {
      if (deadline >= 0 && deadline < due) due = deadline;
    }
    int handled = ev_once(server.loop, static_cast<int>(std::max(0LL, due - now)));
    if (handled < 0) error_report(ERR_FATAL | ERR_SYSTEM, "select failed");
    now = ev_nowms();
    if (!server.started) {
      if (now >= server.startupDeadline || server.loginEnded) {
        error_report(ERR_FATAL | ERR_SYSTEM, "No response from the startup program\n");
      }
      continue;
    }
    if (server.mainDirectory.empty()) {
      beginserving();
      nexttick = now + tickms;
      usedlast = now;
      server.managerDeadline = now + NS_MANAGERMS;
    }
    if (server.nextManagerId == 0 && now >= server.managerDeadline) {
      log_print("exited - no manager connection within %ds\n", NS_MANAGERMS / 1000);
      server.end = true;
    } else if (inuse()) {
      usedlast = now;
    } else if (now - usedlast > idlems) {
      log_print("exited - idle for more than %llds\n", (now - usedlast) / 1000);
      server.end = true;
    }
    if (now >= nexttick) {
      nexttick = now + tickms;
      tick(now);
    }
    printcounts();
  }
  while (!server.unproved.empty()) dropunproved(server.unproved.front().get(), true);
  for (ClientRecord* client : recordsof<ClientRecord>(server.clients)) dropclient(client, true);
  endjobservers();
}

// Raises the limit of descriptors as far as the system lets a user, so
// that many connections can wait for their proof: the table of them is as
// large as the limit leaves room for, NS_MAXUNPROVED at most.
void raiselimit() {
  getrlimit(RLIMIT_NOFILE, &server.startLimit);
  rlimit raised = server.startLimit;
  const rlim_t wanted = NS_MAXUNPROVED + NS_OWNDESCRIPTORS;
  if (raised.rlim_cur != RLIM_INFINITY && raised.rlim_cur < wanted) {
    raised.rlim_cur = raised.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, raised.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) raised = server.startLimit;
  }
  rlim_t room = raised.rlim_cur == RLIM_INFINITY ? wanted : raised.rlim_cur;
  room = room > NS_OWNDESCRIPTORS ? room - NS_OWNDESCRIPTORS : 0;
  server.maxUnproved = std::clamp<std::size_t>(room, NS_MAXCLIENTS / 2, NS_MAXUNPROVED);
}

}  // namespace

int nodeserver_main(int argc, char** argv) {
  // It outlives the telnet login that started it. The job servers and their
  // commands share the server's process group, so that its end can end
  // them; SIGTERM and SIGINT end it as "cleanup" does, and so does a fatal
  // report (finish).
  if (!startup_daemon(argc, argv, "Node Server", STARTUP_NOHANGUP | STARTUP_OWNGROUP)) return 0;
  int stops = ev_catchstops(false);
  std::atexit(finishatexit);

  raiselimit();
  int port = 0;
  server.listener = net_openport(&port);
  if (server.listener < 0) {
    error_report(ERR_FATAL | ERR_SYSTEM, "Unable to open the socket %d\n", server.listener);
  }
  server.key = auth_randomhex(NODE_KEYBYTES);
  if (server.key.empty() || listen(server.listener, SOMAXCONN) < 0) {
    error_report(ERR_FATAL | ERR_SYSTEM, "Unable to open the socket %d\n", NET_ELISTEN);
  }
  os_setblocking(server.listener, false);
  server.description = describehost();
  std::printf(NODE_KEYLINE, server.key.c_str());
  std::printf(NODE_PORTLINE, port);
  std::fflush(stdout);

  server.loop = ev_create();
  watchlistener();
  // The start line's login sees the lines above; when it ends before the
  // startup connection came, the start was given up.
  if (fcntl(STDOUT_FILENO, F_GETFD) >= 0) ev_watch(server.loop, STDOUT_FILENO, EV_HANGUP, onloginend, nullptr);
  if (stops >= 0) ev_watch(server.loop, stops, EV_READ, onstopsignal, nullptr);
  serveclients();
  if (stops >= 0) ev_unwatch(server.loop, stops, EV_READ);
  ev_unwatch(server.loop, server.listener, EV_READ);
  close(server.listener);
  ev_destroy(server.loop);
  server.loop = nullptr;
  finish(true);
  set_destroy(server.clients);
  set_destroy(server.jobs);
  server.clients = server.jobs = nullptr;
  log_print("remote execution server terminated successfully\n");
  auth_forget();
  return 0;
}
