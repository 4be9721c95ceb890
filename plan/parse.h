// The parse driver: reads a whole file or string statement by statement,
// calling the statement routine of the program (plan or run statements).
#pragma once

// Entered with the first token of a statement current; reads exactly one
// statement and leaves the first token after it current.
using StatementRoutine = void (*)(void* record);

// 0, or -1 when the file cannot be opened (nothing reported; errno says
// why, see fs_readreason). A syntax error ends the process with status 1
// after its notice.
int parsefile(const char* path, void* record, StatementRoutine statement);
// parsefile that returns instead of ending the process: 0, -1 when the file
// cannot be opened (nothing reported), or -2 after a syntax error (the
// notice has been given; the input and include stack are closed).
int parsefiletry(const char* path, void* record, StatementRoutine statement);
// 0, or -1 after a syntax error (the notice has been given); the input and
// include stack are closed so that a later parse starts clean.
int parsestring(const char* text, void* record, StatementRoutine statement);
