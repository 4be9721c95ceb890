/*
 * Thin POSIX wrappers for opening files close-on-exec, testing paths by stat, listing directories,
 * sleeping and reading the host's uname names. os_openownat is the careful path: it checks the
 * name without following links, opens it non-blocking without truncation, checks the open
 * descriptor again, and only then truncates and restores blocking mode. The five name getters
 * share one static buffer through StoreSysName, so each call overwrites the text an earlier one
 * returned.
 */
#include "common/os.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// A new file's mode before the process's file-creation mask.
constexpr mode_t CREATE_MODE = 0666;
// snprintf cuts a longer field to 64 characters plus the terminator.
constexpr std::size_t SYS_NAME_SIZE = 65;

char sysName[SYS_NAME_SIZE];

// Copies one field of the host's system names into the shared field.
template <std::size_t N>
const char* StoreSysName(char (utsname::*field)[N]) {
  struct utsname names;
  // If uname fails, the name is the empty string rather than an error.
  snprintf(sysName, sizeof sysName, "%s", uname(&names) == 0 ? names.*field : "");
  return sysName;
}

// Refuses the file os_openownat looked at: why says what it is. A refusal is
// no failure of the system: errno holds none (a caller must not take an
// errno left by an earlier call for this refusal's).
int Refuse(const char** why, const char* fault) {
  *why = fault;
  errno = 0;
  return OS_REFUSED;
}

}  // namespace

int os_openread(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }

int os_openownat(int dirfd, const char* name, int flags, mode_t mode, const char** why) {
  *why = nullptr;
  // A link, FIFO or device is refused before any open could reach it.
  struct stat status;
  // AT_SYMLINK_NOFOLLOW reports a link itself, not its target; a missing name is let through so
  // that O_CREAT can make it.
  bool existed = fstatat(dirfd, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed && S_ISLNK(status.st_mode)) return Refuse(why, "is a symbolic link");
  if (existed && !S_ISREG(status.st_mode)) return Refuse(why, os_notregular(status.st_mode));
  // O_TRUNC is held back until the checks pass, so a refused file is never emptied; O_NONBLOCK
  // keeps the open of a FIFO from waiting for a writer.
  int fd = openat(dirfd, name, (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    // Something took the name since the look: a link, or a FIFO without
    // a reader.
    if (errno == ELOOP) return Refuse(why, "is a symbolic link");
    if (errno == ENXIO) return Refuse(why, os_notregular(S_IFIFO));
    return -1;
  }
  const char* fault = nullptr;
  int error = 0;
  if (fstat(fd, &status) != 0) {
    error = errno;
  } else if (!S_ISREG(status.st_mode)) {
    fault = os_notregular(status.st_mode);
  } else if (status.st_uid != geteuid()) {
    fault = "belongs to another user";
  } else if (status.st_nlink != 1) {
    fault = "has other links";
    // An st_nlink of 0 (the file unlinked after the open) is refused too, with errno 0.
    if (status.st_nlink > 1) error = EMLINK;
  } else if (((flags & O_TRUNC) && ftruncate(fd, 0) != 0) || os_setblocking(fd, true) != 0) {
    error = errno;
  } else {
    return fd;
  }
  close(fd);
  *why = fault;
  errno = error;
  // A fault means a refusal with its reason in *why; otherwise -1 with errno from the failing
  // call.
  return fault ? OS_REFUSED : -1;
}

const char* os_notregular(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFIFO:
      return "is a FIFO, not a regular file";
    case S_IFDIR:
      return "is a directory, not a regular file";
    case S_IFSOCK:
      return "is a socket, not a regular file";
    case S_IFCHR:
    case S_IFBLK:
      return "is a device, not a regular file";
    case S_IFLNK:
      return "is a symbolic link";
  }
  return "is not a regular file";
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

int os_setblocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  // When the flag already has the wanted state, F_SETFL is skipped.
  return wanted == flags || fcntl(fd, F_SETFL, wanted) == 0 ? 0 : -1;
}

long os_read(int fd, void* buffer, std::size_t n) { return read(fd, buffer, n); }

long os_write(int fd, const void* bytes, std::size_t n) { return write(fd, bytes, n); }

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
  // A buffer under 10 bytes is refused outright; the inode number is written in decimal, and a
  // truncated one counts as failure.
  if (size < 10 || stat(path, &status) != 0) return -1;
  int length = snprintf(out, size, "%ld", static_cast<long>(status.st_ino));
  return length > 0 && static_cast<std::size_t>(length) < size ? 0 : -1;
}

int os_stat(const char* path, struct stat* status) { return stat(path, status); }

char* os_getcwd(char* buffer, std::size_t size) { return getcwd(buffer, size); }

int os_chdir(const char* path) { return chdir(path) == 0 ? 0 : -1; }

int os_mkdir(const char* path) {
  // An existing name counts as success even when it is not a directory.
  if (mkdir(path, 0777) == 0 || errno == EEXIST) return 0;
  return -1;
}

int os_rmdir(const char* path) { return rmdir(path) == 0 ? 0 : -1; }

int os_unlink(const char* path) { return unlink(path) == 0 ? 0 : -1; }

DIR* os_opendir(const char* path) {
  // Opening the descriptor first adds O_CLOEXEC; the DIR then owns it, and closedir closes it.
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
  // Rounds to whole seconds: 300 sleeps 1000 ms, 2500 sleeps 2000 ms.
  os_pausems(ms < 1000 ? 1000 : ms / 1000 * 1000);
}

void os_pausems(int ms) {
  if (ms <= 0) return;
  timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep writes the time left back into pause, so an interrupted sleep resumes for only the
  // remainder.
  while (nanosleep(&pause, &pause) < 0 && errno == EINTR) {
  }
}

const char* os_sysname() { return StoreSysName(&utsname::sysname); }
const char* os_nodename() { return StoreSysName(&utsname::nodename); }
const char* os_release() { return StoreSysName(&utsname::release); }
const char* os_version() { return StoreSysName(&utsname::version); }
const char* os_machine() { return StoreSysName(&utsname::machine); }
