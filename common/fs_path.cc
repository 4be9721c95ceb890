// Path helpers and the program search.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/fs.h"
#include "common/os.h"

namespace {

// Copies length bytes of text into out (FS_PATHMAX bytes), cut to fit.
void StorePath(const char* text, std::size_t length, char* out) {
  if (length >= FS_PATHMAX) length = FS_PATHMAX - 1;
  memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace

void fs_dirname(const char* path, char* out) {
  const char* slash = strrchr(path, '/');
  if (!slash || slash == path) {
    StorePath(".", 1, out);
    return;
  }
  StorePath(path, static_cast<std::size_t>(slash - path), out);
}

void fs_basename(const char* path, char* out) {
  const char* slash = strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  StorePath(base, strlen(base), out);
}

const char* fs_extension(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot ? dot + 1 : name;
}

const char* fs_nextslash(const char* position) {
  if (*position == '\0') return position;
  ++position;
  while (*position != '\0' && *position != '/') ++position;
  return position;
}

// A name with a '/' is taken as it is; a bare name is looked up along PATH
// only, never in the current directory first. Empty PATH elements stand for
// no directory.
int fs_findexec(const char* program, char* out, std::size_t size) {
  std::size_t nameLength = strlen(program);
  if (nameLength == 0 || size == 0) return -1;
  if (strchr(program, '/')) {
    if (nameLength >= size || os_exists(program) != 0) return -1;
    memcpy(out, program, nameLength + 1);
    return 0;
  }

  const char* path = getenv("PATH");
  if (!path) return -1;
  while (*path) {
    const char* end = strchr(path, ':');
    if (!end) end = path + strlen(path);
    std::size_t dirLength = static_cast<std::size_t>(end - path);
    if (dirLength > 0 && dirLength + 1 + nameLength < size) {
      std::string candidate(path, dirLength);
      candidate += '/';
      candidate += program;
      if (os_exists(candidate.c_str()) == 0) {
        memcpy(out, candidate.c_str(), candidate.size() + 1);
        return 0;
      }
    }
    path = *end ? end + 1 : end;
  }
  return -1;
}
