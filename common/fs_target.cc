// Where the system writes: the directories that lead to a file it writes,
// taken one at a time so that nobody else's directory or link can turn a
// write aside, and the opens of the files themselves (copy and append
// targets, a command's output files, the program's own files, the new
// files beside a target).
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/error.h"
#include "common/fs.h"
#include "common/fs_internal.h"
#include "common/os.h"

namespace {

// A new file's mode before the process's file-creation mask.
constexpr mode_t CREATE_MODE = 0666;

// The process's file-creation mask, read once: the programs set it never
// after their start. It comes from the "Umask:" line of /proc/self/status;
// where there is none, from the mask itself, which meanwhile denies every
// permission, so that a file made by another thread then is only too
// private, never open to others.
mode_t ReadCreationMask() {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[4096];
    ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    text[length > 0 ? length : 0] = '\0';
    const char* line = std::strstr(text, "\nUmask:");
    char* end = nullptr;
    unsigned long mask = line ? std::strtoul(line + 7, &end, 8) : 0;
    if (line && end != line + 7) return static_cast<mode_t>(mask & 0777);
  }
  mode_t mask = umask(0777);
  umask(mask);
  return mask;
}

mode_t CreationMask() {
  static const mode_t mask = ReadCreationMask();
  return mask;
}

// Refuses the file shown that is not one the program may write (or read)
// as its own: the notice says why.
int RefuseFile(const char* shown, const char* why, bool reading) {
  error_filerefused(shown, why, reading);
  return OS_REFUSED;
}

// Replaces name in the directory dirfd, a regular file of this user's with
// further hard links, by a private copy of its content and mode, so that
// appending to the name leaves the other links' content alone. 0, or -1
// with the name untouched.
int DetachHardLink(int dirfd, const char* name) {
  int source = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) return -1;
  struct stat status;
  if (fstat(source, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
    close(source);
    return -1;
  }
  std::string temporary;
  int copy = fs_createbesideat(dirfd, name, &temporary);
  if (copy < 0) {
    close(source);
    return -1;
  }
  bool ok = fs_copydata(source, copy) >= 0;
  if (fchmod(copy, status.st_mode & 07777) != 0) ok = false;
  if (close(copy) != 0) ok = false;
  close(source);
  if (ok && renameat(dirfd, temporary.c_str(), dirfd, name) == 0) return 0;
  unlinkat(dirfd, temporary.c_str(), 0);
  return -1;
}

// The truncating open of a copy target in dirfd: a symbolic link is
// replaced, never written through, and so is a regular file with further
// hard links or of another user's; anything else that is not a regular file
// is refused.
int OpenTruncAt(int dirfd, const char* name, const char* shown, mode_t mode) {
  struct stat named;
  if (fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(named.st_mode)) {
      if (unlinkat(dirfd, name, 0) != 0) return -1;
    } else if (!S_ISREG(named.st_mode)) {
      fs_refusespecial(shown, named.st_mode, false);
      return OS_REFUSED;
    }
  }
  int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    // Something took the name since the look: a link, or a FIFO without a
    // reader.
    if (errno == ELOOP) return RefuseFile(shown, "is a symbolic link", false);
    if (errno == ENXIO) {
      fs_refusespecial(shown, S_IFIFO, false);
      return OS_REFUSED;
    }
    return -1;
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0) return fs_closefailing(fd);
  if (!S_ISREG(opened.st_mode)) {
    close(fd);
    fs_refusespecial(shown, opened.st_mode, false);
    return OS_REFUSED;
  }
  if (opened.st_nlink > 1 || opened.st_uid != geteuid()) {
    close(fd);
    if (unlinkat(dirfd, name, 0) != 0) return -1;
    return openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  }
  if (ftruncate(fd, 0) != 0 || os_setblocking(fd, true) != 0) return fs_closefailing(fd);
  return fd;
}

}  // namespace

mode_t fs_creationmode(mode_t mode) { return mode & ~CreationMask(); }

mode_t fs_withexecute(mode_t mode, mode_t execute) {
  mode &= 07777;
  return mode | (fs_creationmode(execute & 0111) & ((mode & 0444) >> 2));
}

int fs_opentargetdir(const char* path, bool makedirs, std::string* name) {
  FsWalk walk(path, FS_WRITE, makedirs);
  int walked = walk.ToLast(name);
  return walked != 0 ? walked : walk.TakeDirectory();
}

int fs_mkpath(const char* path) {
  FsWalk walk(path, FS_WRITE, true);
  return walk.ToEnd();
}

int fs_openownat(int dirfd, const char* name, const char* shown, int flags, mode_t mode,
                 bool detach) {
  const char* why = nullptr;
  int fd = os_openownat(dirfd, name, flags, mode, &why);
  if (fd == OS_REFUSED && errno == EMLINK && detach) {
    if (DetachHardLink(dirfd, name) != 0) return -1;
    return fs_openownat(dirfd, name, shown, flags & ~O_CREAT, mode, false);
  }
  if (fd == OS_REFUSED) return RefuseFile(shown, why, (flags & O_ACCMODE) == O_RDONLY);
  return fd;
}

int fs_openown(const char* path, int flags, mode_t mode) {
  return fs_openownat(AT_FDCWD, path, path, flags, mode, false);
}

int os_opentrunc(const char* path) { return fs_openoutput(path, false, false, CREATE_MODE); }

int os_openappend(const char* path) { return fs_openoutput(path, true, false, CREATE_MODE); }

int fs_openoutput(const char* path, bool append, bool makedirs, mode_t mode) {
  std::string name;
  int dirfd = fs_opentargetdir(path, makedirs, &name);
  if (dirfd < 0) return dirfd;
  int fd = append ? fs_openownat(dirfd, name.c_str(), path, O_WRONLY | O_APPEND | O_CREAT, mode, true)
                  : OpenTruncAt(dirfd, name.c_str(), path, mode);
  int error = errno;
  close(dirfd);
  errno = error;
  return fd;
}

int fs_createbesideat(int dirfd, const char* name, std::string* temporary) {
  // A name near the length limit of a directory entry gets a short one.
  std::string base = std::strlen(name) > 200 ? std::string("tessary") : std::string(name);
  static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
      unsigned long seed = static_cast<unsigned long>(clock()) ^ (static_cast<unsigned long>(getpid()) << 8) ^
                           static_cast<unsigned long>(attempt) * 2654435761UL;
      for (unsigned char& byte : random) byte = static_cast<unsigned char>(seed >>= 5);
    }
    std::string candidate = "." + base + ".";
    for (unsigned char byte : random) candidate += LETTERS[byte % (sizeof LETTERS - 1)];
    // Created exclusively: never an existing file, never through a link
    // planted under the name.
    int fd = openat(dirfd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *temporary = candidate;
      return fd;
    }
    if (errno != EEXIST) break;
  }
  temporary->clear();
  return -1;
}
