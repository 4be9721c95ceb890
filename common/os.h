// Thin wrappers over the operating system, with the result codes that the
// rest of the system tests. They report nothing: every module may use them,
// the error reports among them.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

int os_openread(const char* path);
// The result of an open or walk that this system refused by its own rules
// (a link, FIFO or another user's file where its own must be): the refusal
// has been reported, or *why says what the file is. errno says nothing then.
constexpr int OS_REFUSED = -2;
// What a file of mode is, said of one that should be a regular file: "is a
// FIFO, not a regular file", "is a directory, not a regular file", ...
const char* os_notregular(mode_t mode);
// Opens name in the directory dirfd (AT_FDCWD: the current one) as a file
// that the program keeps for itself (its task, job, error, log or
// allocation-trace file), with flags (O_RDONLY, O_WRONLY or O_RDWR, with
// O_CREAT, O_APPEND, O_TRUNC as wanted) and, for a new file, mode before the
// file-creation mask. The open never follows a symbolic link or blocks, and
// the file must then be a regular file owned by this user with one link:
// anything else is neither read, written nor truncated but refused, *why
// saying what it is ("is a symbolic link", "is a FIFO, not a regular file",
// "belongs to another user", "has other links"): OS_REFUSED, with errno
// EMLINK for a file of this user's whose only fault is further hard links.
// O_TRUNC takes effect only after the checks. The descriptor (blocking,
// close-on-exec), or -1 with errno (*why null). The file-system library's
// opens (fs.h) report a refusal; this one leaves it to its caller.
int os_openownat(int dirfd, const char* name, int flags, mode_t mode, const char** why);
// Opens path with flags (a new file mode 0666 before the file-creation
// mask), without blocking in the open (O_NONBLOCK, close-on-exec), and reads
// the status of the file opened into *status: the descriptor, still
// non-blocking, or -1.
int os_opennonblock(const char* path, int flags, struct stat* status);
// Makes reads and writes of fd block (blocking) or not (O_NONBLOCK): 0, or
// -1 with the descriptor left as it was.
int os_setblocking(int fd, bool blocking);
long os_read(int fd, void* buffer, std::size_t n);
long os_write(int fd, const void* bytes, std::size_t n);
int os_close(int fd);
int os_exists(const char* path);      // 0 exists, -1 not
int os_fileexists(const char* path);  // 1 exists, 0 not
int os_isfile(const char* path);      // 1 regular file, 0 other kind, -1 missing
int os_isdir(const char* path);       // 1 directory, 0 other kind, -1 missing
int os_canexec(const char* path);     // 0 executable, -1 not
int os_fileid(const char* path, char* out, std::size_t size);
int os_stat(const char* path, struct stat* status);
char* os_getcwd(char* buffer, std::size_t size);
int os_chdir(const char* path);
// A new directory gets 0777 less the file-creation mask; an existing entry
// of that name counts as made. 0 or -1.
int os_mkdir(const char* path);
int os_rmdir(const char* path);
int os_unlink(const char* path);
DIR* os_opendir(const char* path);
const char* os_readdir(DIR* handle);
int os_closedir(DIR* handle);
int os_getpid();
// Pauses in whole seconds: 1 to 999 ms pause one second, longer values
// ms / 1000 seconds; 0 and negative values do not pause.
void os_sleepms(int ms);
// Pauses ms milliseconds, signals notwithstanding; 0 and negative values do
// not pause.
void os_pausems(int ms);
// Prompts on the controlling terminal and reads a line with echo off; the
// text (without its newline) in a static buffer, or null with no terminal.
char* os_getpass(const char* prompt);
// Host system names; all five share one field that every call overwrites.
const char* os_sysname();
const char* os_nodename();
const char* os_release();
const char* os_version();
const char* os_machine();
