// Reads ".ovconfig" (found by the upward search) and applies the directives
// addressed to this program: to the file name it was started by (the last
// part of argv[0]). A directive whose keyword no program knows is a warning
// naming the file and line. Without warn the file's warnings are not given
// (a file ignored, a keyword unknown): for the helpers that the Dispatcher
// starts in its own directory, where it has given them once for the run.
#pragma once

void config_read(int argc, char** argv, bool warn = true);

// The pause of the telnet login and the remote node start, in milliseconds:
// the quiet time that ends a read pass, and the pauses after the password and
// before the logout. CONFIG_PAUSEMS unless ".ovconfig" sets another with
// "NAME telnet pause MS" (0 to CONFIG_MAXPAUSEMS).
constexpr int CONFIG_PAUSEMS = 1000;
constexpr int CONFIG_MAXPAUSEMS = 10000;
int config_telnetpause();

// The seconds a node server waits without a client that proved itself and
// without a job before it ends: CONFIG_IDLELIMIT unless ".ovconfig" sets
// another with "NAME idle limit SECONDS" (1 to CONFIG_MAXIDLELIMIT).
constexpr int CONFIG_IDLELIMIT = 600;
constexpr int CONFIG_MAXIDLELIMIT = 86400;
int config_idlelimit();
