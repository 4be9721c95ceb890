// Writing a file so that its previous contents survive any failure: the
// bytes go to a new temporary file beside the target, which replaces the
// target by a rename only after every write, the flush, fsync and close have
// succeeded. On failure the temporary file is removed and the target is left
// as it was.
#pragma once

#include <cstdio>
#include <string>

class SafeFile {
 public:
  SafeFile() = default;
  ~SafeFile();
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  // 0, or -1 after the report "Unable to open file \"%s\" for writing.\n".
  int Open(const char* path);
  FILE* stream() const { return stream_; }
  // 0 once the target holds the new contents; -1 after a report naming the
  // target and the system's reason, the target untouched.
  int Commit();
  // Drops what was written; the target stays as it was.
  void Discard();
  // Reports the stream's write error (after a writer stopped on it).
  void ReportWriteError(int error) const;

 private:
  FILE* stream_ = nullptr;
  std::string target_;
  std::string temporary_;
};
