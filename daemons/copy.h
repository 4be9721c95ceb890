// The copy task command as it runs on one side: one or more sources copied
// to one destination, each on this side, on the peer, or (refused) on
// another host. A source on this side may hold a wildcard pattern in its
// last component; a source on the peer is handed to the peer whole, which
// tests and expands it there. Files and directory trees are copied here,
// sent to the peer, or fetched from it.
//
// The notices here are user notices of the file-system category written to
// the process's own error destinations.
#pragma once

#include "daemons/protocol.h"

// Copies sources[0..count-1] to destination: 0, or the last failure (< 0).
// A failing source does not stop the others. Several sources, or a pattern,
// onto an existing file are refused; several sources onto a missing
// destination first make it a directory.
int copyfiles(TaskContext* context, const FileLocation* sources, int count,
              const FileLocation* destination);
// One source, expanding a pattern in its last component. exists and isfile
// are the destination's flags (true when not 0).
int copysource(TaskContext* context, const FileLocation* source, const FileLocation* destination,
               int exists, int isfile);
// One file or one directory tree.
int copyentry(TaskContext* context, const FileLocation* source, const FileLocation* destination,
              int exists, int isfile);
// The transfer of one file or one tree between the two locations.
int copyfileloc(TaskContext* context, const FileLocation* source, const FileLocation* target);
int copydirloc(TaskContext* context, const FileLocation* source, const FileLocation* target);

// The destination tests and the creation of a directory path, here or on
// the peer: os_fileexists, os_isfile, fs_mkpath, or the peer's answer (-1
// when it cannot be had).
int locexists(TaskContext* context, const FileLocation* file);
int locisfile(TaskContext* context, const FileLocation* file);
int locmkpath(TaskContext* context, const FileLocation* file);

// 1 when the text holds "*", "?" or "[".
int haswildcard(const char* text);
// 1 when the whole name matches the pattern: "*" any run of characters,
// "?" any one character, "[...]" one character of a set of characters and
// ranges x-y; no escapes, no negated sets; "/" and a leading "." are
// ordinary characters. A set without its "]" matches nothing.
int matchpattern(const char* pattern, const char* name);
