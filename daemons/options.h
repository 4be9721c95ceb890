// Reading the values of the daemons' command-line options.
#pragma once

// Reads a whole decimal number (an optional "-" and digits, nothing else)
// into *value: 0, or -1 when the text is no such number or does not fit.
int option_int(const char* text, int* value);
// option_int for a descriptor handed over by the parent: 0 when the text
// is a number of a descriptor that is open.
int option_descriptor(const char* text, int* fd);
