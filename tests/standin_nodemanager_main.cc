// A stand-in for the node manager in the Dispatcher's program tests: started
// as the real one is ("-s" and its channel, the run's secret first), it
// "starts" every node by listening on a loopback port of its own, reports it
// active, takes the Dispatcher's active-node connection with the proof of
// the run, and then reports the node ready every 100 ms while the node's
// slot ($STANDIN_DIR/busy.PORT) is free, as a node server's ticks do.
//
// $STANDIN_DIR/node.NAME says how the node NAME fares:
//   fail      its start fails: "error" and "down NAME"
//   lose MS   it is lost MS milliseconds after it is active: "down NAME",
//             and job managers find it dead ($STANDIN_DIR/dead.PORT)
// $STANDIN_DIR/manager says how the node manager itself ends:
//   fail MS   MS milliseconds after its start: "error" and "exit 1"
//   die MS    MS milliseconds after its start: it ends without a word
// Records: each "start" message is appended whole to $STANDIN_DIR/nodestarts
// (password included), "cleanup" and "exit" to $STANDIN_DIR/managerwords.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/auth.h"
#include "common/evloop.h"
#include "common/msg.h"
#include "tests/support/testsupport.h"

namespace {

struct StandinNode {
  std::string name;
  int port = 0;
  int listener = -1;
  int active = -1;  // the Dispatcher's connection
  bool lost = false;
};

std::string dir;
int channel = -1;
std::vector<StandinNode*> nodes;

void Send(const std::string& text) { msg_send(channel, text.c_str()); }

int Listen(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

long LoseNode(EvLoop*, long, void* data) {
  auto* node = static_cast<StandinNode*>(data);
  node->lost = true;
  std::ofstream(dir + "/dead." + std::to_string(node->port)) << "";
  if (node->active >= 0) close(node->active);
  node->active = -1;
  Send("down " + node->name);
  return EV_NOMORE;
}

// Reports the node active and takes the Dispatcher's connection, which
// must prove that it belongs to the run.
void Activate(EvLoop* loop, StandinNode* node) {
  node->listener = Listen(&node->port);
  if (node->listener < 0) {
    Send("down " + node->name);
    return;
  }
  Send("active " + node->name + " " + std::to_string(node->port) + " " + node->name);
  pollfd wait{node->listener, POLLIN, 0};
  if (poll(&wait, 1, 5000) == 1) {
    int fd = accept4(node->listener, nullptr, nullptr, SOCK_CLOEXEC);
    char role[AUTH_MAXROLE + 1];
    if (fd >= 0 && auth_server(fd, role, sizeof role, AUTH_TIMEOUTMS) == 0 && std::strcmp(role, "active") == 0) {
      node->active = fd;
    } else if (fd >= 0) {
      close(fd);
    }
  }
  std::istringstream behaviour(testsupport::ReadFile(dir + "/node." + node->name));
  std::string word;
  long ms = 0;
  if (behaviour >> word >> ms && word == "lose") ev_addtimer(loop, ms, LoseNode, node);
}

void Stop(const std::string& word) {
  testsupport::AppendFile(dir + "/managerwords", word + "\n");
  for (StandinNode* node : nodes) {
    if (!node->lost && node->listener >= 0) Send("down " + node->name);
  }
  Send("exit 0");
  _exit(0);
}

void OnChannel(EvLoop* loop, int, int, void*) {
  char buffer[4096];
  int got = msg_recvtimed(channel, buffer, sizeof buffer, ev_nowms() + AUTH_TIMEOUTMS);
  if (got < 0) _exit(0);  // the Dispatcher is gone: end without a word
  std::istringstream words(got > 0 ? buffer : "");
  std::string word;
  words >> word;
  if (word == "start") {
    testsupport::AppendFile(dir + "/nodestarts", std::string(buffer) + "\n");
    auto* node = new StandinNode;
    words >> node->name;
    nodes.push_back(node);
    if (testsupport::ReadFile(dir + "/node." + node->name).rfind("fail", 0) == 0) {
      Send("error Unable to start node " + node->name);
      Send("down " + node->name);
      return;
    }
    Activate(loop, node);
  } else if (word == "cleanup" || word == "exit") {
    Stop(word);
  }
}

long Tick(EvLoop*, long, void*) {
  for (StandinNode* node : nodes) {
    if (node->lost || node->active < 0) continue;
    if (access((dir + "/busy." + std::to_string(node->port)).c_str(), F_OK) != 0) Send("ready " + node->name);
  }
  return 100;
}

long EndManager(EvLoop*, long, void* data) {
  if (data != nullptr) {
    Send("error the node manager fails");
    Send("exit 1");
  }
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const char* standin = getenv("STANDIN_DIR");
  if (standin == nullptr || argc != 3 || std::strcmp(argv[1], "-s") != 0) return 1;
  dir = standin;
  channel = std::atoi(argv[2]);
  if (auth_recvsecret(channel, AUTH_TIMEOUTMS) != 0) {
    testsupport::AppendFile(dir + "/nosecret", "node manager\n");
    return 1;
  }
  EvLoop* loop = ev_create();
  ev_watch(loop, channel, EV_READ, OnChannel, nullptr);
  ev_addtimer(loop, 100, Tick, nullptr);
  std::istringstream behaviour(testsupport::ReadFile(dir + "/manager"));
  std::string word;
  long ms = 0;
  static int failing = 1;
  if (behaviour >> word >> ms) ev_addtimer(loop, ms, EndManager, word == "fail" ? &failing : nullptr);
  ev_run(loop);
  return 0;
}
