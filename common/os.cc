#include "common/os.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/error.h"
#include "common/fs_internal.h"
#include "common/safefile.h"

namespace {

constexpr mode_t CREATE_MODE = 0777;  // before the process's file-creation mask
constexpr std::size_t SYS_NAME_SIZE = 65;

char sysName[SYS_NAME_SIZE];

// Replaces the name path, which reaches a regular file with further hard
// links (status, as opened), by a private copy of that file's content and
// mode, so that appending to the name leaves the other links' content
// alone. A symbolic link named path is replaced the same way. 0, or -1 with
// the name untouched.
int DetachHardLink(const char* path, const struct stat& status) {
  struct stat reached;
  int source = os_opennonblock(path, O_RDONLY, &reached);
  if (source < 0) return -1;
  if (fs_fileid(reached) != fs_fileid(status)) {
    close(source);
    return -1;
  }

  std::string temporary;
  int copy = SafeFile::CreateBeside(path, false, &temporary);
  if (copy < 0) {
    close(source);
    return -1;
  }

  bool ok = fs_copydata(source, copy) >= 0;
  if (fchmod(copy, status.st_mode & 07777) != 0) ok = false;
  if (close(copy) != 0) ok = false;
  close(source);
  if (ok && rename(temporary.c_str(), path) == 0) return 0;
  unlink(temporary.c_str());
  return -1;
}

// Refuses a file that is not the program's own to write: the notice names
// path and says why ("is a symbolic link"), and errno is EPERM.
int RefuseUnowned(const char* path, const char* why) {
  error_report(ERR_NOTICE | ERR_FILE, "File \"%s\" %s: it is not written\n", path, why);
  errno = EPERM;
  return -1;
}

// Copies one field of the host's system names into the shared field.
template <std::size_t N>
const char* StoreSysName(char (utsname::*field)[N]) {
  struct utsname names;
  snprintf(sysName, sizeof sysName, "%s", uname(&names) == 0 ? names.*field : "");
  return sysName;
}

}  // namespace

int os_openread(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }

// The target of a copy. A symbolic link is replaced, never written through;
// anything else that is not a regular file is refused. A file with other
// hard links (counted on the file the open reached) is unlinked and made
// anew, so that writing the name never changes the content seen under the
// other names (as in job directories linked from their manager directory);
// so is another user's file, which they could still write into or hold
// open. The open never blocks on a FIFO planted in the meantime.
int os_opentrunc(const char* path) {
  struct stat named;
  if (lstat(path, &named) == 0) {
    if (S_ISLNK(named.st_mode)) {
      if (unlink(path) != 0) return -1;
    } else if (!S_ISREG(named.st_mode)) {
      fs_refusespecial(path, false);
      return -1;
    }
  }
  struct stat opened;
  int fd = os_opennonblock(path, O_WRONLY | O_CREAT | O_NOFOLLOW, &opened);
  if (fd < 0) return -1;
  if (!S_ISREG(opened.st_mode)) {
    close(fd);
    fs_refusespecial(path, false);
    return -1;
  }
  if (opened.st_nlink > 1 || opened.st_uid != geteuid()) {
    close(fd);
    if (unlink(path) != 0) return -1;
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, CREATE_MODE);
    return fd;
  }
  if (ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return os_setblocking(fd);
}

// The target of an append, reached through a symbolic link too. A regular
// file with other hard links (counted on the file the open reached) is
// first replaced under this name by a private copy of itself, so that the
// appended bytes reach only this name. A FIFO without a reader fails
// instead of blocking.
int os_openappend(const char* path) {
  struct stat opened;
  int fd = os_opennonblock(path, O_WRONLY | O_APPEND | O_CREAT, &opened);
  if (fd < 0) return -1;
  if (S_ISREG(opened.st_mode) && opened.st_nlink > 1) {
    close(fd);
    if (DetachHardLink(path, opened) != 0) return -1;
    return open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  }
  return os_setblocking(fd);
}

int os_openown(const char* path, int flags, mode_t mode) {
  // A FIFO or device is refused before any open could reach it.
  struct stat status;
  bool existed = lstat(path, &status) == 0;
  if (existed && S_ISLNK(status.st_mode)) return RefuseUnowned(path, "is a symbolic link");
  if (existed && !S_ISREG(status.st_mode)) return RefuseUnowned(path, "is not a regular file");
  int openFlags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path, openFlags, mode);
  if (fd < 0) {
    // Something took the name since the look: a link, or a FIFO without
    // a reader.
    if (errno == ELOOP) return RefuseUnowned(path, "is a symbolic link");
    if (errno == ENXIO) return RefuseUnowned(path, "is not a regular file");
    return -1;
  }
  const char* why = nullptr;
  if (fstat(fd, &status) != 0) {
    close(fd);
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    why = "is not a regular file";
  } else if (status.st_uid != geteuid()) {
    why = "belongs to another user";
  } else if (status.st_nlink != 1) {
    why = "has other links";
  }
  if (why) {
    close(fd);
    return RefuseUnowned(path, why);
  }
  if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return os_setblocking(fd);
}

int os_opennonblock(const char* path, int flags, struct stat* status) {
  int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, CREATE_MODE);
  if (fd < 0) return -1;
  if (fstat(fd, status) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int os_setblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
  close(fd);
  return -1;
}

long os_read(int fd, void* buffer, std::size_t n) { return read(fd, buffer, n); }

long os_write(int fd, const void* bytes, std::size_t n) { return write(fd, bytes, n); }

long os_writeall(int fd, const void* bytes, std::size_t n) {
  const char* next = static_cast<const char*>(bytes);
  std::size_t left = n;
  while (left > 0) {
    long written = write(fd, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return -1;
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return static_cast<long>(n);
}

int os_close(int fd) { return close(fd); }

int os_exists(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 ? 0 : -1;
}

int os_fileexists(const char* path) { return os_exists(path) == 0 ? 1 : 0; }

int os_isfile(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0) return -1;
  return S_ISREG(status.st_mode) ? 1 : 0;
}

int os_isdir(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0) return -1;
  return S_ISDIR(status.st_mode) ? 1 : 0;
}

int os_canexec(const char* path) { return access(path, X_OK) == 0 ? 0 : -1; }

int os_fileid(const char* path, char* out, std::size_t size) {
  struct stat status;
  if (size < 10 || stat(path, &status) != 0) return -1;
  int length = snprintf(out, size, "%ld", static_cast<long>(status.st_ino));
  return length > 0 && static_cast<std::size_t>(length) < size ? 0 : -1;
}

int os_stat(const char* path, struct stat* status) { return stat(path, status); }

char* os_getcwd(char* buffer, std::size_t size) { return getcwd(buffer, size); }

int os_chdir(const char* path) { return chdir(path) == 0 ? 0 : -1; }

int os_mkdir(const char* path) {
  if (mkdir(path, 0700) == 0 || errno == EEXIST) return 0;
  return -1;
}

int os_rmdir(const char* path) { return rmdir(path) == 0 ? 0 : -1; }

int os_unlink(const char* path) { return unlink(path) == 0 ? 0 : -1; }

DIR* os_opendir(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* handle = fdopendir(fd);
  if (!handle) close(fd);
  return handle;
}

const char* os_readdir(DIR* handle) {
  struct dirent* entry = readdir(handle);
  return entry ? entry->d_name : nullptr;
}

int os_closedir(DIR* handle) { return closedir(handle); }

int os_getpid() { return static_cast<int>(getpid()); }

void os_sleepms(int ms) {
  if (ms <= 0) return;
  timespec pause{ms < 1000 ? 1 : ms / 1000, 0};
  while (nanosleep(&pause, &pause) < 0 && errno == EINTR) {
  }
}

const char* os_sysname() { return StoreSysName(&utsname::sysname); }
const char* os_nodename() { return StoreSysName(&utsname::nodename); }
const char* os_release() { return StoreSysName(&utsname::release); }
const char* os_version() { return StoreSysName(&utsname::version); }
const char* os_machine() { return StoreSysName(&utsname::machine); }
