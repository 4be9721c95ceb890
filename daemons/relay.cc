/*
 * relay_install stores the two channels that relay_report then reads, and makes relay_report the
 * error hook. Until a channel above 0 is installed, reports go to the common error report.
 */
#include "daemons/relay.h"

#include <unistd.h>

#include <cstdio>

#include "common/error.h"
#include "common/msg.h"

namespace {

int relayChannel = -1;
int relaySecond = -1;

}  // namespace

void relay_install(int channel, int second) {
  relayChannel = channel;
  relaySecond = second;
  error_setrelay(relay_report);
}

void relay_report(int code, const char* format, va_list args) {
  if (relayChannel <= 0) {
    error_vreport(code, format, args);
    return;
  }
  static constexpr char word[] = "error ";
  char message[RELAY_MESSAGESIZE] = "error ";
  // The text goes after the 6-character "error " prefix, and its room shrinks by that much, so the
  // whole message fits in RELAY_MESSAGESIZE.
  std::vsnprintf(message + sizeof word - 1, sizeof message - (sizeof word - 1), format, args);
  msg_send(relayChannel, message);
  if (!(code & ERR_FATAL)) return;
  msg_send(relayChannel, "exit 1");
  close(relayChannel);
  if (relaySecond >= 0) msg_send(relaySecond, "exit 1");
  error_exit();
}
