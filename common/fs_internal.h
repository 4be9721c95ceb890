// Helpers shared by the file-system library's own files.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/fs.h"

// Refuses a file that is not a regular file (FIFO, device, socket,
// directory, whose open or read could block or reach a device): the notice
// names path and says it is not read (reading) or not written. Sets errno
// to EINVAL.
void fs_refusespecial(const char* path, bool reading);

// Copies the file at source, taken as it is (no upward search), to target
// as fs_copy does: bytes written, or -1.
long fs_copyfile(const char* source, const char* target);

// Moves the rest of source to target: the number of bytes written, or -1 on
// any read or write error.
long fs_copydata(int source, int target);

// The mode a file created with mode gets: mode less the file-creation mask.
mode_t fs_creationmode(mode_t mode);
// The permission bits of an existing file (mode) that takes a copy of a
// file with the execute bits execute: those bits, less the file-creation
// mask, are added where mode lets read.
mode_t fs_withexecute(mode_t mode, mode_t execute);

// Opens the directory that holds path's last component, which goes to
// *name, for a file to be written there. The directories are taken one at
// a time from the current directory (or the root): each that exists must be
// this user's or root's, and is followed through a symbolic link only when
// nobody else may change the directory holding the link (it is this user's
// or root's and others may not write it). With makedirs the missing ones
// are made (mode 0700). Its descriptor (O_PATH, for the *at calls), or -1
// with errno set: EPERM after the notice "Directory \"%s\" %s: nothing is
// written into it\n" naming the directory as path spells it and why;
// EISDIR when the last component is empty, "." or "..".
int fs_opentargetdir(const char* path, bool makedirs, std::string* name);

// Opens name in the directory dirfd as a file of the program's own, shown
// in notices as shown, with flags (O_RDONLY, O_WRONLY or O_RDWR, with
// O_CREAT, O_APPEND, O_TRUNC as wanted) and, for a new file, mode before
// the file-creation mask. The open never follows a symbolic link or blocks,
// and the file must then be a regular file of this user's with one link;
// with detach, one with further hard links is first replaced under this name
// by a private copy of itself. Anything else is neither read, written nor
// truncated but refused with the notice "File \"%s\" %s: it is not
// read|written\n" naming why, and errno EPERM. O_TRUNC takes effect only
// after the checks. The descriptor (blocking, close-on-exec), or -1.
int fs_openownat(int dirfd, const char* name, const char* shown, int flags, mode_t mode, bool detach);

// Opens the file at path for writing, its directories taken as
// fs_opentargetdir takes them (missing ones made with makedirs). A copy
// target (append false) is created or truncated: a symbolic link there is
// replaced, never written through, and so is another user's file or a file
// with further hard links; any other file that is not a regular file is
// refused with a notice. An append target (append true) is opened as
// fs_openownat opens it with detach. mode: a new file's mode before the
// file-creation mask. The descriptor (blocking, close-on-exec), or -1.
int fs_openoutput(const char* path, bool append, bool makedirs, mode_t mode);

// A new, empty file in the directory dirfd beside its entry name, under a
// fresh name ".NAME.XXXXXX" that goes to *temporary, created exclusively
// (mode 0600, close-on-exec): never an existing file, never through a link.
// Its descriptor, or -1 with errno set and *temporary empty.
int fs_createbesideat(int dirfd, const char* name, std::string* temporary);
