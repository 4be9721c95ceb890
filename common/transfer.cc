/*
 * Moves file data over a message connection as frames closed by an empty frame, and sends single
 * files and whole directory trees, each file announced by a "put" line. Sending reads a descriptor
 * in FS_BLOCKSIZE blocks and sends the empty frame even after a failure, so the receiving loop
 * always ends. Receiving writes into a temporary file beside the target and renames it over the
 * path only after every frame was written and the descriptor closed, so a failed transfer leaves
 * the old file in place. SendTree walks directories recursively and keeps a stack of the
 * directories being walked to stop loops.
 */
#include "common/transfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/fs.h"
#include "common/fs_internal.h"
#include "common/mem.h"
#include "common/msg.h"
#include "common/net.h"

namespace {

// Receives frames up to the empty frame, writing them to out (or dropping
// them when out is -1): the bytes written, or -1.
long RecvFrames(int fd, int out) {
  char block[FS_BLOCKSIZE];
  char* buffer = block;
  std::size_t size = sizeof block;
  long written = 0;
  // With out at -1, frames are still read up to the end mark, but nothing is written and the
  // result is -1.
  bool failed = out < 0;
  int length;
  for (;;) {
    char* frame;
    length = msg_recvframe(fd, buffer, size, &frame);
    if (length <= 0) break;
    if (frame != buffer) {  // the buffer grows to the largest frame so far
      // The stack block is never freed; a heap buffer from an earlier frame is released before the
      // larger frame's buffer takes its place.
      if (buffer != block) mem_free(MEM_TAG, buffer);
      buffer = frame;
      size = static_cast<std::size_t>(length);
    }
    // After a write failure, reading goes on so that the connection stays in step with the sender
    // up to the empty frame.
    if (failed) continue;
    if (net_writeall(out, frame, static_cast<std::size_t>(length)) != length) {
      failed = true;
    } else {
      written += length;
    }
  }
  if (buffer != block) mem_free(MEM_TAG, buffer);
  // The connection closed before the empty frame arrived.
  if (length == MSG_CLOSED) {
    error_report(ERR_WARNING | ERR_SYSTEM,
                 "File transfer on connection %d ended before its end mark\n", fd);
  }
  // Only a clean end with every write done gives the byte count; frames of 4096, 4096 and 100
  // bytes return 8292.
  return length == 0 && !failed ? written : -1;
}

// A new temporary file beside path, named in *temp: the descriptor or -1.
int CreateBeside(const char* path, std::string* temp) {
  // "out/res.dat" gives "out/.ovtrecv.XXXXXX" and "res.dat" gives ".ovtrecv.XXXXXX"; staying in
  // the target's directory keeps the final rename on one file system.
  const char* slash = strrchr(path, '/');
  *temp = std::string(path, slash ? static_cast<std::size_t>(slash - path + 1) : 0);
  *temp += ".ovtrecv.XXXXXX";
  return mkostemp(temp->data(), O_CLOEXEC);
}

// The permission bits of a received file: those of the file it replaces,
// or 0777 less the file-creation mask, as a newly created file would get.
mode_t ReceivedMode(const char* path) {
  struct stat status;
  // A replaced regular file keeps its mode, so a 0755 script stays executable.
  if (stat(path, &status) == 0 && S_ISREG(status.st_mode)) return status.st_mode & 07777;
  // The mask can only be read by setting it, and the second call restores it; a mask of 022 gives
  // 0755.
  mode_t mask = umask(0);
  umask(mask);
  return 0777 & ~mask;
}

int SendTree(int fd, const std::string& local, const std::string& remote,
             std::vector<FileId>& walking) {
  DIR* directory = opendir(local.c_str());
  if (!directory) {
    error_report(ERR_NOTICE | ERR_FILE, "Unable to traverse directory \"%s\"\n", local.c_str());
    return -1;
  }
  // A symbolic link to a directory being walked would make the walk endless.
  struct stat self;
  // When fstat fails, the directory is walked without the loop check and is not pushed, which is
  // why the pop below is conditional too.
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
    // A path that is too long is reported and skipped while its siblings are still sent.
    if (localPath.size() >= static_cast<std::size_t>(FS_PATHMAX)) {
      error_report(ERR_NOTICE | ERR_FILE, "File path \"%s\" too long to send\n",
                   localPath.c_str());
      result = -1;
      continue;
    }
    struct stat status;
    // stat follows symbolic links, so a link to a directory is walked, hence the stack. A failed
    // stat goes to fs_sendfile, which then fails on opening; any other non-regular entry goes to
    // SendTree, where opendir fails unless it is a directory.
    bool file = stat(localPath.c_str(), &status) != 0 || S_ISREG(status.st_mode);
    int sent = file ? fs_sendfile(fd, localPath.c_str(), remotePath.c_str())
                    : SendTree(fd, localPath, remotePath, walking);
    // One failed entry makes the whole result -1, but the walk continues.
    if (sent != 0) result = -1;
  }
  if (known) walking.pop_back();
  closedir(directory);
  return result;
}

}  // namespace

long fs_sendopen(int fd, int source) {
  char block[FS_BLOCKSIZE];
  long sent = 0;
  bool failed = false;
  for (;;) {
    ssize_t count = read(source, block, sizeof block);
    // A read interrupted by a signal is retried rather than ending the transfer.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      failed = count < 0;
      break;
    }
    if (msg_sendbuf(fd, block, static_cast<std::size_t>(count)) != count) {
      failed = true;
      break;
    }
    sent += count;
  }
  // The empty end frame is sent in every case, also after a failed read or send, so the receiver
  // stops waiting.
  if (msg_sendbuf(fd, nullptr, 0) != 0) failed = true;
  return failed ? -1 : sent;
}

long fs_senddata(int fd, const char* path) {
  int source = fs_openup(path);
  if (source < 0) {
    // Even with nothing to send, the end mark keeps the peer from waiting for frames.
    msg_sendbuf(fd, nullptr, 0);
    return -1;
  }
  long sent = fs_sendopen(fd, source);
  close(source);
  return sent;
}

long fs_recvdata(int fd, int out) {
  long written = RecvFrames(fd, out);
  // The descriptor is closed here whenever it is valid, and a failed close counts as a failed
  // transfer.
  if (out >= 0 && close(out) != 0) written = -1;
  return written;
}

long fs_recvfile(int fd, const char* path) {
  if (strlen(path) >= static_cast<std::size_t>(FS_PATHMAX)) {
    error_report(ERR_NOTICE | ERR_FILE, "File name \"%s\" is too long to receive into\n", path);
    // Drains the sender's frames so that the connection stays usable for the next message.
    RecvFrames(fd, -1);
    return -1;
  }
  std::string temp;
  int out = fs_openmakingdirs(path, [&] { return CreateBeside(path, &temp); });
  if (out < 0) {
    RecvFrames(fd, -1);
    return -1;
  }
  // mkostemp creates its file as 0600; the final mode is set before the rename makes the file
  // visible under its name.
  fchmod(out, ReceivedMode(path));
  long written = fs_recvdata(fd, out);
  // The rename replaces path only after all data arrived and the close succeeded.
  if (written >= 0 && rename(temp.c_str(), path) != 0) written = -1;
  // Any failure removes the temporary file, leaving path as it was.
  if (written < 0) unlink(temp.c_str());
  return written;
}

int fs_sendfile(int fd, const char* local, const char* remote) {
  return fs_sendfileas(fd, "put", local, remote);
}

int fs_sendfileas(int fd, const char* word, const char* local, const char* remote) {
  std::string put = std::string(word) + " " + remote;
  if (put.size() > static_cast<std::size_t>(FS_PUTMAX)) {
    error_report(ERR_NOTICE | ERR_FILE, "Remote file name \"%s\" is too long to send\n", remote);
    return -1;
  }
  // The peer creates or replaces its file as soon as it reads "put", so a
  // file is announced only once its source is open.
  int source = fs_openup(local);
  if (source < 0) return -1;
  struct stat status;
  // A directory may open, but it cannot be sent as data, so it is refused before any announcement.
  if (fstat(source, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(source);
    return -1;
  }
  if (msg_send(fd, put.c_str()) < 0) {
    close(source);
    return -1;
  }
  long sent = fs_sendopen(fd, source);
  close(source);
  // The peer's reply is read even after a failed send, so it does not stay on the connection for
  // the next message.
  int reply = msg_recvok(fd);
  return sent >= 0 && reply == 0 ? 0 : -1;
}

int fs_sendtree(int fd, const char* local, const char* remote) {
  // Each top-level call starts with an empty stack of directories being walked.
  std::vector<FileId> walking;
  return SendTree(fd, local, remote, walking);
}
