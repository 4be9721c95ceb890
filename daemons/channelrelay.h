// The error relay of the daemons that report to a parent over a channel: the
// report is sent as "error TEXT" (a warning as "WORD TEXT" where the
// program asks for that); a fatal one then sends "exit 1", closes the
// channel, sends "exit 1" on the second channel when one is set, and ends
// the process with status 1.
#pragma once

#include <cstdarg>
#include <string>

// The longest message the relay sends, "error " and the NUL included; a
// longer text is cut, never overflowed.
constexpr int RELAY_MESSAGESIZE = 1024;

// The channel the relay reports on; -1 (the start) or 0 send nothing, and the
// report goes to the common error report unless always is set.
void relay_setchannel(int channel, bool always);
// A second channel that also learns of a fatal end: the job server reports on
// its task connection and tells its node server as well. -1 for none.
void relay_setsecond(int channel);
// Warnings (ERR_WARNING without ERR_FATAL) go as "WORD TEXT": a node starter
// says how its start is going as "note TEXT". Null: as "error TEXT".
void relay_setwarningword(const char* word);
// Installs the relay as this program's error_relay.
void relay_install();
// Hands on a report that an ErrorCapture took as a notice through
// error_relay: the common reports of shared code reach the parent so.
void relay_report(const std::string& report);
