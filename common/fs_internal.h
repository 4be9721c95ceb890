// Helpers shared by the file-system library's own files.
#pragma once

#include <sys/stat.h>

// A file's identity: its device and inode.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

inline FileId fs_fileid(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// Copies the file at source, taken as it is (no upward search), to target
// as fs_copy does: bytes written, or -1.
long fs_copyfile(const char* source, const char* target);
