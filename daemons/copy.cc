// The copy command on one side: destination tests, pattern expansion, and
// the transfer of files and trees between this side and the peer.
#include "daemons/copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/error.h"
#include "common/fs.h"
#include "common/msg.h"
#include "common/os.h"
#include "daemons/protocol.h"
#include "daemons/transfer.h"

namespace {

// The file at path, in the location of base; false, after a notice, when
// the path does not fit.
bool relocate(const FileLocation& base, const std::string& path, FileLocation* file) {
  if (path.size() >= sizeof file->path) {
    error_report(ERR_NOTICE | ERR_FILE, "File path \"%s\" is too long to copy\n", path.c_str());
    return false;
  }
  *file = base;
  std::memcpy(file->path, path.c_str(), path.size() + 1);
  return true;
}

// The file as it is written in the job's task lines, which the job manager
// runs: a file on the job manager's side by its bare path, a file on the
// node with "node:", a file on another host with its host word.
std::string userfile(const TaskContext* context, const FileLocation& file) {
  if (file.location == LOC_HOST) return std::string(file.host) + ":" + file.path;
  bool onnode = (file.location == LOC_LOCAL) == (context->side == SIDE_NODE);
  return onnode ? std::string("node:") + file.path : std::string(file.path);
}

// A source on this side that cannot be read: its name and why.
int cannotread(const TaskContext* context, const FileLocation& source, int error) {
  error_report(ERR_NOTICE | ERR_FILE, "Unable to copy \"%s\": %s\n", userfile(context, source).c_str(),
               std::strerror(error ? error : EIO));
  return -1;
}

// A copy that failed on its way: both names and why.
int cannotcopy(const TaskContext* context, const FileLocation& source, const FileLocation& target,
               const char* why) {
  error_report(ERR_NOTICE | ERR_FILE, "Unable to copy \"%s\" to \"%s\": %s\n",
               userfile(context, source).c_str(), userfile(context, target).c_str(), why);
  return -1;
}

// A file of this side copied here.
int copyhere(const TaskContext* context, const FileLocation& source, const FileLocation& target) {
  char found[FS_PATHMAX];
  if (fs_findup(source.path, found) != 0) return cannotread(context, source, ENOENT);
  errno = 0;
  long copied = fs_copy(source.path, target.path);
  if (copied >= 0) return 0;
  // A refusal has said which file and why.
  if (copied == OS_REFUSED) return -1;
  return cannotcopy(context, source, target, std::strerror(errno ? errno : EIO));
}

// A file of this side sent to the peer. A refusal is told by the side that
// could not write the file, when that is the job manager; the node's
// reasons stay on the node, so the job manager says that the node refused.
int sendtopeer(const TaskContext* context, const FileLocation& source, const FileLocation& target) {
  int file = fs_openup(source.path);
  if (file == OS_REFUSED) return -1;
  if (file < 0) return cannotread(context, source, errno);
  int sent = fs_sendopenas(context->peer, nullptr, file, target.path);
  int error = errno;
  close(file);
  if (sent == FS_REFUSED) {
    return context->side == SIDE_ROOT ? cannotcopy(context, source, target, "the node could not write it") : -1;
  }
  if (sent == 0) return 0;
  // A connection that broke is told once, by the peer's name.
  for (int lost : {EPIPE, ECONNRESET, ECONNABORTED, ENOTCONN, ETIMEDOUT, EAGAIN, EWOULDBLOCK}) {
    if (error == lost) {
      msg_reportloss(context->peer, error, "in a file transfer");
      return -1;
    }
  }
  return cannotcopy(context, source, target, std::strerror(error ? error : EIO));
}

// A copy whose source lies on the peer: the peer runs it as a copy command
// of its own, with its own tests and pattern expansion.
int copyonpeer(TaskContext* context, const FileLocation* source, const FileLocation* target) {
  if (!context->hasPeer) return cannotcopy(context, *source, *target, "this job has no node");
  std::string request = "node copy";
  if (!addpeerfile(&request, *source, nullptr) || !addpeerfile(&request, *target, nullptr)) {
    return -1;
  }
  return runonpeer(context, request);
}

// Makes the missing destination the directory that takes the sources:
// false, after a notice, when that fails.
bool makedestination(TaskContext* context, const FileLocation* destination, int* exists,
                     int* isfile) {
  if (locmkpath(context, destination) < 0) {
    error_report(ERR_NOTICE | ERR_FILE, "Unable to create directory path \"%s\"\n",
                 destination->path);
    return false;
  }
  *exists = 1;
  *isfile = 0;
  return true;
}

}  // namespace

int locexists(TaskContext* context, const FileLocation* file) {
  if (file->location == LOC_LOCAL) return os_fileexists(file->path);
  return file->location == LOC_REMOTE ? askfileexists(context, file->path) : -1;
}

int locisfile(TaskContext* context, const FileLocation* file) {
  if (file->location == LOC_LOCAL) return os_isfile(file->path);
  return file->location == LOC_REMOTE ? askisfile(context, file->path) : -1;
}

int locmkpath(TaskContext* context, const FileLocation* file) {
  if (file->location == LOC_LOCAL) return fs_mkpath(file->path);
  return file->location == LOC_REMOTE ? askmkpath(context, file->path) : -1;
}

int copyfiles(TaskContext* context, const FileLocation* sources, int count,
              const FileLocation* destination) {
  // Nothing is copied to or from another host.
  if (destination->location == LOC_HOST) {
    error_report(ERR_NOTICE | ERR_FILE, "Unable to copy to \"%s\": files on another host are not copied\n",
                 userfile(context, *destination).c_str());
    return -1;
  }
  int exists;
  int isfile;
  if (destination->location == LOC_LOCAL) {
    struct stat status;
    exists = os_stat(destination->path, &status) == 0 ? 1 : 0;
    isfile = exists && S_ISREG(status.st_mode) ? 1 : 0;
    // What exists here and is neither a file nor a directory takes nothing.
    if (exists && !isfile && !S_ISDIR(status.st_mode)) {
      error_filerefused(destination->path, os_notregular(status.st_mode), false);
      return -1;
    }
  } else {
    exists = locexists(context, destination);
    isfile = exists ? locisfile(context, destination) : 0;
  }
  if ((count > 1 || haswildcard(sources[0].path)) && exists && isfile) {
    error_report(ERR_NOTICE | ERR_FILE, "Multiple files will not be copied to a file \"%s\"\n",
                 destination->path);
    return -1;
  }
  // Several sources onto a path that does not exist yet: each would replace
  // the one before, so the path becomes the directory that takes them all.
  if (count > 1 && !exists && !makedestination(context, destination, &exists, &isfile)) {
    return -1;
  }
  int result = 0;
  for (int i = 0; i < count; ++i) {
    int copied = copysource(context, &sources[i], destination, exists, isfile);
    if (copied < 0) result = copied;
  }
  return result;
}

int copysource(TaskContext* context, const FileLocation* source, const FileLocation* destination,
               int exists, int isfile) {
  if (source->location != LOC_LOCAL) return copyfileloc(context, source, destination);
  if (!haswildcard(source->path)) return copyentry(context, source, destination, exists, isfile);

  char directory[FS_PATHMAX];
  char pattern[FS_PATHMAX];
  fs_dirname(source->path, directory);
  fs_basename(source->path, pattern);
  if (!exists && !makedestination(context, destination, &exists, &isfile)) return -1;
  bool refused;
  DIR* handle = fs_opensourcedir(directory, &refused);
  if (handle == nullptr && refused) return -1;
  if (handle == nullptr) {
    error_report(ERR_NOTICE | ERR_FILE, "Unable to traverse the directory \"%s\"\n", directory);
    return -1;
  }
  int result = 0;
  while (const char* name = os_readdir(handle)) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!matchpattern(pattern, name)) continue;
    FileLocation entry;
    int copied = relocate(*source, std::string(directory) + "/" + name, &entry)
                     ? copyentry(context, &entry, destination, exists, isfile)
                     : -1;
    if (copied < 0) result = copied;
  }
  os_closedir(handle);
  return result;
}

int copyentry(TaskContext* context, const FileLocation* source, const FileLocation* destination,
              int exists, int isfile) {
  // A path that does not exist here counts as a file: the copy finds it by
  // the upward search, or fails. It is reached as the copy will read it, so
  // a link that is not followed is refused here, once.
  struct stat status;
  int kind = fs_sourcestat(source->path, &status);
  if (kind == OS_REFUSED) return -1;
  if (kind == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    error_filerefused(source->path, os_notregular(status.st_mode), true);
    return -1;
  }
  if (kind != 0 || S_ISREG(status.st_mode)) {
    FileLocation target = *destination;
    if (exists && !isfile) {
      char name[FS_PATHMAX];
      fs_basename(source->path, name);
      if (!relocate(*destination, std::string(destination->path) + "/" + name, &target)) return -1;
    }
    int copied = copyfileloc(context, source, &target);
    return copied < 0 ? copied : 0;
  }
  if (exists && isfile) {
    error_report(ERR_NOTICE | ERR_FILE, "Directory \"%s\" cannot be copied to a file \"%s\"\n",
                 source->path, destination->path);
    return -1;
  }
  return copydirloc(context, source, destination);
}

int copyfileloc(TaskContext* context, const FileLocation* source, const FileLocation* target) {
  if (source->location == LOC_REMOTE && target->location != LOC_HOST) {
    return copyonpeer(context, source, target);
  }
  if (source->location != LOC_LOCAL || target->location == LOC_HOST) {
    return cannotcopy(context, *source, *target, "files on another host are not copied");
  }
  if (target->location == LOC_LOCAL) return copyhere(context, *source, *target);
  if (!context->hasPeer) return cannotcopy(context, *source, *target, "this job has no node");
  return sendtopeer(context, *source, *target);
}

int copydirloc(TaskContext* context, const FileLocation* source, const FileLocation* target) {
  if (source->location == LOC_REMOTE && target->location != LOC_HOST) {
    return copyonpeer(context, source, target);
  }
  if (source->location != LOC_LOCAL) return -1;
  if (target->location == LOC_LOCAL) return fs_copytree(source->path, target->path);
  if (target->location == LOC_REMOTE && context->hasPeer) {
    return fs_sendtree(context->peer, source->path, target->path);
  }
  return -1;
}
