#include "daemons/startup.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

#include "common/banner.h"
#include "common/config.h"
#include "common/error.h"
#include "common/evloop.h"
#include "common/safefile.h"

namespace {

// A stop leaves no part of a file: the temporaries go, then the signal
// ends the process as it would have (it is blocked until this returns).
void tidystop(int signal) {
  SafeFile::RemoveTemporaries();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

bool startup_daemon(int argc, char** argv, const char* role, int flags) {
  if (argc > 1 && std::strcmp(argv[1], "-v") == 0) {
    banner_print(role);
    return false;
  }
  if (flags & STARTUP_STDERR) error_seton(OUT_STDERR);
  config_read(argc, argv, !(flags & STARTUP_QUIETCONFIG));
  if (flags & STARTUP_NOHANGUP) std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // A SIGCHLD ignored by whoever started the daemon would have its commands
  // reaped unseen and their status lost.
  std::signal(SIGCHLD, SIG_DFL);
  if (flags & STARTUP_OWNGROUP) setpgid(0, 0);
  if (flags & STARTUP_TIDYSTOP) {
    struct sigaction stop {};
    stop.sa_handler = tidystop;
    sigemptyset(&stop.sa_mask);
    for (int signal : EV_STOPSIGNALS) {
      struct sigaction was {};
      // A signal its starter had ignored stays ignored.
      if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler != SIG_IGN) sigaction(signal, &stop, nullptr);
    }
  }
  return true;
}
