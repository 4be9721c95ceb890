#include "daemons/jobserver.h"

#include <unistd.h>

#include <cstring>

#include "common/error.h"
#include "common/msg.h"
#include "daemons/channelrelay.h"
#include "daemons/interp.h"
#include "daemons/options.h"
#include "daemons/protocol.h"
#include "daemons/startup.h"

int jobserver_main(int argc, char** argv) {
  // No error or log destination of its own: only ".ovconfig" names one. A
  // process group of its own with the commands it runs, so that the node
  // server can end what a job leaves behind.
  if (!startup_daemon(argc, argv, "Job Server", STARTUP_OWNGROUP | STARTUP_TIDYSTOP)) return 0;

  int channel;
  int peer;
  if (argc < 5 || std::strcmp(argv[1], "-r") != 0 || std::strcmp(argv[3], "-s") != 0 ||
      option_descriptor(argv[2], &channel) < 0 || option_descriptor(argv[4], &peer) < 0) {
    error_report(ERR_FATAL | ERR_SYSTEM, "Usage: %s -r <sd> -s <sd1> \n", argv[0]);
    error_exit();
  }
  // Reports go to the job manager, which ignores them; a fatal one also
  // ends the job server's part with its node server.
  relay_setchannel(peer, false);
  relay_setsecond(channel);
  relay_install();
  peersetup(peer);

  TaskContext context{.side = SIDE_NODE, .hasPeer = 1, .peer = peer, .runline = runcommand};
  if (servepeer(&context) < 0) error_relay(ERR_NOTICE, "Failed to execute a user script");
  close(peer);
  msg_send(channel, "exit 0");
  close(channel);
  if (context.tasks) list_destroy(context.tasks);
  if (context.pairs) list_destroy(context.pairs);
  return 0;
}
