/*
 * Passes the arguments to nodemanager_main and exits with its returned status.
 */
#include "daemons/nodemanager.h"

int main(int argc, char** argv) { return nodemanager_main(argc, argv); }
