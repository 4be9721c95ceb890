// The "-v" banner of the daemons.
#pragma once

// Prints "Tessary TITLE VERSION for SYSTEM" and "Created DATE" to standard
// output; the program then exits with status 1.
void daemon_banner(const char* title);
