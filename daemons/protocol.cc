// The task-command protocol: serving the peer's requests, sending a command
// to the peer, and the client side of the status queries, the appending
// transfers and the list fetches.
#include "daemons/protocol.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>

#include "common/ascii.h"
#include "common/beat.h"
#include "common/error.h"
#include "common/evloop.h"
#include "common/fs.h"
#include "common/msg.h"
#include "common/os.h"
#include "common/safefile.h"
#include "daemons/channelrelay.h"
#include "daemons/taskfile.h"
#include "daemons/taskrecord.h"
#include "daemons/transfer.h"
#include "plan/model.h"

namespace {

// The longest path "get" takes: its file is found by the upward search,
// whose candidates must stay within a working path buffer.
constexpr std::size_t GET_PATHMAX = 255;
// The longest request word; a longer one is no request.
constexpr std::size_t REQUEST_WORDMAX = 63;

// The name of the list transfers' files, "---WORD.PID---" in the current
// directory: the sender's "tasks" and "parameters", the fetcher's "tasks"
// and "params". Each file is made afresh beside it (ListFile).
std::string ownname(const char* word) {
  char name[64];
  std::snprintf(name, sizeof name, "---%s.%d---", word, os_getpid());
  return name;
}

// The peer's next message. A request may take as long as the command the
// peer runs for it (a job may run for hours), so the wait for its first byte
// has no limit of its own (silentMs -1): it ends with the connection, and
// the connection's settings (net_tcpoptions) end it within 60 s when the
// peer's host falls silent, also when this side's last message is still
// unacknowledged. A peer that runs a command for this side says "alive"
// meanwhile; waiting for it, silentMs limits the wait for each message, so
// that a peer process that stopped on a live host is noticed too. The
// message itself must then arrive within TASK_WIREMS.
int recvrequest(int fd, char* buffer, std::size_t size, int silentMs) {
  int ready = ev_waitfd(fd, EV_READ, silentMs < 0 ? -1 : ev_nowms() + silentMs);
  if (ready == 0) msg_reportloss(fd, ETIMEDOUT, "where a request was due");
  if (ready <= 0) return -1;
  int got = msg_recvtimed(fd, buffer, size, ev_nowms() + TASK_WIREMS);
  if (got == MSG_CLOSED) msg_reportloss(fd, 0, "where a request was due");
  return got;
}

int recvreply(int fd, char* buffer, std::size_t size) {
  int got = msg_recvtimed(fd, buffer, size, ev_nowms() + TASK_WIREMS);
  if (got == MSG_CLOSED) msg_reportloss(fd, 0, "where a reply was due");
  return got;
}

// 0 when the peer's reply is "OK".
int recvok(int fd) {
  char reply[16];
  return recvreply(fd, reply, sizeof reply) > 0 && std::strcmp(reply, "OK") == 0 ? 0 : -1;
}

int ask(TaskContext* context, const char* request, const char* path) {
  if (!context->hasPeer) return -1;
  std::string message = std::string(request) + " " + path;
  if (message.size() > static_cast<std::size_t>(FS_PUTMAX)) return -1;
  if (msg_send(context->peer, message.c_str()) < 0) return -1;
  char reply[64];
  if (recvreply(context->peer, reply, sizeof reply) <= 0) return -1;
  char word[16];
  int number;
  if (std::sscanf(reply, "%15s %d", word, &number) != 2 || std::strcmp(word, "status") != 0) {
    return -1;
  }
  return number;
}

void replystatus(int fd, int status) {
  char reply[32];
  std::snprintf(reply, sizeof reply, "status %d", status);
  msg_send(fd, reply);
}

void replyok(int fd, bool ok) { msg_send(fd, ok ? "OK" : "not OK"); }

// A transfer held in a new file beside its target until the whole of it
// has arrived, and appended from the file itself, whatever its name holds
// by then; the file goes with the object.
class Hold {
 public:
  Hold() = default;
  ~Hold() {
    if (held_ >= 0) close(held_);
    if (!path_.empty()) os_unlink(path_.c_str());
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  // Receives the transfer: the bytes received, or -1. The transfer is
  // consumed in every case.
  long Receive(int fd, const char* target) {
    int out = std::strlen(target) < static_cast<std::size_t>(FS_PATHMAX)
                  ? SafeFile::CreateBeside(target, true, &path_)
                  : -1;
    if (out >= 0) held_ = fcntl(out, F_DUPFD_CLOEXEC, 0);
    return fs_recvdata(fd, out);
  }
  // Appends what arrived to target: 0, or -1.
  int AppendTo(const char* target) const {
    return held_ >= 0 && fs_appendopen(held_, target) >= 0 ? 0 : -1;
  }

 private:
  std::string path_;
  int held_ = -1;
};

// "putappend PATH": the data is appended only once it arrived whole.
void serveputappend(int fd, const char* path) {
  Hold hold;
  bool ok = hold.Receive(fd, path) >= 0 && hold.AppendTo(path) == 0;
  replyok(fd, ok);
}

void serveget(int fd, const char* path) {
  long sent = -1;
  if (std::strlen(path) <= GET_PATHMAX) {
    sent = fs_senddata(fd, path);
  } else {
    msg_sendbuf(fd, nullptr, 0);
  }
  replyok(fd, sent >= 0);
}

// A new file of this process's own beside the list transfers' name for
// word, made exclusively (SafeFile::CreateBeside), so that nobody else has
// it open or can put another file in its place: the list is written and
// read through its descriptor only. The file goes with the object.
class ListFile {
 public:
  explicit ListFile(const char* word) : shown_(ownname(word)) {
    fd_ = SafeFile::CreateBeside(shown_.c_str(), false, &path_);
  }
  ~ListFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) os_unlink(path_.c_str());
  }
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  int fd() const { return fd_; }
  const char* shown() const { return shown_.c_str(); }

 private:
  std::string shown_;
  std::string path_;
  int fd_ = -1;
};

// "tasks" or "parameters": the list written to a file of this process's
// own, sent from it, and removed. Without the list, an empty transfer and
// "not OK".
void servelist(TaskContext* context, bool tasks) {
  int fd = context->peer;
  List* list = tasks ? context->tasks : context->pairs;
  ListFile file(tasks ? "tasks" : "parameters");
  if (list == nullptr || file.fd() < 0) {
    msg_sendbuf(fd, nullptr, 0);
    replyok(fd, false);
    return;
  }
  if (tasks) {
    writetaskfile(list, file.fd(), file.shown());
  } else {
    writeparamfile(list, file.fd(), file.shown());
  }
  if (lseek(file.fd(), 0, SEEK_SET) != 0) {
    msg_sendbuf(fd, nullptr, 0);
    replyok(fd, false);
    return;
  }
  replyok(fd, fs_sendopen(fd, file.fd()) >= 0);
}

// Asks the peer for a list and receives it into file: 0 when it arrived
// whole and the reply is "OK". The reply is read also after a failure.
int fetchfile(TaskContext* context, const char* request, const ListFile& file) {
  if (!context->hasPeer || msg_send(context->peer, request) < 0) return -1;
  int copy = file.fd() < 0 ? -1 : fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
  long got = fs_recvdata(context->peer, copy);
  int reply = recvok(context->peer);
  return got >= 0 && reply == 0 ? 0 : -1;
}

// Fetches one list into a new list of the kind newlist makes, read by read.
template <typename Read>
List* fetchlist(TaskContext* context, const char* request, const char* fileword,
                List* (*newlist)(), Read read) {
  ListFile file(fileword);
  if (fetchfile(context, request, file) < 0) {
    taskfatal(ERR_FILE, "Unable to open file \"%s\"\n", file.shown());
  }
  List* list = newlist();
  read(file.fd(), file.shown(), list);
  return list;
}

void dropreport(const std::string&) {}

bool haswhite(const std::string& text) {
  for (char c : text) {
    if (ascii_iswhite(c)) return true;
  }
  return false;
}

// The word as the peer's getword reads it back: in double quotes when it
// holds white space or begins with one (into out, when not null). false
// when that cannot be done.
bool quoteword(const std::string& word, std::string* out) {
  if (word.empty()) return false;
  bool quoted = haswhite(word) || (!word.empty() && word[0] == '"');
  if (quoted && word.find('"') != std::string::npos) return false;
  if (out != nullptr) *out = quoted ? "\"" + word + "\"" : word;
  return true;
}

}  // namespace

namespace {

// Says "alive" to the peer that waits for this side's command.
void sayalive(void* data) { msg_send(*static_cast<int*>(data), "alive"); }

// servepeer, each message awaited at most silentMs (-1: no limit).
int serveuntildetach(TaskContext* context, int silentMs) {
  // While the job server serves, its peer waits for replies: a report goes
  // only to its own destinations. The job manager's reports go to the
  // Dispatcher, whose log says why (a file that could not be received).
  ErrorCapture serving(context->side == SIDE_ROOT ? relay_report : dropreport);
  int fd = context->peer;
  // Not cleared first: a request touches only the memory it fills.
  std::unique_ptr<char[]> buffer(new char[TASK_REQUESTSIZE]);
  for (;;) {
    if (recvrequest(fd, buffer.get(), TASK_REQUESTSIZE, silentMs) <= 0) return -1;
    const char* text = buffer.get();
    while (ascii_iswhite(*text)) ++text;
    const char* end = text;
    while (*end != '\0' && !ascii_iswhite(*end)) ++end;
    std::size_t length = static_cast<std::size_t>(end - text);
    if (length == 0) return -1;
    if (length > REQUEST_WORDMAX) continue;
    std::string word(text, length);
    // A path is the rest of the request after the word and one blank.
    const char* path = *end == ' ' ? end + 1 : end;

    if (word == "node") {
      // While the node side runs a command of its own, the job manager
      // reads whatever comes: what the common report says meanwhile (a file
      // that could not be written, and why) goes to it with the command's
      // own notices.
      ErrorCapture reports(relay_report);
      Beat alive(sayalive, &fd, TASK_BEATMS);
      int outer = context->requestDepth;
      context->requestDepth = context->depth;
      int result = context->runline ? context->runline(context, text + 4) : -1;
      context->requestDepth = outer;
      char reply[32];
      std::snprintf(reply, sizeof reply, "detach %d", result < 0 ? -1 : 0);
      msg_send(fd, reply);
    } else if (word == "fileexists") {
      replystatus(fd, os_fileexists(path));
    } else if (word == "isfile") {
      replystatus(fd, os_isfile(path));
    } else if (word == "mkpath") {
      replystatus(fd, fs_mkpath(path) < 0 ? -1 : 0);
    } else if (word == "put" || word == "putexec") {
      replyok(fd, fs_recvfile(fd, path, word == "put" ? 0666 : 0777) >= 0);
    } else if (word == "putappend") {
      serveputappend(fd, path);
    } else if (word == "get") {
      serveget(fd, path);
    } else if (word == "tasks") {
      servelist(context, true);
    } else if (word == "parameters") {
      servelist(context, false);
    } else if (word == "error" && context->side == SIDE_ROOT) {
      // The job server's notice: the job manager hands it on to the
      // Dispatcher, so the log says why a node command failed.
      std::string notice = path;
      while (!notice.empty() && notice.back() == '\n') notice.pop_back();
      error_relay(ERR_NOTICE, "%s", notice.c_str());
    } else if (word == "detach") {
      char* after;
      long number = std::strtol(path, &after, 10);
      return after != path && *after == '\0' && number >= -1 && number <= 0
                 ? static_cast<int>(number)
                 : -1;
    }
    // Any other word is no request of this protocol.
  }
}

}  // namespace

int servepeer(TaskContext* context) { return serveuntildetach(context, -1); }

bool maynest(const TaskContext* context, const char* what) {
  if (context->depth < TASK_MAXDEPTH) return true;
  error_relay(ERR_NOTICE, "Tasks and commands nest deeper than %d levels; %s is not run\n",
              TASK_MAXDEPTH, what);
  return false;
}

int runonpeer(TaskContext* context, const std::string& request) {
  if (!context->hasPeer) return -1;
  if (!maynest(context, "a command on the peer")) return -1;
  if (request.size() >= TASK_REQUESTSIZE) {
    error_relay(ERR_NOTICE, "The request is too long to send to the peer:\n\"%.80s...\"\n",
                request.c_str());
    return -1;
  }
  if (msg_send(context->peer, request.c_str()) < 0) return -1;
  // The peer runs the command now: this side says nothing meanwhile, and
  // the job manager expects the job server to say "alive".
  Beat quiet(nullptr, nullptr, 0);
  context->depth++;
  int result = serveuntildetach(context, context->side == SIDE_ROOT ? TASK_SILENTMS : -1);
  context->depth--;
  return result;
}

bool addpeerfile(std::string* request, const FileLocation& file, const char* line) {
  std::string word;
  int expected;  // the location the peer must read
  switch (file.location) {
    case LOC_LOCAL:
      word = std::string("remote:") + file.path;
      expected = LOC_REMOTE;
      break;
    case LOC_REMOTE:
      word = file.path;
      expected = LOC_LOCAL;
      break;
    default:
      word = std::string(file.host) + ":" + file.path;
      expected = LOC_HOST;
      break;
  }
  // The peer must read the word back as the same file, whole. "remote:", a
  // bare path and a host word other than "root" and "node" read the same on
  // either side, so the side given to the parse does not matter.
  FileLocation back;
  bool same = word.size() < static_cast<std::size_t>(FILEWORD_SIZE) && quoteword(word, nullptr);
  if (same) {
    parsefilespec(SIDE_ROOT, word.c_str(), &back);
    same = back.location == expected && std::strcmp(back.path, file.path) == 0;
  }
  if (!same) {
    if (line != nullptr) {
      error_relay(ERR_NOTICE, "The file \"%s\" cannot be passed to the peer in the line:\n\"%s\"\n",
                  word.c_str(), line);
    } else {
      error_relay(ERR_NOTICE, "The file \"%s\" cannot be passed to the peer\n", word.c_str());
    }
    return false;
  }
  return addpeerword(request, word);
}

bool addpeerword(std::string* request, const std::string& word) {
  std::string quoted;
  if (!quoteword(word, &quoted)) return false;
  *request += ' ';
  *request += quoted;
  return true;
}

int askfileexists(TaskContext* context, const char* path) {
  return ask(context, "fileexists", path);
}

int askisfile(TaskContext* context, const char* path) { return ask(context, "isfile", path); }

int askmkpath(TaskContext* context, const char* path) { return ask(context, "mkpath", path); }

int sendappend(TaskContext* context, const char* local, const char* remote) {
  if (!context->hasPeer) return -1;
  return fs_sendfileas(context->peer, "putappend", local, remote);
}

int getappend(TaskContext* context, const char* remote, const char* local) {
  if (!context->hasPeer) return -1;
  std::string request = std::string("get ") + remote;
  if (msg_send(context->peer, request.c_str()) < 0) return -1;
  Hold hold;
  long got = hold.Receive(context->peer, local);
  int reply = recvok(context->peer);
  if (got < 0 || reply < 0) return -1;
  return hold.AppendTo(local);
}

void fetchtasks(TaskContext* context) {
  context->tasks = fetchlist(context, "tasks", "tasks", tasklistnew,
                             [](int fd, const char* file, List* list) { readtaskfile(fd, file, list); });
}

void fetchpairs(TaskContext* context) {
  context->pairs = fetchlist(context, "parameters", "params", pairlistnew,
                             [](int fd, const char* file, List* list) { readparamfile(list, fd, file); });
}

void peersetup(int fd) {
  // The protocol reads and writes blocking, each within its limits below.
  os_setblocking(fd, true);
  timeval limit{TASK_WIREMS / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}
