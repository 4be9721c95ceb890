/*
 * Passes the arguments to jobserver_main and exits with its returned status.
 */
#include "daemons/jobserver.h"

int main(int argc, char** argv) { return jobserver_main(argc, argv); }
