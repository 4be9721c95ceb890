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

namespace {

// A new file's mode before the process's file-creation mask.
constexpr mode_t CREATE_MODE = 0666;
constexpr std::size_t SYS_NAME_SIZE = 65;

char sysName[SYS_NAME_SIZE];

// Copies one field of the host's system names into the shared field.
template <std::size_t N>
const char* StoreSysName(char (utsname::*field)[N]) {
  struct utsname names;
  snprintf(sysName, sizeof sysName, "%s", uname(&names) == 0 ? names.*field : "");
  return sysName;
}

}  // namespace

int os_openread(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }

int os_opentrunc(const char* path) { return fs_openoutput(path, false, false, CREATE_MODE); }

int os_openappend(const char* path) { return fs_openoutput(path, true, false, CREATE_MODE); }

int os_openown(const char* path, int flags, mode_t mode) {
  return fs_openownat(AT_FDCWD, path, path, flags, mode, false);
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
