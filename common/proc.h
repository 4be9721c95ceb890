// Process start: plain starts the caller does not wait for, detached starts
// that hand the new program one end of a socket pair, and user commands run
// through the shell with their standard files redirected.
//
// A started program sees only its standard descriptors and the descriptors
// it is handed explicitly; every other descriptor of the caller is closed in
// the child before the exec.
#pragma once

#include <cstdarg>

// Entries of an argument vector: at most PROC_MAXARGS - 1 words and the
// ending null pointer.
constexpr int PROC_MAXARGS = 30;

// Copies the words of a null-terminated variable list, and the null pointer,
// into vector. The number of words, or -1 when there are more than
// PROC_MAXARGS - 1 (the vector then holds the first ones and a null pointer).
int proc_args(va_list words, char* vector[PROC_MAXARGS]);

// Starts file with the words as its arguments, the first word being the
// name the program sees. The program is the one fs_findexec finds (a bare
// name along PATH, never in the current directory), and runs by that path.
// It is started detached (fork, fork again, exec; the intermediate process
// is reaped here), so the caller never waits and no started program is ever
// left a zombie. The started program's process id once its exec succeeded;
// -1 with errno set when the program was not found (ENOENT), could not be
// executed (the exec's errno, e.g. EACCES, ENOEXEC), or no process could be
// created.
int proc_spawn(const char* file, ...) __attribute__((sentinel));

// Starts file (found as proc_spawn finds it) detached (fork, fork again,
// exec; the intermediate process is reaped here) and hands it pair[1], whose
// decimal number the caller has put among the words. pair[1] is closed in
// the caller in every case; pair[0] stays the caller's channel to the new
// program. 0 when the grandchild was created, -1 otherwise; a program that
// was not found or failed its exec shows later as the end of the channel.
int proc_spawndetached(const int pair[2], const char* file, ...) __attribute__((sentinel));

// The same, also storing the started program's process id in *pid (-1 when
// the start failed), so that the caller can end it.
int proc_spawndetachedpid(const int pair[2], int* pid, const char* file, ...) __attribute__((sentinel));

// The same, handing the program one more descriptor besides pair[1] (the job
// server's task connection). The caller keeps and closes its copy of handed.
int proc_spawndetachedwith(const int pair[2], int handed, const char* file, ...)
    __attribute__((sentinel));

// Runs the command line through "/bin/sh -c" and waits for it. Standard input is
// the file found by the upward search for stdin_name (inherited when there is
// none); standard output and error are appended to stdout_path and
// stderr_path. 0 with the outcome: *exitcode the exit status (0-255), or -1
// and *signal the signal number when a signal ended the command. -1 when no
// process could be created, the command text is longer than
// PROC_MAXCOMMAND, or the command could not be waited for.
int proc_runcommand(const char* command, const char* stdin_name, const char* stdout_path,
                    const char* stderr_path, int* exitcode, int* signal);

// Longest command text proc_runcommand takes: the text fits 1024 bytes.
constexpr int PROC_MAXCOMMAND = 1023;
