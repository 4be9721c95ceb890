#include "daemons/nodestarter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/auth.h"
#include "common/error.h"
#include "common/evloop.h"
#include "common/msg.h"
#include "common/numread.h"
#include "common/words.h"
#include "daemons/channelrelay.h"
#include "daemons/nodestart.h"
#include "daemons/startup.h"

namespace {

// How long the node manager's two messages may take.
constexpr int NST_MESSAGEMS = 15000;

int managerChannel = -1;

// The node manager says nothing after its two messages: the channel is
// signalled only when its other end has gone (the node manager ended, or
// gave the start up). The start then ends at once, its login with it, and
// so does a node server it started that has yet to get its startup.
void onchannel(int) {
  pollfd end{managerChannel, POLLRDHUP, 0};
  if (poll(&end, 1, 0) == 1 && (end.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) _exit(1);
}

void endwithmanager(int channel) {
  managerChannel = channel;
  struct sigaction signalled {};
  signalled.sa_handler = onchannel;
  signalled.sa_flags = SA_RESTART;
  sigemptyset(&signalled.sa_mask);
  sigaction(SIGIO, &signalled, nullptr);
  int flags = fcntl(channel, F_GETFL);
  if (flags < 0 || fcntl(channel, F_SETOWN, getpid()) < 0 || fcntl(channel, F_SETFL, flags | O_ASYNC) < 0) return;
  onchannel(SIGIO);  // it may have gone already
}

}  // namespace

int nodestarter_main(int argc, char** argv) {
  if (!startup_daemon(argc, argv, "Node Starter", STARTUP_STDERR | STARTUP_QUIETCONFIG)) return 0;
  relay_install();
  int channel = -1;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
      channel = std::atoi(argv[++i]);
    } else if (argv[i][0] == '-') {
      error_report(ERR_FATAL | ERR_SYSTEM, "Usage: %s -s <sd> -h <host> -u <user> -p <password> -i <userid>\n",
                   argv[0]);
    }
  }
  if (channel < 0) error_report(ERR_FATAL | ERR_SYSTEM, "Usage: %s -s <sd> ", argv[0]);
  relay_setchannel(channel, false);
  // How the start is going (a host that does not answer yet) goes up as
  // "note TEXT", apart from why it failed.
  relay_setwarningword("note");

  if (auth_recvsecret(channel, NST_MESSAGEMS) < 0) {
    error_relay(ERR_FATAL | ERR_SYSTEM, "Unable to retrieve the run's secret");
  }
  char text[1024];
  int length = msg_recvtimedmasked(channel, text, sizeof text, ev_nowms() + NST_MESSAGEMS, 3);
  if (length <= 0) error_relay(ERR_FATAL | ERR_SYSTEM, "Unable to retrieve host parameters");
  std::vector<std::string> words = splitwords(text);
  std::memset(text, 0, sizeof text);
  if (words.empty()) error_relay(ERR_FATAL | ERR_SYSTEM, "Some host parameters are missing");
  bool fits = words.size() == 4;
  for (std::size_t i = 0; fits && i < 3; i++) fits = words[i].size() <= NST_MAXFIELD;
  int version = 0;
  if (!fits || numread_wholeint(words[3].c_str(), &version) != NUMREAD_OK) {
    error_relay(ERR_NOTICE | ERR_INPUT, "The host parameters for host \"%.127s\" are malformed\n",
                words[0].c_str());
    msg_send(channel, "exit 1");
    close(channel);
    return 0;
  }
  endwithmanager(channel);
  int port = node_start(words[0].c_str(), words[1].c_str(), words[2].c_str(), version);
  std::fill(words[2].begin(), words[2].end(), '\0');
  if (port >= 0) {
    std::string reply = "port " + std::to_string(port);
    msg_send(channel, reply.c_str());
    msg_send(channel, "exit 0");
  } else {
    msg_send(channel, "exit 1");
  }
  close(channel);
  auth_forget();
  return 0;
}
