#include "common/os.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/fs_internal.h"

namespace {

constexpr mode_t kCreateMode = 0777;  // before the process's file-creation mask
constexpr std::size_t kSysNameSize = 65;

char sysName[kSysNameSize];

// Copies a file that has further hard links to a fresh file of the same
// name and mode, so that appending to the name leaves the other links'
// content alone. 0, or -1 with the original name untouched.
int DetachHardLink(const char* path, const struct stat& status) {
  int source = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (source < 0) return -1;

  const char* slash = strrchr(path, '/');
  std::string temporary = slash ? std::string(path, slash + 1 - path) : std::string();
  temporary += ".ovtappend.XXXXXX";
  int copy = mkostemp(temporary.data(), O_CLOEXEC);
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

// True when path names a regular file (not followed through a symbolic
// link) that has other hard links; status receives its status.
bool HasOtherLinks(const char* path, struct stat* status) {
  return lstat(path, status) == 0 && S_ISREG(status->st_mode) && status->st_nlink > 1;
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

// A file with other hard links is unlinked first, so that truncating and
// writing the name never changes the content seen under the other names
// (as in job directories linked from their manager directory).
int os_opentrunc(const char* path) {
  struct stat status;
  if (HasOtherLinks(path, &status) && unlink(path) != 0) return -1;
  return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kCreateMode);
}

// A file with other hard links is first replaced by a private copy of
// itself, so that the appended bytes reach only this name.
int os_openappend(const char* path) {
  struct stat status;
  if (HasOtherLinks(path, &status) && DetachHardLink(path, status) != 0) return -1;
  return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kCreateMode);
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

const char* os_sysname() { return StoreSysName(&utsname::sysname); }
const char* os_nodename() { return StoreSysName(&utsname::nodename); }
const char* os_release() { return StoreSysName(&utsname::release); }
const char* os_version() { return StoreSysName(&utsname::version); }
const char* os_machine() { return StoreSysName(&utsname::machine); }
