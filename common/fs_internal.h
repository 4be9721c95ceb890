// Helpers shared by the file-system library's own files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <deque>
#include <string>

#include "common/fs.h"

// Refuses a file that is not a regular file (FIFO, device, socket,
// directory, whose open or read could block or reach a device), of mode:
// the notice names path, says what it is and that it is not read (reading)
// or not written.
void fs_refusespecial(const char* path, mode_t mode, bool reading);

// Closes fd keeping errno: -1, for the failure that made it close.
int fs_closefailing(int fd);

// What a walk takes the directories on a path's way for.
enum FsWay {
  FS_READ,   // a file to be read: directories of anyone's
  FS_WRITE,  // a file to be written: directories of this user's or root's
};

// A path taken one component at a time from the current directory (or the
// root), so that nobody else's link turns it elsewhere: the walk expands
// every symbolic link itself, and only where nobody else may change it
// (in a directory that lets nobody else replace it); on the way to a file
// written, every directory reached must be this user's or root's. A refusal is a
// notice naming the path as written up to the entry at fault and the rule,
// and the result OS_REFUSED. With makedirs the missing directories of the
// path as written are made (0777 less the file-creation mask), never those
// a link's text names.
class FsWalk {
 public:
  FsWalk(const char* path, FsWay way, bool makedirs);
  ~FsWalk();
  FsWalk(const FsWalk&) = delete;
  FsWalk& operator=(const FsWalk&) = delete;

  // Walks every component but the last, whose name (in directory()) goes
  // to *name: "." when the path ends in "/"; on the way to a write, EISDIR
  // when the last component is empty, "." or "..". 0, -1 with errno, or
  // OS_REFUSED.
  int ToLast(std::string* name);
  // Walks every component: directory() is then the path's directory.
  int ToEnd();
  // The last component, found a symbolic link, is followed when its
  // directory lets it: its text takes its place (ToLast walks on). 0 (also
  // when it is no longer a link), -1 or OS_REFUSED.
  int FollowLast();
  // The directory reached (O_PATH), the walk's own; TakeDirectory hands it
  // to the caller.
  int directory() const { return fd_; }
  int TakeDirectory();

 private:
  struct Part {
    std::string text;
    std::size_t shownEnd;  // the path as written, up to here, names it
    bool fromLink;         // from a link's text, not the path as written
  };
  // Puts the components of text in front of those still to walk: the path
  // as written (shown each up to its own end), or a link's text (shown as
  // the component at shownEnd that led to it).
  void Queue(const std::string& text, std::size_t shownEnd, bool fromLink);
  int Begin();
  int Walk(bool keepLast);
  int Step(const Part& part);
  int Expand(int link, const Part& part);
  int Enter(int next, const Part& part);
  int Refuse(const Part& part, const char* why);

  std::string path_;
  FsWay way_;
  bool makedirs_;
  int fd_ = -1;
  int links_ = 0;
  std::deque<Part> pending_;
};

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
// *name, for a file to be written there, as FsWalk takes it (FS_WRITE):
// missing directories made with makedirs. Its descriptor (O_PATH, for the
// *at calls); -1 with errno set (EISDIR when the last component is empty,
// "." or ".."); or OS_REFUSED after the notice "Directory \"%s\" %s:
// nothing is written into it\n" naming the directory as path spells it and
// why.
int fs_opentargetdir(const char* path, bool makedirs, std::string* name);

// Opens name in the directory dirfd as a file of the program's own, shown
// in notices as shown, with flags (O_RDONLY, O_WRONLY or O_RDWR, with
// O_CREAT, O_APPEND, O_TRUNC as wanted) and, for a new file, mode before
// the file-creation mask. The open never follows a symbolic link or blocks,
// and the file must then be a regular file of this user's with one link;
// with detach, one with further hard links is first replaced under this name
// by a private copy of itself. Anything else is neither read, written nor
// truncated but refused with the notice "File \"%s\" %s: it is not
// read|written\n" naming why: OS_REFUSED. O_TRUNC takes effect only after
// the checks. The descriptor (blocking, close-on-exec), or -1.
int fs_openownat(int dirfd, const char* name, const char* shown, int flags, mode_t mode, bool detach);

// Opens the file at path for writing, its directories taken as
// fs_opentargetdir takes them (missing ones made with makedirs). A copy
// target (append false) is created or truncated: a symbolic link there is
// replaced, never written through, and so is another user's file or a file
// with further hard links; any other file that is not a regular file is
// refused with a notice. An append target (append true) is opened as
// fs_openownat opens it with detach. mode: a new file's mode before the
// file-creation mask. The descriptor (blocking, close-on-exec), -1, or
// OS_REFUSED after the notice.
int fs_openoutput(const char* path, bool append, bool makedirs, mode_t mode);

// A new, empty file in the directory dirfd beside its entry name, under a
// fresh name ".NAME.XXXXXX" that goes to *temporary, created exclusively
// (mode 0600, close-on-exec): never an existing file, never through a link.
// Its descriptor, or -1 with errno set and *temporary empty.
int fs_createbesideat(int dirfd, const char* name, std::string* temporary);
