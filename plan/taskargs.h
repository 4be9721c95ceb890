// The argument syntax of task command lines: the command word with its
// location prefix, file arguments split into location, host word and path,
// and plain words. Shared by the Preparator, the job manager and the job
// server; notices go through error_relay.
#pragma once

// The side of the connection the code runs on; decides how "root:" and
// "node:" prefixes read.
constexpr int SIDE_ROOT = 0;  // the Dispatcher's host (job manager, Preparator)
constexpr int SIDE_NODE = 1;  // a node host (job server)

// Where a file or command is.
constexpr int LOC_LOCAL = 1;   // this side's host
constexpr int LOC_REMOTE = 2;  // the peer's host
constexpr int LOC_HOST = 3;    // another host, named by the prefix word

// Buffer sizes the callers use (each holds one character less).
constexpr int CMDWORD_SIZE = 64;    // command words
constexpr int FILEWORD_SIZE = 128;  // file argument words
constexpr int FILEHOST_SIZE = 128;  // FileLocation::host
constexpr int FILEPATH_SIZE = 1024; // FileLocation::path
constexpr int MAXCOPYFILES = 32;    // files of one copy command

// One parsed file argument.
struct FileLocation {
  int location;               // LOC_*
  char host[FILEHOST_SIZE];   // the text before the first ":", empty without one
  char path[FILEPATH_SIZE];   // the text after the last ":"
};

// Splits off the command word: its first size - 1 characters without the
// location prefix go into word, the command's location into *location.
// Returns the argument text: the rest of the line after the word and the
// white space behind it.
const char* getcmdword(int side, const char* line, int* location, char* word, int size);

// One file argument from args into file: 0, or -1 after a notice. line is
// the whole task line, named in the notice.
int getonefile(int side, const char* line, const char* args, FileLocation* file);
// Two file arguments: 0, or -1 after a notice (nothing filled then).
int gettwofiles(int side, const char* line, const char* args, FileLocation* first,
                FileLocation* second);
// Up to n file arguments into files: the number taken, or -1 when there is
// none. More than n give a notice and the rest are ignored.
int getfiles(int side, const char* line, const char* args, FileLocation* files, int n);

// Splits one argument word into file. Fields that would not fit are cut,
// with a notice.
void parsefilespec(int side, const char* word, FileLocation* file);

// The next word of text into word (size bytes, longer words are cut); a word
// in double quotes keeps its blanks. Returns the position after the word, or
// nullptr when there is none (text nullptr, only white space, or an
// unclosed double quote).
const char* getword(const char* text, char* word, int size);
// Like getword, for list fields in which "," and "=" are words of their own.
const char* getlistword(const char* text, char* word, int size);
