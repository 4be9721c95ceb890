#include "common/taskdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/fs.h"
#include "common/fs_internal.h"
#include "common/os.h"

namespace {

bool StartsWith(const char* name, const char* prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

std::string JoinPath(const char* directory, const char* entry) {
  return std::string(directory) + "/" + entry;
}

// Hard-links the entry of source into target under the same name; 0 or -1.
int LinkEntry(const char* source, const char* target, const char* entry) {
  return fs_link(JoinPath(source, entry).c_str(), JoinPath(target, entry).c_str());
}

// Calls visit(entry) for every entry of directory but "." and "..", in the
// order the directory yields them, until visit returns false. 0, or -1 when
// the directory cannot be opened or visit stopped the walk.
template <typename Visit>
int ForEachEntry(const char* directory, Visit visit) {
  DIR* handle = os_opendir(directory);
  if (!handle) return -1;
  int result = 0;
  while (const char* entry = os_readdir(handle)) {
    if (fs_isdotentry(entry)) continue;
    if (!visit(entry)) {
      result = -1;
      break;
    }
  }
  os_closedir(handle);
  return result;
}

// 1 when directory holds an entry called exactly name, 0 when not, -1 when
// it cannot be read. "." and ".." never count as entries.
int HoldsEntry(const char* directory, const char* name) {
  bool found = false;
  int walk = ForEachEntry(directory, [&](const char* entry) {
    found = std::strcmp(entry, name) == 0;
    return !found;
  });
  if (found) return 1;
  return walk < 0 ? -1 : 0;
}

// Creates or truncates path as a copy target, making its missing
// directories. (A file with further hard links is replaced instead of
// truncating the data another directory links to.)
int TruncateOutput(const char* path) {
  if (std::strlen(path) >= static_cast<std::size_t>(FS_PATHMAX)) return -1;
  int fd = fs_openoutput(path, false, true, 0666);
  if (fd < 0) return -1;
  os_close(fd);
  return 0;
}

// Where save puts the files, chosen by how the current directory's name starts.
struct SaveTarget {
  const char* start;
  const char* directory;
  int level;
};

constexpr SaveTarget SAVE_TARGETS[] = {
    {"root", "..", 1}, {"node", "../..", 2}, {"job", "../../..", 3},
    {"rex", "..", 1},  {"man", "../..", 2},
};
// Any other directory name: a directory "~" below the current one.
constexpr SaveTarget OTHER_SAVE_TARGET = {"", "~", 3};

const SaveTarget& SaveTargetOf(const char* component) {
  for (const SaveTarget& target : SAVE_TARGETS) {
    if (StartsWith(component, target.start)) return target;
  }
  return OTHER_SAVE_TARGET;
}

}  // namespace

// Join and collect take only the regular files among the results, as save
// does: a subdirectory or FIFO of a result's name is passed over.
int fs_join(const char* name, const char* output) {
  if (TruncateOutput(output) < 0) return -1;
  return ForEachEntry(".", [&](const char* directory) {
    if (os_isdir(directory) != 1) return true;
    int holds = HoldsEntry(directory, name);
    if (holds < 0) return false;
    std::string result = JoinPath(directory, name);
    if (holds == 0 || os_isfile(result.c_str()) != 1) return true;
    return fs_append(result.c_str(), output) >= 0;
  });
}

int fs_collect(const char* prefix) {
  return ForEachEntry(".", [&](const char* directory) {
    if (os_isdir(directory) != 1) return true;
    const std::string subdirectory = directory;
    const std::string suffix = fs_extension(directory);
    int walk = ForEachEntry(subdirectory.c_str(), [&](const char* entry) {
      std::string result = JoinPath(subdirectory.c_str(), entry);
      if (!StartsWith(entry, prefix) || os_isfile(result.c_str()) != 1) return true;
      std::string target = std::string(entry) + "." + suffix;
      return fs_copy(result.c_str(), target.c_str()) >= 0;
    });
    return walk == 0;
  });
}

int fs_save(const char* prefix) {
  char cwd[FS_PATHMAX];
  if (!os_getcwd(cwd, sizeof cwd)) return -1;
  char component[FS_PATHMAX];
  fs_basename(cwd, component);
  const SaveTarget& target = SaveTargetOf(component);
  const std::string suffix = fs_extension(component);
  return ForEachEntry(".", [&](const char* entry) {
    if (os_isfile(entry) != 1 || !StartsWith(entry, prefix)) return true;
    std::string path = JoinPath(target.directory, entry);
    if (target.level >= 2) path += "." + suffix;
    return fs_copy(entry, path.c_str()) >= 0;
  });
}

int fs_linkdir(const char* source, const char* target, const char* excluded) {
  bool failed = false;
  int walk = ForEachEntry(source, [&](const char* entry) {
    if (!StartsWith(entry, excluded)) failed |= LinkEntry(source, target, entry) < 0;
    return true;
  });
  return walk < 0 || failed ? -1 : 0;
}

int fs_entrynames(const char* directory, const char* excluded, std::vector<std::string>* names) {
  names->clear();
  return ForEachEntry(directory, [&](const char* entry) {
    if (!excluded || !StartsWith(entry, excluded)) names->emplace_back(entry);
    return true;
  });
}

namespace {

// fs_linkinputs below target, whose entries are named within (empty, or a
// path ending in "/") in the failure's text.
int LinkInputs(const char* source, const char* target, const std::vector<std::string>& names,
               const std::string& within, std::string* failure) {
  bool failed = false;
  // The first entry that could not be given, and why.
  auto fail = [&](const std::string& name) {
    if (!failed && failure) *failure = "\"" + within + name + "\": " + std::strerror(errno);
    failed = true;
  };
  for (const std::string& name : names) {
    std::string from = JoinPath(source, name.c_str());
    std::string to = JoinPath(target, name.c_str());
    struct stat status;
    if (lstat(from.c_str(), &status) != 0) {
      fail(name);
    } else if (S_ISDIR(status.st_mode)) {
      // Listed whole before it is walked: one directory open at a time.
      std::vector<std::string> entries;
      if (mkdir(to.c_str(), (status.st_mode & 07777) | S_IRWXU) != 0 ||
          fs_entrynames(from.c_str(), nullptr, &entries) != 0) {
        fail(name);
      } else if (LinkInputs(from.c_str(), to.c_str(), entries, within + name + "/", failed ? nullptr : failure) !=
                 0) {
        failed = true;
      }
    } else {
      constexpr mode_t WRITABLE = S_IWUSR | S_IWGRP | S_IWOTH;
      if ((S_ISREG(status.st_mode) && (status.st_mode & WRITABLE) != 0 &&
           chmod(from.c_str(), status.st_mode & 07777 & ~WRITABLE) != 0) ||
          fs_link(from.c_str(), to.c_str()) != 0) {
        fail(name);
      }
    }
  }
  return failed ? -1 : 0;
}

}  // namespace

int fs_linkinputs(const char* source, const char* target, const std::vector<std::string>& names,
                  std::string* failure) {
  return LinkInputs(source, target, names, "", failure);
}

int fs_link(const char* existing, const char* newpath) {
  return link(existing, newpath) == 0 ? 0 : -1;
}

int fs_rename(const char* oldpath, const char* newpath) {
  return std::rename(oldpath, newpath) == 0 ? 0 : -1;
}
