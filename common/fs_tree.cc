// Copying and removing directory trees.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  DIR* dir = os_opendir(source.c_str());
  if (!dir) {
    error_report(ERR_NOTICE | ERR_FILE, "Unable to traverse directory \"%s\"\n", source.c_str());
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
    // everything else is taken as a directory.
    if (os_isfile(from.c_str()) != 0) {
      if (fs_copyfile(from.c_str(), to.c_str()) < 0) result = -1;
      continue;
    }
    struct stat sub;
    if (stat(from.c_str(), &sub) == 0) {
      if (IsTopTarget(sub, top)) continue;  // the copy being made
      if (std::find(walk.begin(), walk.end(), fs_fileid(sub)) != walk.end()) {
        error_report(ERR_NOTICE | ERR_FILE,
                     "Directory \"%s\" leads back into the tree being copied\n", from.c_str());
        result = -1;
        continue;
      }
    }
    if (CopyTree(from, to, walk, top) != 0) result = -1;
  }
  walk.pop_back();
  os_closedir(dir);
  return result;
}

// Removes everything inside the directory open at fd, never following a
// symbolic link: 0, or -1 at the first failure.
int RemoveContents(int fd) {
  int listFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (listFd < 0) return -1;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    close(listFd);
    return -1;
  }
  int result = 0;
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (fs_isdotentry(name)) continue;
    struct stat status;
    if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      result = -1;
      break;
    }
    if (S_ISDIR(status.st_mode)) {
      int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        result = -1;
        break;
      }
      result = RemoveContents(sub);
      close(sub);
      if (result == 0 && unlinkat(fd, name, AT_REMOVEDIR) != 0) result = -1;
    } else if (unlinkat(fd, name, 0) != 0) {
      result = -1;
    }
    if (result != 0) break;
  }
  closedir(dir);
  return result;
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
  if (!S_ISDIR(status.st_mode)) return os_unlink(name);

  int fd = open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  int result = RemoveContents(fd);
  close(fd);
  if (result != 0) return result;
  return os_rmdir(name);
}
