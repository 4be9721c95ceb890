// The error_relay body of the daemons that report to the program at the
// other end of a channel (job manager, job server, node starter, node
// manager): a report becomes the message "error TEXT" on the channel, the
// whole message cut to RELAY_MESSAGESIZE bytes; a fatal one then sends
// "exit 1", closes the channel, sends "exit 1" on the second channel when
// one is set (the job server's channel to its node server), and ends the
// process with status 1. Without a channel (0 or below) reports go to the
// common error report.
#pragma once

#include <cstdarg>

#include "common/error.h"

constexpr int RELAY_MESSAGESIZE = 256;

// Sets the channel and the second channel (-1 for none) and installs
// relay_report as the process's error_relay.
void relay_install(int channel, int second);
void relay_report(int code, const char* format, va_list args) TESSARY_PRINTF(2, 0);
