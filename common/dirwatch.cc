#include "common/dirwatch.h"

#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <set>

#include "common/fs.h"
#include "common/os.h"

namespace {

// The changes a listing follows: entries made, removed and renamed in or out,
// and the directory itself removed or renamed.
constexpr uint32_t WATCHED = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR;
// The directory's own end: it no longer stands under its path.
constexpr uint32_t GONE = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

struct Listing {
  int wd = -1;
  std::set<std::string> names;
  bool read = false;  // names holds the directory's reading and the changes since
  // The directory watched: its path may come to name another one without a
  // notice (one removed while still open somewhere, a parent renamed, a
  // symbolic link pointed elsewhere).
  dev_t device = 0;
  ino_t inode = 0;
};

}  // namespace

struct DirWatch {
  int fd = -1;
  std::string excluded;
  std::map<std::string, Listing> listings;  // by the directory's path
};

namespace {

bool Kept(const DirWatch* watch, const char* name) {
  return std::strncmp(name, watch->excluded.c_str(), watch->excluded.size()) != 0;
}

bool SameDirectory(const Listing& listing, const struct stat& status) {
  return listing.device == status.st_dev && listing.inode == status.st_ino;
}

// Drops the listing of path and its watch: the directory is read afresh under
// its path when it is asked for again.
void Forget(DirWatch* watch, std::map<std::string, Listing>::iterator listing) {
  inotify_rm_watch(watch->fd, listing->second.wd);
  watch->listings.erase(listing);
}

// One notice: a kept entry made or removed, or the directory gone (every
// listing of its watch, should two paths name one directory).
void TakeNotice(DirWatch* watch, const inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    // Notices were lost, a directory's own end among them maybe: every
    // listing is watched and read again.
    for (auto at = watch->listings.begin(); at != watch->listings.end();) Forget(watch, at++);
    return;
  }
  for (auto at = watch->listings.begin(); at != watch->listings.end();) {
    const std::string& path = at->first;
    Listing& listing = (at++)->second;
    if (listing.wd != event.wd) continue;
    if (event.mask & GONE) {
      Forget(watch, std::prev(at));
    } else if (event.len > 0 && Kept(watch, event.name)) {
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) listing.names.insert(event.name);
      if (event.mask & IN_DELETE) listing.names.erase(event.name);
      // Two entries exchanged (renameat2) read as each moved onto the other:
      // a name moved from stays when it still stands.
      struct stat status;
      if ((event.mask & IN_MOVED_FROM) && lstat((path + "/" + event.name).c_str(), &status) < 0) {
        listing.names.erase(event.name);
      }
    }
  }
}

// Takes in every notice that has come. False when they cannot be read.
bool TakeNotices(DirWatch* watch) {
  constexpr std::size_t LONGEST = sizeof(inotify_event) + NAME_MAX + 1;
  alignas(inotify_event) char buffer[16 * LONGEST];
  for (;;) {
    ssize_t got = read(watch->fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == EAGAIN;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      TakeNotice(watch, *event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    // A read that left room for one more notice took every waiting one.
    if (static_cast<std::size_t>(got) <= sizeof buffer - LONGEST) return true;
  }
}

// Reads the directory's kept entries into listing. False when it cannot be
// read.
bool ReadListing(const DirWatch* watch, const char* directory, Listing* listing) {
  DIR* handle = os_opendir(directory);
  if (!handle) return false;
  struct stat status;
  if (fstat(dirfd(handle), &status) < 0 || !SameDirectory(*listing, status)) {
    os_closedir(handle);  // the path changed after the watch was added
    return false;
  }
  listing->names.clear();
  while (const char* entry = os_readdir(handle)) {
    if (!fs_isdotentry(entry) && Kept(watch, entry)) listing->names.insert(entry);
  }
  os_closedir(handle);
  listing->read = true;
  return true;
}

}  // namespace

DirWatch* dirwatch_new(const char* excluded) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  auto* watch = new DirWatch;
  watch->fd = fd;
  watch->excluded = excluded;
  return watch;
}

void dirwatch_free(DirWatch* watch) {
  if (!watch) return;
  close(watch->fd);
  delete watch;
}

int dirwatch_names(DirWatch* watch, const char* directory, std::vector<std::string>* names) {
  names->clear();
  if (!TakeNotices(watch)) return -1;
  struct stat status;
  if (stat(directory, &status) < 0) return -1;
  auto at = watch->listings.find(directory);
  if (at != watch->listings.end() && !SameDirectory(at->second, status)) {
    Forget(watch, at);
    at = watch->listings.end();
  }
  if (at == watch->listings.end()) {
    // Watched before it is read: a change made meanwhile shows in the
    // reading and again as a notice, which then changes nothing.
    int wd = inotify_add_watch(watch->fd, directory, WATCHED);
    if (wd < 0) return -1;
    at = watch->listings.emplace(directory, Listing{}).first;
    at->second.wd = wd;
    at->second.device = status.st_dev;
    at->second.inode = status.st_ino;
  }
  if (!at->second.read && !ReadListing(watch, directory, &at->second)) {
    Forget(watch, at);
    return -1;
  }
  names->assign(at->second.names.begin(), at->second.names.end());
  return 0;
}
