#include "common/safefile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "common/evloop.h"
#include "common/fs.h"
#include "common/fs_internal.h"
#include "common/os.h"

namespace {

// Makes the rename in the directory dirfd itself durable; a failure here
// loses nothing written.
void SyncDirectory(int dirfd) {
  int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The directory of path as its path names it (O_PATH), with path's last
// component in *name; or -1.
int OpenNamedDirectory(const char* path, std::string* name) {
  const char* slash = std::strrchr(path, '/');
  *name = slash ? slash + 1 : path;
  if (name->empty()) {
    errno = EISDIR;
    return -1;
  }
  std::string directory = !slash ? "." : slash == path ? "/" : std::string(path, slash);
  return open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The path of the file named temporary in the directory of target.
std::string BesidePath(const char* target, const std::string& temporary) {
  const char* slash = std::strrchr(target, '/');
  return std::string(target, slash ? static_cast<std::size_t>(slash - target + 1) : 0) + temporary;
}

// The temporary files held for RemoveTemporaries, in a ring: a writer makes
// one at a time, so the last few are all that may be in progress. A slot is
// marked ready only once its name is whole, for a handler that runs between.
// Every slot starts unready as static storage does, zeroed without a
// constructor that would touch each slot's page at every program's start.
constexpr int HELD = 8;
struct HeldName {
  volatile sig_atomic_t ready;
  char path[PATH_MAX];
};
HeldName held[HELD];
int nextHeld = 0;

// Holds off the stop signals while it lives, so that a temporary is never
// on disk without being held: a stop between the two would leave it.
class StopsDeferred {
 public:
  StopsDeferred() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : EV_STOPSIGNALS) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &was_);
  }
  ~StopsDeferred() { pthread_sigmask(SIG_SETMASK, &was_, nullptr); }
  StopsDeferred(const StopsDeferred&) = delete;
  StopsDeferred& operator=(const StopsDeferred&) = delete;

 private:
  sigset_t was_;
};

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
  path->clear();
  std::string name;
  int dirfd = fs_opentargetdir(target, makedirs, &name);
  if (dirfd < 0) return dirfd;
  std::string temporary;
  StopsDeferred deferred;
  int fd = fs_createbesideat(dirfd, name.c_str(), &temporary);
  int error = errno;
  close(dirfd);
  if (fd < 0) {
    errno = error;
    return -1;
  }
  *path = BesidePath(target, temporary);
  HoldTemporary(*path);
  return fd;
}

int SafeFile::Open(const char* path, Reach reach) {
  Discard();
  target_ = path;
  directory_ = reach == RUN_OUTPUT ? fs_opentargetdir(path, true, &name_) : OpenNamedDirectory(path, &name_);
  if (directory_ < 0) {
    // A refused directory has had its notice.
    if (directory_ != OS_REFUSED) {
      error_report(ERR_NOTICE | ERR_FILE, "Unable to open file \"%s\" for writing.\n", path);
    }
    directory_ = -1;
    return -1;
  }
  // Keep the mode of the file being replaced, else the creation mode. A
  // file of another user's gives nothing: its mode (say writable by all)
  // must not open the new file to that user.
  struct stat status;
  mode_t mode = fs_creationmode(mode_);
  if (fstatat(directory_, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISREG(status.st_mode)) {
      if (status.st_uid == geteuid()) mode = fs_withexecute(status.st_mode, mode_);
    } else if (!S_ISLNK(status.st_mode)) {
      fs_refusespecial(path, status.st_mode, false);
      Discard();
      return -1;
    }
  }
  int fd;
  {
    StopsDeferred deferred;
    fd = fs_createbesideat(directory_, name_.c_str(), &temporary_);
    if (fd >= 0) HoldTemporary(BesidePath(path, temporary_));
  }
  if (fd >= 0 && fchmod(fd, mode) == 0) stream_ = fdopen(fd, "w");
  if (!stream_) {
    if (fd >= 0) close(fd);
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
  struct stat written;
  if (!error && fstat(fileno(stream_), &written) != 0) error = errno;
  int closed = fclose(stream_);
  stream_ = nullptr;
  if (!error && closed != 0) error = errno;
  // In a directory others may write, the new file's name could have been
  // given to a file of theirs meanwhile: only this file takes the target.
  if (!error && !fs_stillat(directory_, temporary_.c_str(), written)) {
    temporary_.clear();  // not ours to remove
    error_filerefused(target_.c_str(), "had its new contents taken away by someone else", false);
    Discard();
    return -1;
  }
  if (!error && renameat(directory_, temporary_.c_str(), directory_, name_.c_str()) != 0) error = errno;
  if (error) {
    ReportWriteError(error);
    Discard();
    return -1;
  }
  temporary_.clear();
  SyncDirectory(directory_);
  Discard();
  return 0;
}

void SafeFile::Discard() {
  if (stream_) fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) unlinkat(directory_, temporary_.c_str(), 0);
  temporary_.clear();
  if (directory_ >= 0) close(directory_);
  directory_ = -1;
}
