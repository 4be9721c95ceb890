/*
 * Passes the arguments to nodestarter_main and exits with its returned status.
 */
#include "daemons/nodestarter.h"

int main(int argc, char** argv) { return nodestarter_main(argc, argv); }
