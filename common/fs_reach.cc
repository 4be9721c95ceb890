// Reaching a path's entries one component at a time, so that nobody else's
// symbolic link turns the way: which directories are shared, and the walk
// that expands each link itself where its directory lets it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/fs_internal.h"
#include "common/os.h"

namespace {

// Links a walk expands at most, as the system resolves a path.
constexpr int MAXLINKS = 40;

// The rule a refused link breaks, as the notices say it.
constexpr char LINKRULE[] = "is a symbolic link in a shared directory, where links are not followed";

bool Trusted(uid_t owner) { return owner == geteuid() || owner == 0; }

// The fields of each line of the account file at path ("name:x:id:..."),
// to each until it returns false. False when the file cannot be read.
template <typename Each>
bool ForEachAccount(const char* path, Each each) {
  FILE* file = std::fopen(path, "re");
  if (!file) return false;
  char* line = nullptr;
  std::size_t capacity = 0;
  bool going = true;
  while (going && getline(&line, &capacity, file) >= 0) {
    std::vector<std::string> fields;
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    for (std::size_t start = 0;;) {
      std::size_t colon = text.find(':', start);
      fields.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    if (fields.size() >= 4) going = each(fields);
  }
  std::free(line);
  std::fclose(file);
  return true;
}

// Whether the group gid holds nobody but this user: it is this user's
// primary group and named as the user, nobody else has it as primary
// group, and its member list names nobody else. Read from the local
// account files (/etc/passwd, /etc/group), not through the name service,
// so that the programs linked statically judge alike; a group they do not
// show as the user's own counts as shared. Looked up once per group.
bool PrivateGroup(gid_t gid) {
  static std::mutex lock;
  static std::map<gid_t, bool> known;
  std::lock_guard<std::mutex> held(lock);
  auto found = known.find(gid);
  if (found != known.end()) return found->second;
  const std::string self = std::to_string(geteuid());
  const std::string group = std::to_string(gid);
  std::string name;
  bool others = false;
  bool read = ForEachAccount("/etc/passwd", [&](const std::vector<std::string>& account) {
    if (account[2] == self && account[3] == group) name = account[0];
    if (account[2] != self && account[3] == group) others = true;
    return true;
  });
  bool alone = read && !others && !name.empty();
  bool listed = false;
  read = alone && ForEachAccount("/etc/group", [&](const std::vector<std::string>& entry) {
    if (entry[2] != group) return true;
    listed = entry[0] == name;
    for (std::size_t start = 0; listed && start < entry[3].size();) {
      std::size_t comma = entry[3].find(',', start);
      if (comma == std::string::npos) comma = entry[3].size();
      listed = entry[3].substr(start, comma - start) == name;
      start = comma + 1;
    }
    return false;
  });
  alone = read && listed;
  known[gid] = alone;
  return alone;
}

// Whether someone else than this user and root may replace an entry owned
// by owner in the directory whose status is directory, so that the entry
// says nothing the user chose: the directory is shared (another user's, or
// one its group or others may write, the user's private group aside) and
// not sticky with an entry of this user's or root's.
bool Exposed(const struct stat& directory, uid_t owner) {
  if (!Trusted(directory.st_uid)) return true;
  bool othersWrite = (directory.st_mode & S_IWOTH) != 0;
  bool groupWrite = (directory.st_mode & S_IWGRP) != 0 && !PrivateGroup(directory.st_gid);
  if (!othersWrite && !groupWrite) return false;
  // A sticky directory lets nobody else remove or rename an entry of this
  // user's or root's.
  return !((directory.st_mode & S_ISVTX) != 0 && Trusted(owner));
}

}  // namespace

int fs_closefailing(int fd) {
  int error = errno;
  close(fd);
  errno = error;
  return -1;
}

FsWalk::FsWalk(const char* path, FsWay way, bool makedirs) : path_(path), way_(way), makedirs_(makedirs) {
  Queue(path_, 0, false);
}

FsWalk::~FsWalk() {
  if (fd_ >= 0) close(fd_);
}

void FsWalk::Queue(const std::string& text, std::size_t shownEnd, bool fromLink) {
  std::deque<Part> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    // Empty components between slashes say nothing; a last one ("dir/")
    // stands for the directory itself. A user's component is shown up to
    // its own end; a link's, as the user's component that led to it.
    if (slash > start || slash == text.size()) {
      parts.push_back({text.substr(start, slash - start), fromLink ? shownEnd : slash, fromLink});
    }
    start = slash + 1;
  }
  pending_.insert(pending_.begin(), parts.begin(), parts.end());
}

int FsWalk::Begin() {
  if (fd_ >= 0) return 0;
  if (path_.empty()) {
    errno = ENOENT;
    return -1;
  }
  // A relative path starts from the current directory.
  fd_ = open(path_[0] != '/' ? "." : "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd_ < 0 ? -1 : 0;
}

int FsWalk::Refuse(const Part& part, const char* why) {
  std::string shown = path_.substr(0, part.shownEnd);
  if (way_ == FS_WRITE) {
    error_report(ERR_NOTICE | ERR_FILE, "Directory \"%s\" %s: nothing is written into it\n", shown.c_str(), why);
  } else {
    error_filerefused(shown.c_str(), why, true);
  }
  return OS_REFUSED;
}

int FsWalk::Expand(int link, const Part& part) {
  struct stat holder;
  struct stat status;
  if (fstat(fd_, &holder) != 0 || fstat(link, &status) != 0) return -1;
  if (Exposed(holder, status.st_uid)) return Refuse(part, LINKRULE);
  if (++links_ > MAXLINKS) {
    errno = ELOOP;
    return -1;
  }
  char text[PATH_MAX];
  ssize_t length = readlinkat(link, "", text, sizeof text);
  if (length <= 0 || length == static_cast<ssize_t>(sizeof text)) {
    if (length >= 0) errno = length == 0 ? ENOENT : ENAMETOOLONG;
    return -1;
  }
  std::string target(text, static_cast<std::size_t>(length));
  Queue(target, part.shownEnd, true);
  if (target[0] == '/') {
    int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return -1;
    close(fd_);
    fd_ = root;
  }
  return 0;
}

int FsWalk::Enter(int next, const Part& part) {
  struct stat reached;
  if (fstat(next, &reached) != 0) return fs_closefailing(next);
  if (way_ == FS_WRITE && !Trusted(reached.st_uid)) {
    close(next);
    return Refuse(part, "belongs to another user");
  }
  close(fd_);
  fd_ = next;
  return 0;
}

int FsWalk::Step(const Part& part) {
  if (part.text.empty() || part.text == ".") return 0;
  if (part.text == "..") {
    int parent = openat(fd_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return parent < 0 ? -1 : Enter(parent, part);
  }
  const char* name = part.text.c_str();
  int next = openat(fd_, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  // Only the user's own components are made, never a link's.
  if (next < 0 && errno == ENOENT && makedirs_ && !part.fromLink) {
    if (mkdirat(fd_, name, 0777) != 0 && errno != EEXIST) return -1;
    next = openat(fd_, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  }
  if (next < 0) return -1;
  struct stat status;
  if (fstat(next, &status) != 0) return fs_closefailing(next);
  if (S_ISLNK(status.st_mode)) {
    int expanded = Expand(next, part);
    close(next);
    return expanded;
  }
  if (!S_ISDIR(status.st_mode)) {
    close(next);
    errno = ENOTDIR;
    return -1;
  }
  return Enter(next, part);
}

int FsWalk::Walk(bool keepLast) {
  if (Begin() != 0) return -1;
  while (pending_.size() > (keepLast ? 1u : 0u)) {
    Part part = pending_.front();
    pending_.pop_front();
    int stepped = Step(part);
    if (stepped != 0) return stepped;
  }
  return 0;
}

int FsWalk::ToLast(std::string* name) {
  int walked = Walk(true);
  if (walked != 0) return walked;
  // "dir/" names the directory itself.
  bool itself = pending_.empty() || pending_.front().text.empty();
  name->assign(itself ? std::string(1, '.') : pending_.front().text);
  if (way_ == FS_WRITE && (*name == "." || *name == "..")) {
    errno = EISDIR;
    return -1;
  }
  return 0;
}

int FsWalk::ToEnd() { return Walk(false); }

int FsWalk::FollowLast() {
  if (pending_.empty()) {
    errno = ELOOP;
    return -1;
  }
  Part part = pending_.front();
  pending_.pop_front();
  int link = openat(fd_, part.text.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link < 0) return -1;
  struct stat status;
  int result = fstat(link, &status) != 0 ? -1 : 0;
  if (result == 0 && S_ISLNK(status.st_mode)) {
    result = Expand(link, part);
  } else if (result == 0) {
    // No longer a link: the caller looks at it again.
    pending_.push_front(part);
  }
  close(link);
  return result;
}

int FsWalk::TakeDirectory() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}
