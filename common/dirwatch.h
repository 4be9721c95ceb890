// Directory listings kept current by the kernel's notices of their changes
// (inotify): after one reading, what a directory holds is known from its
// changes alone, at a cost that does not grow with the entries it holds
// besides the ones kept. (A node server's manager directory gains a job
// directory with every job, and each job links the others' files.)
#pragma once

#include <string>
#include <vector>

struct DirWatch;

// Listings that keep the entries whose names do not start with excluded.
// Null when the system gives no notices; the caller then reads the
// directories itself.
DirWatch* dirwatch_new(const char* excluded);
void dirwatch_free(DirWatch* watch);

// The names of the entries of directory (an absolute path; "." and ".."
// left out) that do not start with the excluded prefix, as the directory
// holds them now, into names (in no particular order). The first call for a
// directory starts watching it and reads it once; one removed, renamed or
// replaced since is watched and read afresh under its path, and so is every
// one when notices were lost. 0, or -1 when the directory can be neither
// watched nor read (names is then empty).
int dirwatch_names(DirWatch* watch, const char* directory, std::vector<std::string>* names);
