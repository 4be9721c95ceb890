// The file-system library: upward search, copies and appends that create
// missing directories, tree copy and removal, path helpers, program search.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

// Working path buffers hold FS_PATHMAX bytes (at most FS_PATHMAX - 1 characters).
constexpr int FS_PATHMAX = 1024;
// Size of the blocks that copies, appends and file transfers move.
constexpr int FS_BLOCKSIZE = 10240;

// A file's identity: its device and inode. Walks that must not follow a
// link back into a directory they are in keep the identities they are in.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

inline FileId fs_fileid(const struct stat& status) { return {status.st_dev, status.st_ino}; }
// Whether name in dirfd (AT_FDCWD: the current directory), a symbolic link
// not followed, is still the file whose status is held.
bool fs_stillat(int dirfd, const char* name, const struct stat& held);

// True for the directory entries "." and "..", which every walk skips.
inline bool fs_isdotentry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Finds name in the current directory or one of its parents: 0 with the
// (relative) path in out, which holds FS_PATHMAX bytes, or -1.
int fs_findup(const char* name, char* out);
// Opens the file at path, taken as it is, for reading. The open never
// blocks: a FIFO, device or socket (or directory) is refused, so only a
// regular file is ever read. The refusal gives the notice "File \"%s\" is
// not a regular file: it is not read\n" unless the caller reports it in its
// own way (notice false). The descriptor (blocking again, close-on-exec), or
// -1.
int fs_openregular(const char* path, bool notice = true);
// Opens the file at path, taken as it is, as the source of a copy, an
// append or a transfer: the path is taken one component at a time, and a
// symbolic link on it is followed only where nobody else may change it (its
// directory is not shared: neither another user's, nor one that its group,
// the user's private group aside, or others may write, unless it is sticky
// and the link the user's or root's). A file of anyone's may be read; what
// is not a regular file is never opened for reading. A refused link, FIFO,
// device, socket or directory gives the notice "File \"%s\" %s: it is not
// read\n" naming the path as written up to the entry at fault and what it
// is. The descriptor (blocking, close-on-exec), -1 with errno, or
// OS_REFUSED (os.h) after the notice.
int fs_opensource(const char* path);
// The status of what path reaches as fs_opensource reaches it (a link
// followed only where it may be): 0; -1 with errno (ENOENT when there is
// nothing); OS_REFUSED after the notice of a link that is not followed.
int fs_sourcestat(const char* path, struct stat* status);
// Opens the directory at path for listing as fs_opensource reaches it: the
// handle, or null; *refused tells a null after a notice (a link that is not
// followed; a FIFO, device or socket, which is never opened).
DIR* fs_opensourcedir(const char* path, bool* refused);
// Why a file could not be opened to be read, from the errno of the failed
// open: "it is not a regular file" for fs_openregular's refusal (EINVAL),
// else the system's text ("No such file or directory").
const char* fs_readreason(int error);
// Opens the file found by fs_findup as fs_opensource does: the descriptor
// (or -1, OS_REFUSED) or stream (or null).
int fs_openup(const char* name);
FILE* fs_fopenup(const char* name);
// Finds name by the upward search and opens it for reading as fs_openup
// does, as a file whose content steers the program (".ovconfig", the node
// file, the "stdin" of a command): it is used only when it is owned by this
// user or root and neither group nor others may write it, and a symbolic
// link found at its name must be owned by this user or root too. Any other
// is ignored with the warning "%s \"%s\" ignored: %s\n" (what, the path
// found, why): OS_REFUSED. The descriptor, with the path found in found
// (FS_PATHMAX bytes), or -1.
int fs_openuptrusted(const char* name, const char* what, char* found);
// The opens of a copy target (os_opentrunc) and an append target
// (os_openappend), new files mode 0666 before the file-creation mask: the
// directories on the way must be this user's or root's, and are followed
// through a symbolic link only where nobody else may change the link (as
// fs_opensource follows them). A copy target that is a symbolic link,
// another user's file or a file with further hard links is replaced, never
// written through; an append target must be a regular file of this user's
// (one with further hard links is first replaced by a private copy of
// itself). Anything else is refused with a notice naming it and what it is,
// and neither open blocks on a FIFO. The descriptor (blocking,
// close-on-exec), -1, or OS_REFUSED after the notice.
int os_opentrunc(const char* path);
int os_openappend(const char* path);
// Opens a file that the program keeps for itself as os_openownat (os.h)
// opens it, in the current directory, and gives a refusal as the notice
// "File \"%s\" %s: it is not read|written\n" naming the file and what it is:
// OS_REFUSED. The descriptor, or -1.
int fs_openown(const char* path, int flags, mode_t mode);
// Copy and append: the source is found by fs_openup, the target opened with
// os_opentrunc or os_openappend (missing directories made as fs_mkpath
// makes them). A new target gets mode 0666, and a copy the execute bits of
// its source, less the file-creation mask. Bytes written, or -1 on any
// read, write or close error (OS_REFUSED when the source or target was
// refused, after its notice). A copy onto the source itself keeps it; an
// append onto it is refused.
long fs_copy(const char* source, const char* target);
long fs_append(const char* source, const char* target);
// fs_append of the file open at source, from its start, whatever its name
// holds now (bytes held beside their target until they arrived whole). The
// descriptor stays open, its offset moved.
long fs_appendopen(int source, const char* target);
// Copies every file below source to the same relative path below target:
// 0, or -1 when anything failed (the walk goes on). The walk never descends
// into target itself, which may lie inside source, nor follows a link back
// up the tree.
int fs_copytree(const char* source, const char* target);
// Removes a file, or a directory with everything in it, never following a
// symbolic link; "", "/" and a last component "." or ".." are refused. A
// directory of this user's whose entries cannot be listed or removed is
// given its owner's read, write and search permission first. 0, or -1 at
// the first failure (nothing further is removed), after the notice "Unable
// to remove \"%s\": %s\n" naming what could not be removed and why. Trees
// of any depth are removed with a few descriptors.
int fs_removetree(const char* path);
// Creates every missing directory along path (mode 0777 less the
// file-creation mask): 0, or -1 at the first that cannot be made. The
// directories that exist must be this user's or root's, and a symbolic link
// among them is followed only where nobody else may change it; any other is
// refused with a notice naming it (as where copies and appends write,
// os_opentrunc): OS_REFUSED.
int fs_mkpath(const char* path);
// out holds FS_PATHMAX bytes.
void fs_dirname(const char* path, char* out);
void fs_basename(const char* path, char* out);
const char* fs_extension(const char* name);
const char* fs_nextslash(const char* position);
int fs_findexec(const char* program, char* out, std::size_t size);
