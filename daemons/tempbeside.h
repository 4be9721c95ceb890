// A temporary file beside a target, in the target's directory, for writing
// the target's new contents or for holding data bound for it until it has
// arrived whole. The file is removed when the object goes, unless Replace
// renamed it onto the target.
#pragma once

#include <string>

class TempBeside {
 public:
  TempBeside() = default;
  ~TempBeside();
  TempBeside(const TempBeside&) = delete;
  TempBeside& operator=(const TempBeside&) = delete;

  // Creates the file, making the target's missing directories, with the
  // mode the target has or a new file would get. Its descriptor (the
  // caller's to close), or -1.
  int Create(const char* target);
  // Renames the file onto the target: 0, or -1 with the target as it was.
  int Replace();
  // The file's path; empty before Create.
  const std::string& path() const { return path_; }

 private:
  std::string target_;
  std::string path_;
};
