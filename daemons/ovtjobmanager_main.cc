/*
 * Passes the arguments to jobmanager_main and exits with its returned status.
 */
#include "daemons/jobmanager.h"

int main(int argc, char** argv) { return jobmanager_main(argc, argv); }
