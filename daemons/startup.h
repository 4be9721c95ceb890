// The start-up that the five daemons share.
#pragma once

// What a daemon's start-up does besides the common steps.
constexpr int STARTUP_STDERR = 1;    // reports also go to standard error
constexpr int STARTUP_NOHANGUP = 2;  // SIGHUP ignored: it outlives the login that started it
constexpr int STARTUP_OWNGROUP = 4;  // a process group of its own, with what it starts
// SIGTERM, SIGINT and SIGHUP (where not ignored) first remove the temporary
// files of a transfer in progress (SafeFile::RemoveTemporaries), then end
// the process as the signal would.
constexpr int STARTUP_TIDYSTOP = 8;
// Started by the Dispatcher (or its node manager) in its own directory: the
// warnings of ".ovconfig" there, which it has given for the run, are not
// given again.
constexpr int STARTUP_QUIETCONFIG = 16;

// "-v" as the first argument prints the banner of role ("Job Manager", ...)
// and gives false: the program then ends with status 0. Otherwise the
// reports go to standard error as flags say, ".ovconfig" is read, SIGPIPE is
// ignored (a report or message written to a closed channel fails instead of
// ending the process), SIGCHLD has its default action (the daemon waits for
// the commands it runs), SIGHUP, the process group and the stopping signals
// are set as flags say, and the result is true.
bool startup_daemon(int argc, char** argv, const char* role, int flags);
