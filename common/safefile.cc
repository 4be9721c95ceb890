#include "common/safefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "common/fs_internal.h"

namespace {

// The mode a newly created file would get: mode less the umask.
mode_t CreationMode(mode_t mode) {
  mode_t mask = umask(0);
  umask(mask);
  return mode & ~mask;
}

// The temporary file sits in the target's directory, so that the rename
// stays within one file system: "dir/.name.XXXXXX".
std::string TemporaryPattern(const std::string& target) {
  std::string::size_type slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // A name near the length limit of a directory entry gets a short one.
  if (name.size() > 200) name = "tessary";
  return directory + "." + name + ".XXXXXX";
}

// Makes the rename itself durable; a failure here loses nothing written.
void SyncDirectory(const std::string& target) {
  std::string::size_type slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The temporary files held for RemoveTemporaries, in a ring: a writer makes
// one at a time, so the last few are all that may be in progress. A slot is
// marked ready only once its name is whole, for a handler that runs between.
constexpr int HELD = 8;
struct HeldName {
  volatile sig_atomic_t ready = 0;
  char path[PATH_MAX];
};
HeldName held[HELD];
int nextHeld = 0;

}  // namespace

void SafeFile::HoldTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  HeldName& slot = held[nextHeld];
  nextHeld = (nextHeld + 1) % HELD;
  slot.ready = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(slot.path, path.c_str(), path.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.ready = 1;
}

void SafeFile::RemoveTemporaries() {
  for (HeldName& slot : held) {
    if (slot.ready) unlink(slot.path);
  }
}

SafeFile::~SafeFile() { Discard(); }

int SafeFile::CreateBeside(const char* target, bool makedirs, std::string* path) {
  // mkostemp creates the file exclusively: it never opens an existing file
  // or follows a symbolic link planted under its name.
  auto create = [&] {
    *path = TemporaryPattern(target);
    return mkostemp(path->data(), O_CLOEXEC);
  };
  int fd = makedirs ? fs_openmakingdirs(target, create) : create();
  if (fd < 0) {
    path->clear();
  } else {
    HoldTemporary(*path);
  }
  return fd;
}

int SafeFile::Open(const char* path, bool makedirs) {
  Discard();
  // Keep the mode of the file being replaced, else the creation mode. A
  // file of another user's gives nothing: its mode (say writable by all)
  // must not open the new file to that user.
  struct stat status;
  mode_t mode = CreationMode(mode_);
  if (lstat(path, &status) == 0) {
    if (S_ISREG(status.st_mode)) {
      if (status.st_uid == geteuid()) mode = status.st_mode & 07777;
    } else if (!S_ISLNK(status.st_mode)) {
      fs_refusespecial(path, false);
      return -1;
    }
  }
  target_ = path;
  int fd = CreateBeside(path, makedirs, &temporary_);
  if (fd < 0) {
    error_report(ERR_NOTICE | ERR_FILE, "Unable to open file \"%s\" for writing.\n", path);
    return -1;
  }
  fchmod(fd, mode);
  stream_ = fdopen(fd, "w");
  if (!stream_) {
    close(fd);
    Discard();
    error_report(ERR_NOTICE | ERR_FILE, "Unable to open file \"%s\" for writing.\n", path);
    return -1;
  }
  return 0;
}

void SafeFile::ReportWriteError(int error) const {
  error_report(ERR_NOTICE | ERR_FILE, "Unable to write file \"%s\": %s.\n", target_.c_str(),
               strerror(error ? error : EIO));
}

int SafeFile::Commit() {
  if (!stream_) return -1;
  int error = 0;
  errno = 0;
  if (fflush(stream_) != 0 || ferror(stream_)) error = errno ? errno : EIO;
  if (!error && fsync(fileno(stream_)) != 0) error = errno;
  int closed = fclose(stream_);
  stream_ = nullptr;
  if (!error && closed != 0) error = errno;
  if (!error && rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  if (error) {
    ReportWriteError(error);
    Discard();
    return -1;
  }
  temporary_.clear();
  SyncDirectory(target_);
  return 0;
}

void SafeFile::Discard() {
  if (stream_) fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}
