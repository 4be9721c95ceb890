// The node configuration file: one node per line, its words host, user,
// password and version; "#" lines and blank lines are skipped.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/error.h"
#include "common/fs.h"
#include "common/mem.h"
#include "common/os.h"
#include "dispatcher/run.h"

namespace {

// At most four blank-separated words of the line; further words are ignored.
std::vector<std::string> nodewords(const char* line, std::size_t length) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (words.size() < 4) {
    while (i < length && ascii_iswhite(line[i])) ++i;
    if (i == length) break;
    std::size_t start = i;
    while (i < length && !ascii_iswhite(line[i])) ++i;
    words.emplace_back(line + start, i - start);
  }
  return words;
}

char* copyornull(const std::string& word) { return word.empty() ? nullptr : copytext(word.c_str()); }

// The leading decimal digits of the word; 0 when it starts otherwise. Values
// beyond an int stay at its largest.
int versionof(const std::string& word) {
  long long value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > 0x7fffffff) return 0x7fffffff;
  }
  return static_cast<int>(value);
}

Node* newnode(int number, const std::vector<std::string>& words) {
  auto* node = static_cast<Node*>(mem_alloc(MEM_TAG, sizeof(Node)));
  *node = Node{};
  node->name = copytext(std::to_string(number).c_str());
  node->host = copyornull(words[0]);
  std::string user = words.size() > 1 ? words[1] : "";
  std::string password = words.size() > 2 ? words[2] : "";
  std::string version = words.size() > 3 ? words[3] : "";
  // Three words whose third is all digits: host, user and version.
  if (words.size() == 3 && IsNumber(password.c_str())) {
    version = password;
    password.clear();
  }
  node->user = copyornull(user);
  node->password = copyornull(password);
  node->version = versionof(version);
  node->status = NODE_DOWN;
  node->phase = PHASE_NEW;
  node->socket = -1;
  node->starterChannel = -1;
  return node;
}

}  // namespace

int readservers(const char* path, List* nodes) {
  // It chooses the hosts that get the user's passwords: only a file that
  // this user (or root) owns and nobody else may write is read.
  char found[FS_PATHMAX];
  int fd = fs_openuptrusted(path, "Node file", found);
  FILE* file = fd < 0 ? nullptr : fdopen(fd, "r");
  if (file == nullptr) {
    if (fd >= 0) close(fd);
    if (fd != OS_REFUSED) error_report(ERR_NOTICE | ERR_INPUT, "Unable to open file \"%s\".\n", path);
    return -1;
  }
  char* line = nullptr;
  std::size_t capacity = 0;
  long length;
  int number = 0;
  // Lines are read whole, however long.
  while ((length = getline(&line, &capacity, file)) >= 0) {
    if (length > 0 && line[length - 1] == '\n') --length;
    std::vector<std::string> words = nodewords(line, static_cast<std::size_t>(length));
    if (words.empty() || words[0][0] == '#') continue;
    Node* node = newnode(number++, words);
    list_insertlast(nodes, node);
  }
  free(line);
  struct stat status;
  // Checked on the file that was read, whether or not it holds passwords
  // yet: the names of the hosts and users are worth keeping too.
  if (fstat(fileno(file), &status) == 0 && (status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    error_report(ERR_WARNING | ERR_INPUT, "The node file \"%s\" is readable by group or others.\n", path);
  }
  fclose(file);
  return 0;
}
