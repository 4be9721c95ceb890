#include "daemons/nodestart.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "common/auth.h"
#include "common/error.h"
#include "common/evloop.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/os.h"
#include "common/pmap.h"
#include "daemons/telnet.h"

namespace {

constexpr char PORTTEXT[] = "listening on port *** ";
constexpr char KEYTEXT[] = "startup key ";

// Whether text holds at least three blank-separated words.
bool threewords(const char* text) {
  int words = 0;
  bool inword = false;
  for (; *text; text++) {
    bool blank = ascii_iswhite(*text);
    if (!blank && !inword) words++;
    inword = !blank;
  }
  return words >= 3;
}

// Receives one reply within NODE_REPLYMS: whether it is a system
// description. The receive's result goes to *received when asked for.
bool describes(int fd, int* received = nullptr) {
  char reply[1024];
  int length = msg_recvtimed(fd, reply, sizeof reply, ev_nowms() + NODE_REPLYMS);
  if (received) *received = length;
  return length > 0 && threewords(reply);
}

// Reads the login-shell output until the port line is complete, the shell
// complains about the node server (node_shellcomplaint), the connection
// ends or NODE_PORTLINEMS pass, keeping the last NODE_WINDOW bytes. 1 with
// the port and key, or 0 (with the complaint, when the shell made one).
int readstartup(int fd, int* port, std::string* key, std::string* complaint) {
  std::string output;
  long long deadline = ev_nowms() + NODE_PORTLINEMS;
  char chunk[256];
  for (;;) {
    if (ev_waitfd(fd, EV_READ, deadline) <= 0) return 0;
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    output.append(chunk, static_cast<std::size_t>(got));
    if (output.size() > NODE_WINDOW) output.erase(0, output.size() - NODE_WINDOW);
    if (node_scanstartup(output, port, key)) return 1;
    *complaint = node_shellcomplaint(output);
    if (!complaint->empty()) return 0;
  }
}

}  // namespace

int node_startup(std::uint32_t address, int port, const std::string& key) {
  // A node server that strangers keep busy may close the connection before
  // it has read the key, to make room: it waits for its startup connection
  // meanwhile, so the connection is tried again.
  for (int attempt = 1;; attempt++) {
    int fd = net_connect(address, port);
    if (fd < 0) return -1;
    std::string hello = "startup " + key;
    int length = MSG_CLOSED;
    bool described = msg_sendmasked(fd, hello.c_str(), 2) > 0 && auth_sendsecret(fd) == 0 && describes(fd, &length);
    bool cutShort = length == MSG_CLOSED || (length < 0 && errno == ECONNRESET);
    close(fd);
    if (described) return 0;
    if (!cutShort || attempt >= NODE_STARTUPTRIES) return -1;
    os_sleepms(NODE_STARTUPPAUSEMS);
  }
}

int node_scanstartup(const std::string& output, int* port, std::string* key) {
  std::size_t at = output.rfind(PORTTEXT);
  if (at == std::string::npos) return 0;
  std::size_t digits = at + sizeof PORTTEXT - 1;
  std::size_t end = digits;
  while (end < output.size() && ascii_isdigit(output[end])) end++;
  if (end == digits || end - digits > 5 || output.compare(end, 4, " ***") != 0) return 0;
  *port = std::atoi(output.c_str() + digits);
  key->clear();
  std::size_t keyat = output.rfind(KEYTEXT, at);
  if (keyat != std::string::npos) {
    std::size_t hex = keyat + sizeof KEYTEXT - 1;
    std::size_t hexend = hex;
    while (hexend < output.size() && std::isxdigit(static_cast<unsigned char>(output[hexend]))) {
      hexend++;
    }
    if (hexend - hex == NODE_KEYHEX) key->assign(output, hex, NODE_KEYHEX);
  }
  return 1;
}

std::string node_shellcomplaint(const std::string& output) {
  static const char* const COMPLAINTS[] = {"not found", "permission denied", "cannot execute",
                                            "no such file"};
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = output.substr(start, end - start);
    std::string lower = line;
    for (char& c : lower) c = ascii_tolower(c);
    if (lower.find("ovtnodeserver") == std::string::npos) continue;
    for (const char* complaint : COMPLAINTS) {
      if (lower.find(complaint) == std::string::npos) continue;
      // The shell's own words, without line ends or other control bytes.
      std::string text;
      for (char c : line) {
        if (static_cast<unsigned char>(c) >= ' ' && c != '\x7f') text += c;
      }
      return text;
    }
  }
  return "";
}

int node_poll(const char* host, int version) {
  int fd = node_connect(host, static_cast<unsigned long>(version), 0);
  if (fd < 0) return -1;
  bool answered = auth_client(fd, "poll", AUTH_TIMEOUTMS) == 0 && msg_send(fd, "poll") > 0 &&
                  describes(fd);
  close(fd);
  return answered ? 0 : -1;
}

int node_start(const char* host, const char* user, const char* password, int version) {
  if (node_poll(host, version) == 0) return 0;
  int fd = tnlogin(host, user, password);
  if (fd < 0) return -1;
  int port = 0;
  std::string key;
  std::string complaint;
  bool announced = tnsendline(fd, NODE_STARTLINE) == 0 && readstartup(fd, &port, &key, &complaint);
  long address = net_hostaddrh(host);
  announced = announced && port > 0 && port <= 65535 && address != -1;
  // The login stays until the startup is done: a node server whose login
  // ends before its startup connection came ends too, so a start given up
  // leaves none behind.
  bool started = announced && !key.empty() && node_startup(static_cast<std::uint32_t>(address), port, key) == 0;
  tnpause();
  tnlogout(fd);
  close(fd);
  if (!complaint.empty()) {
    error_relay(ERR_NOTICE | ERR_SYSTEM, "No node server started on host \"%s\": the login shell said \"%s\"\n",
                host, complaint.c_str());
    return -1;
  }
  if (!announced) {
    error_relay(ERR_NOTICE | ERR_SYSTEM,
                "No node server started on host \"%s\": its port line did not come\n", host);
    return -1;
  }
  if (!started) {
    error_relay(ERR_NOTICE | ERR_SYSTEM,
                "The node server started on host \"%s\" did not answer its startup connection\n",
                host);
    return -1;
  }
  return port;
}
