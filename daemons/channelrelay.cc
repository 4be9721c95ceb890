/*
 * Sends error reports over a message channel instead of reporting them locally once a channel is
 * set. Each report becomes one message that starts with "error", or with the set warning word for
 * a warning that is not fatal. A fatal report also sends "exit 1" on the channel and on the second
 * channel, then ends the process. relay_install hooks this into error reporting.
 */
#include "daemons/channelrelay.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "common/msg.h"

namespace {

int relayChannel = -1;
bool relayAlways = false;
int relaySecond = -1;
const char* warningWord = nullptr;

TESSARY_PRINTF(2, 0) void channelrelay(int code, const char* format, va_list args) {
  // Channel 0 is used only when always was set; a negative channel never is.
  bool onchannel = relayChannel > 0 || (relayAlways && relayChannel >= 0);
  if (!onchannel) {
    error_vreport(code, format, args);
    return;
  }
  const char* word = warningWord && (code & ERR_WARNING) && !(code & ERR_FATAL) ? warningWord : "error";
  char message[RELAY_MESSAGESIZE];
  int at = std::snprintf(message, sizeof message, "%s ", word);
  // Text longer than RELAY_MESSAGESIZE is cut off rather than overflowing the buffer.
  std::vsnprintf(message + at, sizeof message - static_cast<std::size_t>(at), format, args);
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

void relay_setsecond(int channel) { relaySecond = channel; }

void relay_setwarningword(const char* word) { warningWord = word; }

void relay_install() { error_setrelay(channelrelay); }

void relay_report(const std::string& report) { error_relay(ERR_NOTICE, "%s", report.c_str()); }
