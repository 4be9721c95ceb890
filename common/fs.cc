// Upward search, file creation with missing directories, copy and append.
#include "common/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/beat.h"
#include "common/error.h"
#include "common/fs_internal.h"
#include "common/net.h"
#include "common/os.h"

namespace {

// The identity of a path's directory part; false (errno set) when it cannot
// be examined.
bool DirectoryId(const char* path, FileId* id) {
  char directory[FS_PATHMAX];
  fs_dirname(path, directory);
  struct stat status;
  if (stat(directory, &status) != 0) return false;
  *id = fs_fileid(status);
  return true;
}

[[noreturn]] void ReportTooLong(const char* previous) {
  char directory[FS_PATHMAX];
  fs_dirname(previous, directory);
  error_report(ERR_FATAL | ERR_FILE, "File path \"%s\" too long\n", directory);
  error_exit();
}

// Adds the execute bits execute to the file open as fd, a copy target
// that kept its own mode, as fs_withexecute adds them: 0 or -1.
int AddExecuteBits(int fd, mode_t execute) {
  struct stat status;
  if (fstat(fd, &status) != 0) return -1;
  mode_t wanted = fs_withexecute(status.st_mode, execute);
  return wanted == (status.st_mode & 07777) ? 0 : fchmod(fd, wanted);
}

// Copies or appends the file open at in (which it closes) to target. A
// copy onto the file itself keeps it; an append onto itself is refused.
long CopyOrAppendOpen(int in, const char* target, bool append) {
  struct stat from;
  if (fstat(in, &from) != 0) return fs_closefailing(in);
  // Checked before the target is opened, since opening it truncates.
  struct stat to;
  if (stat(target, &to) == 0 && fs_fileid(from) == fs_fileid(to)) {
    os_close(in);
    return append ? -1 : static_cast<long>(from.st_size);
  }

  // A copy of an executable file is executable too, as far as the mask lets it.
  const mode_t execute = append ? 0 : from.st_mode & 0111;
  int out = fs_openoutput(target, append, true, 0666 | execute);
  if (out < 0) {
    os_close(in);
    return out;
  }
  long written = fs_copydata(in, out);
  if (execute != 0 && written >= 0 && AddExecuteBits(out, execute) != 0) written = -1;
  if (os_close(out) != 0) written = -1;
  if (os_close(in) != 0) written = -1;
  return written;
}

// Copies or appends the file at source (taken as it is) to target.
long CopyOrAppend(const char* source, const char* target, bool append) {
  int in = fs_opensource(source);
  return in < 0 ? in : CopyOrAppendOpen(in, target, append);
}

// Why the file opened as fd, found at path, must not steer the program, or
// null when it may: it comes from this user or root and nobody else may
// change it, nor the symbolic link that may stand at path.
const char* DistrustReason(const char* path, int fd) {
  struct stat status;
  auto foreign = [](const struct stat& owned) { return owned.st_uid != geteuid() && owned.st_uid != 0; };
  if (lstat(path, &status) == 0 && S_ISLNK(status.st_mode) && foreign(status)) {
    return "it is a symbolic link owned by another user";
  }
  if (fstat(fd, &status) != 0) return "its owner and permissions cannot be read";
  if (foreign(status)) return "it is owned by another user";
  if (status.st_mode & (S_IWGRP | S_IWOTH)) return "it is writable by group or others";
  return nullptr;
}

}  // namespace

long fs_copyfile(const char* source, const char* target) {
  return CopyOrAppend(source, target, false);
}

long fs_copydata(int source, int target) {
  char buffer[FS_BLOCKSIZE];
  long total = 0;
  for (;;) {
    long got = os_read(source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) return total;
    if (net_writeall(target, buffer, static_cast<std::size_t>(got)) < 0) return -1;
    total += got;
    beat_due();
  }
}

void fs_refusespecial(const char* path, mode_t mode, bool reading) {
  error_filerefused(path, os_notregular(mode), reading);
}

int fs_openregular(const char* path, bool notice) {
  struct stat status;
  int fd = os_opennonblock(path, O_RDONLY, &status);
  if (fd < 0) return -1;
  if (!S_ISREG(status.st_mode)) {
    os_close(fd);
    if (notice) fs_refusespecial(path, status.st_mode, true);
    errno = EINVAL;
    return -1;
  }
  if (os_setblocking(fd, true) != 0) return fs_closefailing(fd);
  return fd;
}

int fs_opensource(const char* path) {
  FsWalk walk(path, FS_READ, false);
  std::string name;
  for (;;) {
    int walked = walk.ToLast(&name);
    if (walked != 0) return walked;
    int fd = openat(walk.directory(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) {
      if ((walked = walk.FollowLast()) != 0) return walked;
      continue;
    }
    if (fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0) return fs_closefailing(fd);
    // A FIFO, device or socket is never read: nothing hangs on it.
    if (!S_ISREG(status.st_mode)) {
      os_close(fd);
      fs_refusespecial(path, status.st_mode, true);
      return OS_REFUSED;
    }
    if (os_setblocking(fd, true) != 0) return fs_closefailing(fd);
    return fd;
  }
}

int fs_sourcestat(const char* path, struct stat* status) {
  FsWalk walk(path, FS_READ, false);
  std::string name;
  for (;;) {
    int walked = walk.ToLast(&name);
    if (walked != 0) return walked;
    if (fstatat(walk.directory(), name.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISLNK(status->st_mode)) return 0;
    if ((walked = walk.FollowLast()) != 0) return walked;
  }
}

DIR* fs_opensourcedir(const char* path, bool* refused) {
  *refused = false;
  FsWalk walk(path, FS_READ, false);
  std::string name;
  for (;;) {
    int walked = walk.ToLast(&name);
    int fd = walked != 0 ? walked
                         : openat(walk.directory(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Not a directory there: a link is followed where it may be; a FIFO,
    // device or socket is refused by name.
    struct stat status;
    if (fd == -1 && (errno == ENOTDIR || errno == ELOOP) && walked == 0 &&
        fstatat(walk.directory(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(status.st_mode)) {
        fd = walk.FollowLast();
        if (fd == 0) continue;
      } else if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        fs_refusespecial(path, status.st_mode, true);
        fd = OS_REFUSED;
      } else {
        errno = ENOTDIR;
      }
    }
    *refused = fd == OS_REFUSED;
    if (fd < 0) return nullptr;
    DIR* handle = fdopendir(fd);
    if (!handle) os_close(fd);
    return handle;
  }
}

const char* fs_readreason(int error) { return error == EINVAL ? "it is not a regular file" : strerror(error); }

int fs_findup(const char* name, char* out) {
  std::size_t nameLength = strlen(name);
  if (nameLength == 0) return -1;
  if (nameLength >= FS_PATHMAX) ReportTooLong(name);
  memcpy(out, name, nameLength + 1);
  if (os_exists(name) == 0) return 0;
  // Parents of an absolute name are the same absolute name.
  if (name[0] == '/') return -1;

  FileId previousDir;
  if (!DirectoryId(name, &previousDir)) {
    if (errno == ENOENT || errno == ENOTDIR) return -1;
    char directory[FS_PATHMAX];
    fs_dirname(name, directory);
    error_report(ERR_FATAL | ERR_FILE, "Unable to get identifier for the file \"%s\"\n",
                 directory);
    error_exit();
  }

  std::string prefix;
  std::string previous = name;
  for (;;) {
    prefix += "../";
    if (prefix.size() + nameLength >= FS_PATHMAX) ReportTooLong(previous.c_str());
    std::string candidate = prefix + name;
    memcpy(out, candidate.c_str(), candidate.size() + 1);
    // The parent of the root is the root itself: an unchanged directory
    // means the previous one was the root.
    FileId dir;
    if (!DirectoryId(candidate.c_str(), &dir) || dir == previousDir) return -1;
    if (os_exists(candidate.c_str()) == 0) return 0;
    previousDir = dir;
    previous = std::move(candidate);
  }
}

int fs_openup(const char* name) {
  char path[FS_PATHMAX];
  if (fs_findup(name, path) != 0) return -1;
  return fs_opensource(path);
}

int fs_openuptrusted(const char* name, const char* what, char* found) {
  if (fs_findup(name, found) != 0) return -1;
  int fd = fs_openregular(found);
  if (fd < 0) return -1;
  if (const char* reason = DistrustReason(found, fd)) {
    os_close(fd);
    error_report(ERR_WARNING | ERR_FILE, "%s \"%s\" ignored: %s\n", what, found, reason);
    return OS_REFUSED;
  }
  return fd;
}

FILE* fs_fopenup(const char* name) {
  int fd = fs_openup(name);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "r");
  if (!stream) os_close(fd);
  return stream;
}

bool fs_stillat(int dirfd, const char* name, const struct stat& held) {
  struct stat named;
  return fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fs_fileid(named) == fs_fileid(held);
}

long fs_copy(const char* source, const char* target) {
  char found[FS_PATHMAX];
  if (fs_findup(source, found) != 0) return -1;
  return CopyOrAppend(found, target, false);
}

long fs_appendopen(int source, const char* target) {
  int in = fcntl(source, F_DUPFD_CLOEXEC, 0);
  if (in < 0) return -1;
  if (lseek(in, 0, SEEK_SET) != 0) return fs_closefailing(in);
  return CopyOrAppendOpen(in, target, true);
}

long fs_append(const char* source, const char* target) {
  char found[FS_PATHMAX];
  if (fs_findup(source, found) != 0) return -1;
  return CopyOrAppend(found, target, true);
}
