// Copying and removing directory trees.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/fs.h"
#include "common/fs_internal.h"
#include "common/os.h"

namespace {

// Whether the directory status is that of the copy's top target (which
// exists once the first file has been copied into it).
bool IsTopTarget(const struct stat& status, const char* top) {
  struct stat target;
  return stat(top, &target) == 0 && fs_fileid(target) == fs_fileid(status);
}

// Copies the tree below source to target. walk holds the directories being
// copied from the top down, so that a symbolic link back up the tree is
// refused instead of copied without end; top is the target of the whole
// copy, which is never copied into itself when it lies inside the source.
int CopyTree(const std::string& source, const std::string& target, std::vector<FileId>& walk,
             const char* top) {
  bool refused;
  DIR* dir = fs_opensourcedir(source.c_str(), &refused);
  if (!dir) {
    if (!refused) error_report(ERR_NOTICE | ERR_FILE, "Unable to traverse directory \"%s\"\n", source.c_str());
    return -1;
  }
  struct stat status;
  if (fstat(dirfd(dir), &status) != 0) {
    os_closedir(dir);
    return -1;
  }
  walk.push_back(fs_fileid(status));

  int result = 0;
  while (const char* name = os_readdir(dir)) {
    if (fs_isdotentry(name)) continue;
    std::string from = source + "/" + name;
    std::string to = target + "/" + name;
    // Regular files, and entries whose kind cannot be read, are copied;
    // directories are walked, and anything else is refused there.
    struct stat sub;
    int kind = fs_sourcestat(from.c_str(), &sub);
    if (kind == OS_REFUSED) {
      result = -1;
      continue;
    }
    if (kind != 0 || S_ISREG(sub.st_mode)) {
      if (fs_copyfile(from.c_str(), to.c_str()) < 0) result = -1;
      continue;
    }
    if (IsTopTarget(sub, top)) continue;  // the copy being made
    if (std::find(walk.begin(), walk.end(), fs_fileid(sub)) != walk.end()) {
      error_report(ERR_NOTICE | ERR_FILE, "Directory \"%s\" leads back into the tree being copied\n",
                   from.c_str());
      result = -1;
      continue;
    }
    if (CopyTree(from, to, walk, top) != 0) result = -1;
  }
  walk.pop_back();
  os_closedir(dir);
  return result;
}

// Subdirectories a listing of the removal gathers before it goes down into
// them: each listing that goes on from a position reads again from there (a
// whole block of a large directory), so one for each subdirectory would make
// the removal of a directory of n subdirectories take n such readings.
constexpr std::size_t DIRBATCH = 256;

// Gives this user read, write and search permission on the directory open
// at fd (opened for reading, or O_PATH) when it is this user's and lacks
// them, so that its entries can be listed and removed: whether it did.
bool OpenUp(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0 || status.st_uid != geteuid()) return false;
  if ((status.st_mode & S_IRWXU) == S_IRWXU) return false;
  // Through the descriptor itself, which may be an O_PATH one.
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return chmod(self.c_str(), (status.st_mode & 07777) | S_IRWXU) == 0;
}

// Opens the directory name in dirfd for listing, never through a symbolic
// link; one of this user's that may not be read is given the permission
// first (OpenUp). The descriptor, or -1.
int OpenDirectory(int dirfd, const char* name) {
  int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  int path = openat(dirfd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (path < 0) return -1;
  fd = OpenUp(path) ? openat(path, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) errno = EACCES;
  close(path);
  return fd;
}

// Removes the entry name of the directory open at fd (flags: 0 or
// AT_REMOVEDIR); a directory of this user's that may not be written is
// given the permission first (OpenUp). 0 or -1.
int RemoveEntry(int fd, const char* name, int flags) {
  if (unlinkat(fd, name, flags) == 0) return 0;
  if (errno != EACCES || !OpenUp(fd)) return -1;
  return unlinkat(fd, name, flags);
}

// Lists the directory open at fd from *resume (a telldir position; -1: its
// start), removing every entry that is not a directory, never following a
// symbolic link, until it has met DIRBATCH directories: 1 with their names in
// *names (in the order met) and *resume just after the last, 0 when no
// entry is left, -1 at a failure (with the entry at fault in *failed, empty
// when the listing failed). A listing that went on from a position ends
// with one more from the start, since a position may move past entries when
// others are removed. Holds one more descriptor while it reads.
int NextDirectories(int fd, long* resume, std::vector<std::string>* names, std::string* failed) {
  names->clear();
  failed->clear();
  int listFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (listFd < 0) return -1;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    close(listFd);
    return -1;
  }
  // The copy shares fd's offset, which an earlier listing left anywhere.
  const bool fromstart = *resume < 0;
  if (fromstart) {
    rewinddir(dir);
  } else {
    seekdir(dir, *resume);
  }
  int found = 0;
  errno = 0;
  while (struct dirent* entry = readdir(dir)) {
    if (fs_isdotentry(entry->d_name)) continue;
    struct stat status;
    if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      *failed = entry->d_name;
      found = -1;
      break;
    }
    if (S_ISDIR(status.st_mode)) {
      names->push_back(entry->d_name);
      *resume = telldir(dir);
      found = 1;
      if (names->size() == DIRBATCH) break;
    } else if (RemoveEntry(fd, entry->d_name, 0) != 0) {
      *failed = entry->d_name;
      found = -1;
      break;
    }
    errno = 0;
  }
  if (found == 0 && errno != 0) found = -1;
  int error = errno;
  closedir(dir);
  errno = error;
  if (found == 0 && !fromstart) {
    *resume = -1;
    return NextDirectories(fd, resume, names, failed);
  }
  return found;
}

// The identity of the directory open at fd, or false.
bool IdOf(int fd, FileId* id) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  *id = fs_fileid(status);
  return true;
}

// The notice of an entry of the tree at top that could not be removed:
// where (the names of the directories below top that lead to it, and its
// own name, empty for the directory itself), and the system's reason.
void ReportUnremoved(const std::string& top, const std::vector<std::string>& below,
                     const std::string& name, int error) {
  std::string path = top;
  for (const std::string& directory : below) path += "/" + directory;
  if (!name.empty()) path += "/" + name;
  error_report(ERR_NOTICE | ERR_FILE, "Unable to remove \"%s\": %s\n", path.c_str(),
               strerror(error ? error : EIO));
}

// Removes everything inside the directory top, open at fd (which it takes
// over and closes), never following a symbolic link: 0, or -1 at the first
// failure, after a notice naming what could not be removed. A directory of
// this user's that may not be read or written is given the permission
// first. The walk goes down and back up through one directory at a time,
// so it holds at most three descriptors at any depth (and the names of the
// subdirectories each listing met), and each directory's listing goes on
// where it left off; the way back up through ".." must lead to the
// directory it came from, else the walk stops (the tree was moved
// meanwhile).
int RemoveContents(int fd, const std::string& top) {
  struct Level {
    FileId id;
    std::string name;  // its name in the level above
    long resume = -1;  // where its listing goes on
    std::vector<std::string> pending;  // subdirectories met and not yet removed, the next last
  };
  std::vector<Level> levels(1);
  if (!IdOf(fd, &levels[0].id)) {
    close(fd);
    return -1;
  }
  std::string failed;              // the entry at fault, in the deepest level
  for (;;) {
    Level& level = levels.back();
    int found = 1;
    if (level.pending.empty()) {
      found = NextDirectories(fd, &level.resume, &level.pending, &failed);
      std::reverse(level.pending.begin(), level.pending.end());
    }
    if (found < 0) break;
    if (found == 1) {
      Level below;
      below.name = std::move(level.pending.back());
      level.pending.pop_back();
      int sub = OpenDirectory(fd, below.name.c_str());
      if (sub < 0 || !IdOf(sub, &below.id)) {
        if (sub >= 0) close(sub);
        failed = below.name;
        break;
      }
      close(fd);
      fd = sub;
      levels.push_back(std::move(below));
      continue;
    }
    // This directory is empty: the whole tree is when it is the top one.
    if (levels.size() == 1) {
      close(fd);
      return 0;
    }
    int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FileId above;
    bool back = parent >= 0 && IdOf(parent, &above) && above == levels[levels.size() - 2].id;
    if (!back || RemoveEntry(parent, levels.back().name.c_str(), AT_REMOVEDIR) != 0) {
      if (parent >= 0) close(parent);
      failed = levels.back().name;
      levels.pop_back();
      break;
    }
    close(fd);
    fd = parent;
    levels.pop_back();
  }
  int error = errno;
  close(fd);
  std::vector<std::string> names;
  for (std::size_t i = 1; i < levels.size(); ++i) names.push_back(levels[i].name);
  ReportUnremoved(top, names, failed, error);
  return -1;
}

// The path without trailing slashes (which would make the system follow a
// final symbolic link), or "" when it must never be removed this way: "",
// "/" in any number of slashes, and a last component "." or "..".
std::string RemovablePath(const char* path) {
  std::string text = path;
  while (!text.empty() && text.back() == '/') text.pop_back();
  std::size_t slash = text.rfind('/');
  std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
  if (last == "." || last == "..") return "";
  return text;
}

}  // namespace

int fs_copytree(const char* source, const char* target) {
  std::vector<FileId> walk;
  return CopyTree(source, target, walk, target);
}

int fs_removetree(const char* path) {
  std::string removable = RemovablePath(path);
  if (removable.empty()) return -1;
  const char* name = removable.c_str();
  struct stat status;
  if (lstat(name, &status) != 0) return -1;
  if (!S_ISDIR(status.st_mode)) {
    if (os_unlink(name) == 0) return 0;
    ReportUnremoved(removable, {}, "", errno);
    return -1;
  }

  int fd = OpenDirectory(AT_FDCWD, name);
  if (fd < 0) {
    ReportUnremoved(removable, {}, "", errno);
    return -1;
  }
  if (RemoveContents(fd, removable) != 0) return -1;
  if (os_rmdir(name) != 0) {
    ReportUnremoved(removable, {}, "", errno);
    return -1;
  }
  return 0;
}
