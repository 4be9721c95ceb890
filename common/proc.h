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
// It is started detached (a new process starts it and ends at once; that
// intermediate process is reaped here), so the caller never waits and no
// started program is ever left a zombie. The started program has the
// caller's signal mask and ignored signals. The started program's process id
// once its exec succeeded; -1 with errno set when the program was not found
// (ENOENT), could not be executed (the exec's errno, e.g. EACCES, ENOEXEC),
// or no process could be created.
int proc_spawn(const char* file, ...) __attribute__((sentinel));

// Starts file (found as proc_spawn finds it) detached as proc_spawn does and
// hands it pair[1], whose decimal number the caller has put among the words.
// pair[1] is closed in the caller in every case; pair[0] stays the caller's
// channel to the new program. 0 when the grandchild was created, -1
// otherwise; a program that was not found or failed its exec shows later as
// the end of the channel, and so does a grandchild that could not be created
// when the caller ignores SIGCHLD (the start is then 0).
int proc_spawndetached(const int pair[2], const char* file, ...) __attribute__((sentinel));

// The same, handing the program one more descriptor besides pair[1] (the job
// server's task connection). The caller keeps and closes its copy of handed.
int proc_spawndetachedwith(const int pair[2], int handed, const char* file, ...)
    __attribute__((sentinel));

// The word of a helper start that stands for the number of the descriptor
// the helper is handed: the second end of its socket pair.
inline constexpr char PROC_PAIREND[] = "<pair end>";

// How the user notices of a helper start that fails read: the whole notice
// when no socket pair can be made, and the helper's role in
// "Unable to find executable \"NAME\" for ROLE.\n" (notfound) and
// "Executable file \"PATH\" for ROLE does not have a permission to execute.\n"
// (notexec).
struct ProcHelper {
  const char* nopair;
  const char* notfound;
  const char* notexec;
};

// The descriptors a helper is handed besides its socket pair's end, at most
// two (-1: none); the caller keeps its own.
struct ProcHanded {
  // One descriptor converts, as the callers that hand one write it.
  ProcHanded(int first = -1, int second = -1) : fds{first, second} {}
  int fds[2];
};

// Starts a helper program on a socket pair of its own: makes the pair, finds
// name along PATH (fs_findexec), checks that it may be executed (os_canexec)
// and starts it detached as proc_spawndetached does, with name as its first
// argument and then the words, in which PROC_PAIREND stands for the pair's
// second end in decimal. handed are the descriptors the helper gets besides,
// under their numbers here, which the caller keeps; with pid, the helper's process id goes there
// (-1 when there is none). The caller's end of the pair, its channel to the
// helper; -1 after the notice (ERR_NOTICE | ERR_GENERAL) when the pair, the
// program or its permission failed, or without one when no process could be
// created, nothing of the pair left open. A helper whose exec fails shows
// later as the end of the channel.
int proc_starthelper(const ProcHelper& notices, ProcHanded handed, int* pid, const char* name, ...)
    __attribute__((sentinel));

// Runs the command line through "/bin/sh -c" and waits for it. Standard input is
// the file found by the upward search for stdinName (inherited when there is
// none); standard output and error are appended to stdoutPath and
// stderrPath, opened as append targets are (os_openappend): one that is not
// a regular file of this user's (a symbolic link, a FIFO, another user's
// file) is refused with a notice, and the command does not run. 0 with the
// outcome: *exitcode the exit status (0-255), or -1 and *signal the signal
// number when a signal ended the command. -1 when an output file was
// refused, no process could be created, the command text is longer than
// PROC_MAXCOMMAND, or the command could not be waited for.
int proc_runcommand(const char* command, const char* stdinName, const char* stdoutPath,
                    const char* stderrPath, int* exitcode, int* signal);

// Longest command text proc_runcommand takes: the text fits 1024 bytes.
constexpr int PROC_MAXCOMMAND = 1023;

// Whether a start's new process shares the caller's memory until its exec
// (vfork): not under AddressSanitizer, whose vfork keeps one return address
// per thread and so cannot nest.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool PROC_SHAREDSTART = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool PROC_SHAREDSTART = false;
#else
inline constexpr bool PROC_SHAREDSTART = true;
#endif
#else
inline constexpr bool PROC_SHAREDSTART = true;
#endif

// In a new process about to exec: closes every descriptor above 2 but the
// count ones in kept, as listed in /proc/self/fd. The way a start closes
// them where close_range is not there; it makes system calls only, so it
// is safe where the process shares its memory with its caller's threads.
void proc_closestrays(const int* kept, int count);
