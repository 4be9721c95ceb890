// The "-v" banner of the daemons: "Tessary ROLE VERSION for SYSTEM" and the
// build date.
#pragma once

// Whether the first argument asks for the banner.
bool banner_asked(int argc, char** argv);
// Prints the banner for role ("Job Manager", "Node Server", ...) to standard
// output; returns 1, the status the program then exits with.
int banner_print(const char* role);
