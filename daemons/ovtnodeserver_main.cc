/*
 * Passes the arguments to nodeserver_main and exits with its returned status.
 */
#include "daemons/nodeserver.h"

int main(int argc, char** argv) { return nodeserver_main(argc, argv); }
