// Writing a file so that its previous contents survive any failure: the
// bytes go to a new temporary file beside the target, which replaces the
// target by a rename only after every write, the flush, fsync and close have
// succeeded. On failure the temporary file is removed and the target is left
// as it was. Every writer of a whole file that must not be lost half-way
// uses it: the plan and run saves, and the files received over a channel.
//
// The rename replaces the target's name: a symbolic link is replaced, never
// written through, and a file with further hard links keeps its content
// under its other names. A target that exists and is not a regular file
// (FIFO, device, socket, directory) is refused.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

class SafeFile {
 public:
  // mode: the permission bits of a new target, before the process's
  // file-creation mask; a regular file of this user's that is replaced
  // keeps its own, with mode's execute bits added where it lets read (less
  // the mask).
  explicit SafeFile(mode_t mode = 0666) : mode_(mode) {}
  ~SafeFile();
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  // How Open reaches the target's directory.
  enum Reach {
    // As path names it: a file the user chose to save.
    AS_NAMED,
    // As copies reach theirs (fs_mkpath), for the files a job receives or
    // makes in a run directory: the missing directories are made, and
    // nobody else's directory, nor a link that someone else may change,
    // leads the file elsewhere.
    RUN_OUTPUT,
  };
  // Starts a new file for path. 0, or -1 after a notice: "Unable to open
  // file \"%s\" for writing.\n", or the notice that the target or a
  // directory on its way is refused.
  int Open(const char* path, Reach reach = AS_NAMED);
  // The stream of the new file; its descriptor may be written directly.
  FILE* stream() const { return stream_; }
  // 0 once the target holds the new contents; -1 after a report naming the
  // target and the system's reason, the target untouched.
  int Commit();
  // Drops what was written; the target stays as it was.
  void Discard();
  // Reports the stream's write error (after a writer stopped on it).
  void ReportWriteError(int error) const;

  // The one way to make a file beside a target, for its new contents or to
  // hold bytes bound for it until they have arrived whole: a new, empty file
  // in target's directory (so that a rename onto target stays within one
  // file system) under a fresh name ".NAME.XXXXXX", created exclusively, so
  // that it never opens an existing file or follows a symbolic link planted
  // under its name. The directory is reached as Open reaches it for
  // RUN_OUTPUT, its missing directories made only with makedirs. Its
  // descriptor (close-on-exec, mode 0600) with *path set to its name, which
  // the caller removes or renames; or -1 with errno set and *path empty.
  // Says nothing about target itself.
  static int CreateBeside(const char* target, bool makedirs, std::string* path);

 private:
  mode_t mode_;
  FILE* stream_ = nullptr;
  std::string target_;     // as the caller named it
  int directory_ = -1;     // the target's directory
  std::string name_;       // the target's name in it
  std::string temporary_;  // the new file's name in it
};
