// Directory operations behind the task commands that work on whole
// directories of results, and the creation of run directories.
//
// Everything works relative to the current directory and takes directory
// entries in the order the directory yields them. Paths are only ever built
// from a directory and one of its entry names ("." and ".." excluded), so
// they stay inside the directory they are meant for.
#pragma once

#include <string>
#include <vector>

// Concatenates the regular file called name from every subdirectory of "."
// into output (created or truncated first, missing directories made); an
// entry of that name that is not a regular file is passed over. 0 or -1.
int fs_join(const char* name, const char* output);

// Copies every regular file E whose name starts with prefix from every
// subdirectory D of "." to "E.X" in ".", X being D's extension; entries that
// are not regular files are passed over. 0 or -1.
int fs_collect(const char* prefix);

// Copies the regular files of "." whose names start with prefix to a
// directory above, chosen by the current directory's name:
//   "root..." -> "../E"        "node..." -> "../../E.X"
//   "job..."  -> "../../../E.X" "rex..."  -> "../E"
//   "man..."  -> "../../E.X"    any other -> "~/E.X" (a directory "~" here)
// X being the extension of the current directory's name. 0 or -1.
int fs_save(const char* prefix);

// Hard-links every entry of source into target under the same name, except
// "." and ".." and the names starting with excluded (an empty excluded
// matches every name). Goes on past failed links; 0, or -1 when source
// cannot be opened or any link failed.
int fs_linkdir(const char* source, const char* target, const char* excluded);

// The names of the entries of directory but "." and ".." that do not start
// with excluded (null: none left out), in the order it yields them, into
// names. 0, or -1 when it cannot be read.
int fs_entrynames(const char* directory, const char* excluded, std::vector<std::string>* names);

// Gives target the entries of source named in names as shared inputs that
// nobody changes through a link: a regular file loses every write
// permission (its own mode, which all its links share) and is hard-linked;
// a directory is made anew in target, the owner's to change, and gets the
// directory's entries the same way, at any depth; anything else (a symbolic
// link, a FIFO) is hard-linked as it is. Goes on past failures; 0, or -1
// when any entry could not be given, with the first of them (named from
// target) and the system's reason in failure, when given: "\"NAME\": REASON".
int fs_linkinputs(const char* source, const char* target, const std::vector<std::string>& names,
                  std::string* failure = nullptr);

// A hard link; 0 or -1.
int fs_link(const char* existing, const char* newpath);

// Renames; 0 or -1.
int fs_rename(const char* oldpath, const char* newpath);

// Creates the directory (an existing one is accepted), enters it and returns
// its absolute path, allocated with mem_alloc for the caller. Any failure is
// a fatal report.
char* createmaindir(const char* path);

// Creates the directory (an existing one is accepted) and returns a copy of
// path, allocated with mem_alloc for the caller. Failure is a fatal report.
char* createsubdir(const char* path);
