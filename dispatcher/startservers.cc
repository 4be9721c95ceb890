// The start messages: every node's password is settled (typed at the
// terminal when the node file gives none, or borrowed from the node of
// another host with "$host"), then "start" goes to the node manager for every
// node that is down. A password is never logged, traced or put anywhere but
// into the masked "start" message.

#include "dispatcher/startservers.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/error.h"
#include "common/log.h"
#include "common/mem.h"
#include "common/msg.h"
#include "common/os.h"
#include "dispatcher/channels.h"
#include "dispatcher/nodestate.h"

namespace {

// The word of the "start" message that holds the password.
constexpr int PASSWORD_WORD = 5;

// Whether a node's password can travel, and why not.
enum class Password { USABLE, NO_TERMINAL, UNFIT };

bool fitsword(const char* text) {
  if (*text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (ascii_iswhite(*p)) return false;
  }
  return true;
}

void clearfree(char* text) {
  if (text == nullptr) return;
  explicit_bzero(text, std::strlen(text));
  mem_free(MEM_TAG, text);
}

// What of the node is too long for its start message to be carried to the
// node starter ("host name", "user name" or "password"), or nullptr.
const char* overlong(const Node* node) {
  auto longer = [](const char* text) {
    return text != nullptr && std::strlen(text) > static_cast<std::size_t>(NODE_MAXWORD);
  };
  if (longer(node->host)) return "host name";
  if (longer(node->user)) return "user name";
  if (longer(node->password)) return "password";
  return nullptr;
}

// Asks the terminal for the node's password and keeps it in the node.
Password askpassword(Node* node) {
  std::string prompt = "Type password for user " + std::string(node->user) + " on host " + node->host + ":";
  char* typed = os_getpass(prompt.c_str());
  if (typed == nullptr) return Password::NO_TERMINAL;
  Password result = fitsword(typed) ? Password::USABLE : Password::UNFIT;
  if (result == Password::USABLE) node->password = copytext(typed);
  explicit_bzero(typed, std::strlen(typed));
  return result;
}

struct Resolver {
  Run* run;
  std::vector<Password> state;   // by node position
  std::vector<bool> settled;

  int position(const Node* node) { return std::atoi(node->name); }

  // Settles the node's password: typed when missing, borrowed for "$host"
  // from the first node of that host (settled first itself).
  Password settle(Node* node, int depth) {
    int at = position(node);
    if (settled[at]) return state[at];
    settled[at] = true;
    state[at] = Password::USABLE;
    if (node->password == nullptr) {
      state[at] = askpassword(node);
    } else if (node->password[0] == '$' && depth < static_cast<int>(settled.size())) {
      Node* owner = hostnode(node->password + 1);
      if (owner != nullptr && owner != node) {
        Password owned = settle(owner, depth + 1);
        if (owned == Password::USABLE && owner->password != nullptr) {
          char* borrowed = copytext(owner->password);
          clearfree(node->password);
          node->password = borrowed;
        } else {
          state[at] = owned;
        }
      }
    }
    return state[at];
  }

  Node* hostnode(const char* host) {
    for (ListNode* n = list_firstnode(run->nodeList); n != nullptr; n = list_nextnode(run->nodeList, n)) {
      auto* node = static_cast<Node*>(list_nodedata(n));
      if (node->host != nullptr && std::strcmp(node->host, host) == 0) return node;
    }
    return nullptr;
  }
};

// The user of a node whose line names none: the Dispatcher's own user.
void defaultuser(Node* node) {
  if (node->user != nullptr) return;
  const passwd* entry = getpwuid(getuid());
  node->user = copytext(entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "nobody");
}

}  // namespace

void StartServers(Run* run) {
  int count = list_count(run->nodeList);
  Resolver resolver{run, std::vector<Password>(count, Password::USABLE), std::vector<bool>(count, false)};
  // Every user first: a prompt for another node's password may come early.
  for (ListNode* n = list_firstnode(run->nodeList); n != nullptr; n = list_nextnode(run->nodeList, n)) {
    defaultuser(static_cast<Node*>(list_nodedata(n)));
  }
  for (ListNode* n = list_firstnode(run->nodeList); n != nullptr; n = list_nextnode(run->nodeList, n)) {
    auto* node = static_cast<Node*>(list_nodedata(n));
    Password password = resolver.settle(node, 0);
    if (password != Password::USABLE) {
      const char* why = password == Password::NO_TERMINAL
                            ? "there is no terminal to read its password from"
                            : "its password is empty or holds white space";
      DispNotice(run, ERR_NOTICE | ERR_INPUT, "Node \"%s\" on host \"%s\" is not started: %s.\n", node->name,
                 node->host, why);
      NodeOut(run, node);
      continue;
    }
    if (const char* what = overlong(node)) {
      DispNotice(run, ERR_NOTICE | ERR_INPUT,
                 "Node \"%s\" on host \"%.*s\" is not started: its %s is longer than %d characters.\n",
                 node->name, NODE_MAXWORD, node->host, what, NODE_MAXWORD);
      NodeOut(run, node);
      continue;
    }
    if (node->status != NODE_DOWN) {
      log_print("node \"%s\" running on host \"%s\" under user \"%s\"\n", node->name, node->host, node->user);
      continue;
    }
    log_print("node \"%s\" started on host \"%s\" under user \"%s\"\n", node->name, node->host, node->user);
    std::string message;
    message.reserve(64 + std::strlen(node->name) + std::strlen(node->host) + std::strlen(node->user) +
                    std::strlen(node->password));
    for (const char* word : std::initializer_list<const char*>{"start ", node->name, " ", node->host, " ", node->user, " ", node->password, " "}) {
      message += word;
    }
    message += std::to_string(node->version);
    int sent = msg_sendmasked(run->managerChannel, message.c_str(), PASSWORD_WORD);
    explicit_bzero(message.data(), message.size());
    if (sent < 0) {
      DispNotice(run, ERR_NOTICE | ERR_GENERAL, "Unable to send a message to node manager in StartServers.\n");
      CloseNodeManager(run);
      if (run->state < RUNSTATE_ENDED) run->state = RUNSTATE_ENDED;
      return;
    }
  }
}
