// The "-v" banner that every program but the launcher answers with.
#pragma once

// Prints "Tessary ROLE VERSION for SYSTEM" and "Created DATE" (the build
// date) to standard output and flushes it; the program then exits with
// status 1. role names the program: "Generator", "Job Manager", ...
void banner_print(const char* role);
