#include "daemons/channelrelay.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/error.h"
#include "common/msg.h"

namespace {

int relayChannel = -1;
bool relayAlways = false;
int relaySecond = -1;

TESSARY_PRINTF(2, 0) void channelrelay(int code, const char* format, va_list args) {
  bool onchannel = relayChannel > 0 || (relayAlways && relayChannel >= 0);
  if (!onchannel) {
    error_vreport(code, format, args);
    return;
  }
  // Texts longer than the relay's buffers are cut, never overflowed.
  char message[256] = "error ";
  std::vsnprintf(message + 6, sizeof message - 6, format, args);
  msg_send(relayChannel, message);
  if (code & ERR_FATAL) {
    msg_send(relayChannel, "exit 1");
    close(relayChannel);
    if (relaySecond >= 0) msg_send(relaySecond, "exit 1");
    std::exit(1);
  }
}

}  // namespace

void relay_setchannel(int channel, bool always) {
  relayChannel = channel;
  relayAlways = always;
}

int relay_channel() { return relayChannel; }

void relay_setsecond(int channel) { relaySecond = channel; }

void relay_install() { error_setrelay(channelrelay); }
