// The start messages of the nodes, sent to the node manager.
#pragma once

#include "dispatcher/run.h"

// Resolves the node passwords and sends "start" for every node that is down.
void StartServers(Run* run);
