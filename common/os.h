// One-call wrappers over the operating system, with the result codes that the
// rest of the system tests.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

int os_openread(const char* path);
// The opens of a copy target (os_opentrunc) and an append target
// (os_openappend), new files mode 0666 before the file-creation mask, as
// fs_openoutput (common/fs_internal.h) opens them: the directories on the
// way must be this user's or root's, and are followed through a symbolic
// link only where nobody else may change the link. A copy target that is a
// symbolic link, another user's file or a file with further hard links is
// replaced, never written through; an append target must be a regular file
// of this user's (one with further hard links is first replaced by a
// private copy of itself). Anything else is refused with a notice naming
// it, and neither open blocks on a FIFO.
int os_opentrunc(const char* path);
int os_openappend(const char* path);
// Opens a file that the program keeps for itself (its task, job, error, log
// or allocation-trace file) with flags (O_RDONLY, O_WRONLY or O_RDWR, with
// O_CREAT, O_APPEND, O_TRUNC as wanted) and, for a new file, mode before the
// file-creation mask. The open never follows a symbolic link or blocks, and
// the file must then be a regular file owned by this user with one link:
// anything else (a link, FIFO or device, another user's file, a file with
// further names) is neither read, written nor truncated but refused with a
// notice naming it, and errno is EPERM. O_TRUNC takes effect only after the
// checks. The descriptor (blocking, close-on-exec), or -1.
int os_openown(const char* path, int flags, mode_t mode);
// Opens path with flags (a new file mode 0666 before the file-creation
// mask), without blocking in the open (O_NONBLOCK, close-on-exec), and reads
// the status of the file opened into *status: the descriptor, still
// non-blocking, or -1.
int os_opennonblock(const char* path, int flags, struct stat* status);
// Turns a descriptor back to blocking: fd, or -1 after closing it.
int os_setblocking(int fd);
long os_read(int fd, void* buffer, std::size_t n);
long os_write(int fd, const void* bytes, std::size_t n);
// Writes all n bytes, retrying short writes: n, or -1 on any failure.
long os_writeall(int fd, const void* bytes, std::size_t n);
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
// Prompts on the controlling terminal and reads a line with echo off; the
// text (without its newline) in a static buffer, or null with no terminal.
char* os_getpass(const char* prompt);
// Host system names; all five share one field that every call overwrites.
const char* os_sysname();
const char* os_nodename();
const char* os_release();
const char* os_version();
const char* os_machine();
