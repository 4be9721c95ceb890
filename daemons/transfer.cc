#include "daemons/transfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/fs.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/os.h"
#include "common/safefile.h"

namespace {

// Receives frames up to the empty frame, writing them to out (or dropping
// them when out is -1): the bytes written, or -1. A write that failed
// leaves its errno in *writeerror (when given).
long recvframes(int fd, int out, int* writeerror = nullptr) {
  long written = 0;
  bool failed = out < 0;
  int result = msg_recvtransfer(fd, [&](const iovec* parts, int count) {
    if (failed) return;
    long size = 0;
    for (int i = 0; i < count; ++i) size += static_cast<long>(parts[i].iov_len);
    errno = 0;
    if (net_writevall(out, parts, count) != size) {
      if (writeerror) *writeerror = errno ? errno : EIO;
      failed = true;
    } else {
      written += size;
    }
  });
  if (result == MSG_CLOSED) msg_reportloss(fd, 0, "in the middle of a file transfer");
  return result == 0 && !failed ? written : -1;
}

int sendtree(int fd, const std::string& local, const std::string& remote,
             std::vector<FileId>& walking) {
  bool refused;
  DIR* directory = fs_opensourcedir(local.c_str(), &refused);
  if (!directory) {
    if (!refused) error_report(ERR_NOTICE | ERR_FILE, "Unable to traverse directory \"%s\"\n", local.c_str());
    return -1;
  }
  // A symbolic link to a directory being walked would make the walk endless.
  struct stat self;
  bool known = fstat(dirfd(directory), &self) == 0;
  if (known) {
    if (std::find(walking.begin(), walking.end(), fs_fileid(self)) != walking.end()) {
      error_report(ERR_NOTICE | ERR_FILE,
                   "Directory \"%s\" leads back into itself; it is not sent again\n",
                   local.c_str());
      closedir(directory);
      return -1;
    }
    walking.push_back(fs_fileid(self));
  }
  int result = 0;
  while (const dirent* entry = readdir(directory)) {
    if (fs_isdotentry(entry->d_name)) continue;
    std::string localPath = local + "/" + entry->d_name;
    std::string remotePath = remote + "/" + entry->d_name;
    if (localPath.size() >= static_cast<std::size_t>(FS_PATHMAX)) {
      error_report(ERR_NOTICE | ERR_FILE, "File path \"%s\" too long to send\n",
                   localPath.c_str());
      result = -1;
      continue;
    }
    struct stat status;
    int kind = fs_sourcestat(localPath.c_str(), &status);
    if (kind == OS_REFUSED) {
      result = -1;
      continue;
    }
    bool file = kind != 0 || S_ISREG(status.st_mode);
    int sent = file ? fs_sendfile(fd, localPath.c_str(), remotePath.c_str())
                    : sendtree(fd, localPath, remotePath, walking);
    if (sent != 0) result = -1;
  }
  if (known) walking.pop_back();
  closedir(directory);
  return result;
}

}  // namespace

long fs_sendopen(int fd, int source) {
  // The file is read in large blocks, a whole number of frames each, and
  // every block goes out as its frames in few writes.
  constexpr std::size_t READ = 100 * FS_BLOCKSIZE;
  std::unique_ptr<char[]> block(new char[READ]);
  long sent = 0;
  for (bool end = false; !end;) {
    std::size_t filled = 0;
    while (filled < READ) {
      ssize_t count = read(source, block.get() + filled, READ - filled);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        // The empty frame would pass the bytes so far off as the whole
        // file: the channel is shut down instead, so that the peer sees the
        // transfer break off and discards what it received.
        shutdown(fd, SHUT_RDWR);
        return -1;
      }
      if (count == 0) {
        end = true;
        break;
      }
      filled += static_cast<std::size_t>(count);
    }
    if (msg_sendframes(fd, block.get(), filled, FS_BLOCKSIZE) != static_cast<long>(filled)) return -1;
    sent += static_cast<long>(filled);
  }
  return msg_sendbuf(fd, nullptr, 0) == 0 ? sent : -1;
}

long fs_senddata(int fd, const char* path) {
  int source = fs_openup(path);
  if (source < 0) {
    msg_sendbuf(fd, nullptr, 0);
    return -1;
  }
  long sent = fs_sendopen(fd, source);
  close(source);
  return sent;
}

long fs_recvdata(int fd, int out) {
  long written = recvframes(fd, out);
  if (out >= 0 && close(out) != 0) written = -1;
  return written;
}

long fs_recvfile(int fd, const char* path, mode_t mode) {
  if (strlen(path) >= static_cast<std::size_t>(FS_PATHMAX)) {
    error_report(ERR_NOTICE | ERR_FILE, "File name \"%s\" is too long to receive into\n", path);
    recvframes(fd, -1);
    return -1;
  }
  SafeFile file(mode);
  if (file.Open(path, SafeFile::RUN_OUTPUT) != 0) {
    recvframes(fd, -1);
    return -1;
  }
  int writeerror = 0;
  long written = recvframes(fd, fileno(file.stream()), &writeerror);
  if (written < 0) {
    // A full disk, say: the report names the file and why.
    if (writeerror) file.ReportWriteError(writeerror);
    file.Discard();
    return -1;
  }
  return file.Commit() == 0 ? written : -1;
}

int fs_sendfile(int fd, const char* local, const char* remote) {
  return fs_sendfileas(fd, nullptr, local, remote);
}

int fs_sendfileas(int fd, const char* word, const char* local, const char* remote) {
  // The peer creates or replaces its file as soon as it reads "put", so a
  // file is announced only once its source is open.
  int source = fs_openup(local);
  if (source < 0) return -1;
  int sent = fs_sendopenas(fd, word, source, remote);
  close(source);
  return sent == 0 ? 0 : -1;
}

int fs_sendopenas(int fd, const char* word, int source, const char* remote) {
  if (!word) {
    // The copy of an executable file is made executable on the peer.
    struct stat status;
    word = fstat(source, &status) == 0 && (status.st_mode & 0111) ? "putexec" : "put";
  }
  std::string put = std::string(word) + " " + remote;
  if (put.size() > static_cast<std::size_t>(FS_PUTMAX)) {
    error_report(ERR_NOTICE | ERR_FILE, "Remote file name \"%s\" is too long to send\n", remote);
    errno = ENAMETOOLONG;
    return -1;
  }
  if (msg_send(fd, put.c_str()) < 0) return -1;
  long sent = fs_sendopen(fd, source);
  int error = errno;
  int reply = msg_recvok(fd);
  errno = error;
  if (sent < 0) return -1;
  return reply == 0 ? 0 : FS_REFUSED;
}

int fs_sendtree(int fd, const char* local, const char* remote) {
  std::vector<FileId> walking;
  return sendtree(fd, local, remote, walking);
}
