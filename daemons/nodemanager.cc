#include "daemons/nodemanager.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/auth.h"
#include "common/error.h"
#include "common/evloop.h"
#include "common/list.h"
#include "common/mem.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/numread.h"
#include "common/proc.h"
#include "common/words.h"
#include "daemons/channelrelay.h"
#include "daemons/nodeconnect.h"
#include "daemons/startup.h"
#include "plan/model.h"

namespace {

// How long a message that has begun to arrive may take.
constexpr int NM_MESSAGEMS = 15000;
// How long the starts still under way at the run's end may take to end.
constexpr int NM_GRACEMS = 15000;
// A node server says "ready" or "busy" every few seconds: one that has said
// nothing for this long has stopped answering, even where its host's
// kernel still keeps the connection (a stopped process).
constexpr int NM_SILENTMS = 30000;

// What the node manager keeps beside a node's record: the connection being
// made to its node server, and the manager connection's message in arrival.
struct NodeLink {
  Node* node = nullptr;
  NodeConnect* connecting = nullptr;
  MsgReader reader;
  long frameTimer = 0;  // watches a message that has begun to arrive
  long silenceTimer = 0;  // watches the time since the node server last spoke
  long long heard = 0;    // ev_nowms() of the node server's last message
  int starterPid = -1;  // the node starter's process, while it may run
  std::string reasons;  // why the start is failing, as the starter said it
  std::string note;     // how the start is going, as the starter said it last
};

struct NodeManager {
  EvLoop* loop = nullptr;
  int channel = -1;
  List* nodes = nullptr;
  std::vector<std::unique_ptr<NodeLink>> links;
  // After "cleanup" or "exit": the word, for a node server whose start ends
  // in the grace the starters still get; and the grace's timer.
  std::string stopping;
  long graceTimer = 0;
  bool end = false;
};

NodeManager manager;

void onstarter(EvLoop* loop, int fd, int mask, void* data);
void onserver(EvLoop* loop, int fd, int mask, void* data);
long onsilence(EvLoop* loop, long id, void* data);

// One message within NM_MESSAGEMS into text (1024 bytes): its length, or 0
// when the peer ended or failed.
int receive(int fd, char* text, int masked) {
  int length = msg_recvtimedmasked(fd, text, 1024, ev_nowms() + NM_MESSAGEMS, masked);
  return length > 0 ? length : 0;
}

void tell(const char* word, const Node* node) {
  if (manager.channel < 0) return;  // the Dispatcher has gone
  std::string message = std::string(word) + " " + node->name;
  msg_send(manager.channel, message.c_str());
}

// A starter's sentence as it continues one of ours ("Host ..." as "host ...").
std::string continued(const std::string& text) {
  std::string part = text;
  while (!part.empty() && part.back() == '\n') part.pop_back();
  if (part.size() > 1 && ascii_isupper(part[0]) && ascii_islower(part[1])) part[0] = ascii_tolower(part[0]);
  return part;
}

NodeLink* linkof(const Node* node);

// The node's start failed: one notice naming the node and why (what its
// starter said, or why), and "down NAME".
void failedstart(const Node* node, const std::string& why = "") {
  std::string reasons = why.empty() ? linkof(node)->reasons : why;
  if (reasons.empty()) {
    error_relay(ERR_NOTICE | ERR_GENERAL, "Unable to start node %s on host %s\n", node->name, node->host);
  } else {
    error_relay(ERR_NOTICE | ERR_GENERAL, "Unable to start node %s on host %s: %s\n", node->name, node->host,
                reasons.c_str());
  }
  linkof(node)->reasons.clear();
  tell("down", node);
}

void closestarter(Node* node) {
  ev_unwatch(manager.loop, node->starterChannel, EV_READ);
  close(node->starterChannel);
  node->starterChannel = -1;
}

NodeLink* linkof(const Node* node) {
  for (auto& link : manager.links) {
    if (link->node == node) return link.get();
  }
  return nullptr;
}

void disconnect(Node* node) {
  NodeLink* link = linkof(node);
  if (link->frameTimer) ev_deltimer(manager.loop, link->frameTimer);
  link->frameTimer = 0;
  if (link->silenceTimer) ev_deltimer(manager.loop, link->silenceTimer);
  link->silenceTimer = 0;
  link->reader = MsgReader();
  ev_unwatch(manager.loop, node->socket, EV_READ);
  close(node->socket);
  node->socket = -1;
  node->status = NODE_DOWN;
}

// A connection being made is given up.
void stopconnecting(Node* node) {
  NodeLink* link = linkof(node);
  node_connectcancel(link->connecting);
  link->connecting = nullptr;
}

// Starts the node's starter and hands it the secret and the host parameters.
int startnodestarter(Node* node) {
  std::string nopair = std::string("Unable to start server manager for node ") + node->name + " on host " +
                       node->host + ".\n";
  const ProcHelper starter{nopair.c_str(), "the node starter", "the server manager"};
  int channel = proc_starthelper(starter, -1, &linkof(node)->starterPid, "ovtnodestarter", "-s", PROC_PAIREND,
                                 nullptr);
  if (channel < 0) return -1;
  node->starterChannel = channel;
  std::string parameters = std::string(node->host) + " " + node->user + " " + node->password + " " +
                           std::to_string(node->version);
  bool sent = auth_sendsecret(channel) == 0 && msg_sendmasked(channel, parameters.c_str(), 3) > 0;
  std::fill(parameters.begin(), parameters.end(), '\0');
  return sent ? 0 : -1;
}

// A start message that cannot start its node: a notice naming the node, and
// "down NAME" when it names one.
void refusestart(const std::vector<std::string>& words, const std::string& why) {
  std::string name = words.size() > 1 ? words[1].substr(0, NM_MAXFIELD) : "";
  error_relay(ERR_NOTICE | ERR_INPUT, "Node %.64s not started: %s\n", name.c_str(), why.c_str());
  if (!name.empty()) msg_send(manager.channel, ("down " + name).c_str());
}

void startnode(const std::vector<std::string>& words) {
  if (words.size() != 6) {
    refusestart(words, "its start message needs six words");
    return;
  }
  for (const std::string& word : words) {
    if (word.size() > NM_MAXFIELD) {
      refusestart(words, "a word of its start message is longer than " + std::to_string(NM_MAXFIELD) +
                             " characters");
      return;
    }
  }
  int version = 0;
  if (numread_wholeint(words[5].c_str(), &version) != NUMREAD_OK) {
    refusestart(words, "its start message is malformed");
    return;
  }
  auto* node = static_cast<Node*>(mem_alloc(MEM_TAG, sizeof(Node)));
  std::memset(node, 0, sizeof(Node));
  node->name = copytext(words[1].c_str());
  node->host = copytext(words[2].c_str());
  node->user = copytext(words[3].c_str());
  node->password = copytext(words[4].c_str());
  node->version = version;
  node->status = NODE_DOWN;
  node->socket = -1;
  node->port = 0;
  node->starterChannel = -1;
  if (!list_insertlast(manager.nodes, node)) {
    nodefree(node);
    error_relay(ERR_FATAL | ERR_SYSTEM, "list_insert failed");
  }
  auto link = std::make_unique<NodeLink>();
  link->node = node;
  manager.links.push_back(std::move(link));
  if (startnodestarter(node) < 0) {
    if (node->starterChannel >= 0) {
      close(node->starterChannel);
      node->starterChannel = -1;
    }
    failedstart(node);
    return;
  }
  ev_watch(manager.loop, node->starterChannel, EV_READ, onstarter, node);
}

// Every connected node server is told the word and reported down. A node
// whose manager connection is still being made is given up and reported
// down too, or, with finishing, left to be told once it is made.
void stopnodes(const char* word, bool finishing) {
  for (auto* node = static_cast<Node*>(list_first(manager.nodes)); node;
       node = static_cast<Node*>(list_next(manager.nodes))) {
    if (linkof(node)->connecting) {
      if (finishing) continue;
      stopconnecting(node);
      tell("down", node);
      continue;
    }
    if (node->status != NODE_CONNECTED) continue;
    msg_send(node->socket, word);
    disconnect(node);
    tell("down", node);
  }
}

bool starting(const Node* node) { return node->starterChannel >= 0 || linkof(node)->connecting; }

// Ends the stop once no start is under way.
void endifstarted() {
  if (manager.stopping.empty()) return;
  for (auto* node = static_cast<Node*>(list_first(manager.nodes)); node;
       node = static_cast<Node*>(list_next(manager.nodes))) {
    if (starting(node)) return;
  }
  manager.end = true;
}

// The grace is over: the starts still under way are given up, each with a
// notice naming its node and how far it had come.
long ongraceend(EvLoop*, long, void*) {
  manager.graceTimer = 0;
  for (auto* node = static_cast<Node*>(list_first(manager.nodes)); node;
       node = static_cast<Node*>(list_next(manager.nodes))) {
    if (!starting(node)) continue;
    NodeLink* link = linkof(node);
    if (node->starterChannel >= 0) {
      if (link->starterPid > 0) kill(link->starterPid, SIGTERM);
      closestarter(node);
    }
    stopconnecting(node);
    std::string why = "the run ended before the node was started";
    if (!link->reasons.empty()) why += "; " + link->reasons;
    if (!link->note.empty()) why += "; " + link->note;
    failedstart(node, why);
  }
  manager.end = true;
  return EV_NOMORE;
}

// "cleanup" or "exit": the node servers are told, and the starts still under
// way (manager connections being made among them) get a few seconds to end,
// so that a login the host refuses is still reported and a node server that
// starts meanwhile is told as well.
void stop(const std::string& word) {
  stopnodes(word.c_str(), true);
  manager.stopping = word;
  ev_unwatch(manager.loop, manager.channel, EV_READ);
  endifstarted();
  if (!manager.end) manager.graceTimer = ev_addtimer(manager.loop, NM_GRACEMS, ongraceend, nullptr);
}

void ondispatcher(EvLoop*, int fd, int, void*) {
  // A message of any length a frame may have is taken whole, so that a
  // start message too long for its node is refused for that node alone;
  // only the channel's end or failure means the Dispatcher has gone.
  std::string text;
  if (msg_recvtimedstring(fd, &text, MSG_MAXFRAME, ev_nowms() + NM_MESSAGEMS, 0) <= 0) {
    // The Dispatcher has gone without a word (it was killed): its node
    // servers are cleaned up all the same, so that no node is left with the
    // run's processes and files; there is nobody to tell.
    ev_unwatch(manager.loop, fd, EV_READ);
    close(fd);
    manager.channel = -1;
    relay_setchannel(-1, false);
    stopnodes("cleanup", false);
    manager.end = true;
    return;
  }
  std::vector<std::string> words = splitwords(text.c_str());
  std::fill(text.begin(), text.end(), '\0');
  if (words.empty()) return;
  if (words[0] == "start") {
    startnode(words);
  } else if (words[0] == "exit" || words[0] == "cleanup") {
    stop(words[0]);
  } else {
    error_relay(ERR_NOTICE | ERR_GENERAL, "Unknown command from the dispatcher");
  }
  for (std::string& word : words) std::fill(word.begin(), word.end(), '\0');
}

// The manager connection is proven (or could not be made): ask for the
// manager identifier and relay what the node server says from now on; once
// the run is ending, tell the node server that instead.
void onconnected(int fd, const char* why, void* data) {
  auto* link = static_cast<NodeLink*>(data);
  Node* node = link->node;
  link->connecting = nullptr;
  if (fd >= 0 && !manager.stopping.empty()) {
    // The node server takes the word from its manager only.
    msg_send(fd, "manager");
    msg_send(fd, manager.stopping.c_str());
    close(fd);
    tell("down", node);
  } else if (fd >= 0 && msg_send(fd, "manager") > 0) {
    node->socket = fd;
    node->status = NODE_CONNECTED;
    ev_watch(manager.loop, fd, EV_READ, onserver, link);
    link->heard = ev_nowms();
    link->silenceTimer = ev_addtimer(manager.loop, NM_SILENTMS, onsilence, link);
  } else {
    if (fd >= 0) close(fd);
    if (fd >= 0 || !why || !*why) why = "the connection failed";
    error_relay(ERR_NOTICE | ERR_SYSTEM, "Unable to connect to the node %s on host \"%s\": %s", node->name,
                node->host, why);
    tell("down", node);
  }
  endifstarted();
}

// The starter reported success: the manager connection is made on the loop,
// so the Dispatcher and the other nodes are served meanwhile.
void connectnode(Node* node) {
  NodeLink* link = linkof(node);
  link->connecting = node_connectbegin(manager.loop, node->host, static_cast<unsigned long>(node->version),
                                       node->port, NET_CONNECTTRIES, "manager", onconnected, link);
}

// What a node starter says: its port and its end, how its start is going
// ("note TEXT", told at once, so that a host that does not answer is named
// while the tries go on), and why it fails ("error TEXT", told with the
// failure, so that the failure is told once).
void onstarter(EvLoop*, int fd, int, void* data) {
  auto* node = static_cast<Node*>(data);
  NodeLink* link = linkof(node);
  char text[1024];
  if (receive(fd, text, 0) == 0) {
    closestarter(node);
    failedstart(node);
    endifstarted();
    return;
  }
  int number = 0;
  if (std::sscanf(text, "port %d", &number) == 1) {
    node->port = number;
  } else if (std::sscanf(text, "exit %d", &number) == 1) {
    closestarter(node);
    if (number == 0) {
      link->reasons.clear();
      connectnode(node);
    } else {
      failedstart(node);
    }
    endifstarted();
  } else if (std::strncmp(text, "error ", 6) == 0) {
    if (!link->reasons.empty()) link->reasons += "; ";
    link->reasons += continued(text + 6);
  } else if (std::strncmp(text, "note ", 5) == 0) {
    link->note = continued(text + 5);
    error_relay(ERR_NOTICE | ERR_GENERAL, "Node %s on host %s is not started yet, still trying: %s\n", node->name,
                node->host, link->note.c_str());
  } else {
    error_relay(ERR_NOTICE | ERR_GENERAL, "Unable to start node %s on host %s\n", node->name,
                node->host);
  }
}

void lostserver(Node* node) {
  disconnect(node);
  tell("down", node);
}

// A message from a node server must arrive whole within NM_MESSAGEMS.
long onframelimit(EvLoop*, long, void* data) {
  auto* link = static_cast<NodeLink*>(data);
  long long started = link->reader.started;
  if (started == 0) {
    link->frameTimer = 0;
    return EV_NOMORE;
  }
  long long left = started + NM_MESSAGEMS - ev_nowms();
  if (left > 0) return static_cast<long>(left);
  link->frameTimer = 0;
  lostserver(link->node);
  return EV_NOMORE;
}

// A node server that has said nothing for NM_SILENTMS is lost.
long onsilence(EvLoop*, long, void* data) {
  auto* link = static_cast<NodeLink*>(data);
  long long left = link->heard + NM_SILENTMS - ev_nowms();
  if (left > 0) return static_cast<long>(left);
  link->silenceTimer = 0;
  error_relay(ERR_NOTICE | ERR_SYSTEM, "The node server on host \"%s\" stopped answering\n", link->node->host);
  lostserver(link->node);
  return EV_NOMORE;
}

void onserver(EvLoop* loop, int fd, int, void* data) {
  auto* link = static_cast<NodeLink*>(data);
  Node* node = link->node;
  int length = msg_readsome(&link->reader, fd, 1024, 0);
  if (length == MSG_PARTIAL) {
    if (!link->frameTimer) link->frameTimer = ev_addtimer(loop, NM_MESSAGEMS, onframelimit, link);
    return;
  }
  if (length <= 0) {
    lostserver(node);
    return;
  }
  link->heard = ev_nowms();
  std::vector<std::string> words = splitwords(link->reader.payload.c_str());
  if (words.empty()) return;
  if (words[0] == "identifier" && words.size() > 1) {
    std::string message = std::string("active ") + node->name + " " + std::to_string(node->port) +
                          " " + words[1];
    if (manager.channel >= 0) msg_send(manager.channel, message.c_str());
  } else if (words[0] == "busy" || words[0] == "ready") {
    tell(words[0].c_str(), node);
  } else {
    error_relay(ERR_NOTICE | ERR_GENERAL, "Unknown command from the node");
  }
}

void managenodes() {
  ev_watch(manager.loop, manager.channel, EV_READ, ondispatcher, nullptr);
  while (!manager.end) {
    if (ev_once(manager.loop, -1) < 0) error_relay(ERR_FATAL | ERR_SYSTEM, "select failed");
  }
  if (manager.graceTimer) ev_deltimer(manager.loop, manager.graceTimer);
  for (auto* node = static_cast<Node*>(list_first(manager.nodes)); node;
       node = static_cast<Node*>(list_next(manager.nodes))) {
    // A node starter still logging in is ended, so that it starts no node
    // server for a run that is over.
    if (node->starterChannel >= 0) {
      if (linkof(node)->starterPid > 0) kill(linkof(node)->starterPid, SIGTERM);
      closestarter(node);
    }
    stopconnecting(node);
    if (node->socket >= 0) disconnect(node);
    if (node->password) std::memset(node->password, 0, std::strlen(node->password));
  }
  if (manager.channel >= 0) {
    msg_send(manager.channel, "exit 0");
    close(manager.channel);
  }
}

}  // namespace

int nodemanager_main(int argc, char** argv) {
  // A process group of its own with its node starters: a Ctrl-C typed at
  // the Dispatcher's terminal is the Dispatcher's to answer, and the
  // Dispatcher then still needs this program to stop the node servers.
  if (!startup_daemon(argc, argv, "Node Manager", STARTUP_STDERR | STARTUP_OWNGROUP | STARTUP_QUIETCONFIG)) return 0;
  if (argc < 3 || std::strcmp(argv[1], "-s") != 0) {
    error_report(ERR_FATAL | ERR_SYSTEM, "Usage: %s -s <sd>\n", argv[0]);
  }
  manager.channel = std::atoi(argv[2]);
  relay_setchannel(manager.channel, true);
  relay_install();
  if (auth_recvsecret(manager.channel, AUTH_TIMEOUTMS) < 0) {
    error_relay(ERR_FATAL | ERR_SYSTEM, "Unable to retrieve the run's secret");
  }
  manager.nodes = nodelistnew();
  manager.loop = ev_create();
  managenodes();
  ev_destroy(manager.loop);
  list_destroy(manager.nodes);
  auth_forget();
  return 0;
}
