#include "daemons/tempbeside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/fs.h"

TempBeside::~TempBeside() {
  if (!path_.empty()) unlink(path_.c_str());
}

int TempBeside::Create(const char* target) {
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
  target_ = target;
  char directory[FS_PATHMAX];
  fs_dirname(target, directory);
  if (fs_mkpath(directory) != 0) return -1;
  // mkostemp makes a new file under a fresh name: it never opens an existing
  // file or follows a symbolic link planted under its name.
  std::string pattern = std::string(directory) + "/.ovttemp.XXXXXX";
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  path_ = pattern;
  struct stat status;
  mode_t mode;
  if (stat(target, &status) == 0 && S_ISREG(status.st_mode)) {
    mode = status.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0777 & ~mask;
  }
  fchmod(fd, mode);
  return fd;
}

int TempBeside::Replace() {
  if (path_.empty() || std::rename(path_.c_str(), target_.c_str()) != 0) return -1;
  path_.clear();
  return 0;
}
