// Reads ".ovconfig" (found by the upward search) and applies the directives
// addressed to this program's name as started (argv[0]).
#pragma once

void config_read(int argc, char** argv);
