// The error relay of the daemons that report to a parent over a channel: the
// report is sent as "error TEXT"; a fatal one then sends "exit 1", closes the
// channel, sends "exit 1" on the second channel when one is set, and ends the
// process with status 1.
#pragma once

#include <cstdarg>

// The channel the relay reports on; -1 (the start) or 0 send nothing, and the
// report goes to the common error report unless always is set.
void relay_setchannel(int channel, bool always);
int relay_channel();
// A second channel that also learns of a fatal end: the job server reports on
// its task connection and tells its node server as well. -1 for none.
void relay_setsecond(int channel);
// Installs the relay as this program's error_relay.
void relay_install();
