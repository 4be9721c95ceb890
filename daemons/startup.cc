#include "daemons/startup.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

#include "common/banner.h"
#include "common/config.h"
#include "common/error.h"

bool startup_daemon(int argc, char** argv, const char* role, int flags) {
  if (argc > 1 && std::strcmp(argv[1], "-v") == 0) {
    banner_print(role);
    return false;
  }
  if (flags & STARTUP_STDERR) error_seton(OUT_STDERR);
  config_read(argc, argv);
  if (flags & STARTUP_NOHANGUP) std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // A SIGCHLD ignored by whoever started the daemon would have its commands
  // reaped unseen and their status lost.
  std::signal(SIGCHLD, SIG_DFL);
  if (flags & STARTUP_OWNGROUP) setpgid(0, 0);
  return true;
}
