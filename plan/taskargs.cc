#include "plan/taskargs.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "common/ascii.h"
#include "common/error.h"

namespace {

const char* skipwhite(const char* p) {
  while (*p != '\0' && ascii_iswhite(*p)) ++p;
  return p;
}

// Copies at most size - 1 characters of the text into out and terminates it.
void copycut(char* out, int size, std::string_view text) {
  if (size <= 0) return;
  std::size_t n = text.size() < static_cast<std::size_t>(size - 1) ? text.size()
                                                                     : static_cast<std::size_t>(size - 1);
  if (n > 0) std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The location a prefix word gives, or 0 when the word is no location prefix.
int prefixlocation(int side, std::string_view prefix) {
  if (prefix == "local") return LOC_LOCAL;
  if (prefix == "remote") return LOC_REMOTE;
  if (prefix == "root") return side == SIDE_NODE ? LOC_REMOTE : LOC_LOCAL;
  if (prefix == "node") return side == SIDE_NODE ? LOC_LOCAL : LOC_REMOTE;
  return 0;
}

// Finds the next word of text: its characters into *word (whole, uncut), and
// the position after it; nullptr when there is none. With listword, "," and
// "=" are words of their own and end an unquoted word.
const char* scanword(const char* text, bool listword, std::string_view* word) {
  if (text == nullptr) return nullptr;
  const char* p = skipwhite(text);
  if (*p == '\0') return nullptr;
  if (*p == '"') {
    const char* close = std::strchr(p + 1, '"');
    if (close == nullptr) return nullptr;
    *word = std::string_view(p + 1, static_cast<std::size_t>(close - p - 1));
    return close + 1;
  }
  if (listword && (*p == ',' || *p == '=')) {
    *word = std::string_view(p, 1);
    return p + 1;
  }
  const char* end = p;
  while (*end != '\0' && !ascii_iswhite(*end) && !(listword && (*end == ',' || *end == '='))) ++end;
  *word = std::string_view(p, static_cast<std::size_t>(end - p));
  return end;
}

// The outcome of taking one file argument.
enum class Take { NONE, TAKEN, OVERLONG };

// Takes the next file argument of *args into file and moves *args past it.
// No word and an empty word both count as none. A word too long for the
// argument buffer is refused rather than cut, so that a command never acts
// on a shorter path than the one written.
Take takefile(int side, const char* line, const char** args, FileLocation* file) {
  std::string_view word;
  const char* next = scanword(*args, false, &word);
  if (next == nullptr || word.empty()) return Take::NONE;
  if (word.size() > static_cast<std::size_t>(FILEWORD_SIZE - 1)) {
    error_relay(ERR_NOTICE,
                "A file parameter longer than %d characters has been found in the following "
                "line:\n\"%s\"\n",
                FILEWORD_SIZE - 1, line);
    return Take::OVERLONG;
  }
  char buffer[FILEWORD_SIZE];
  copycut(buffer, sizeof buffer, word);
  parsefilespec(side, buffer, file);
  *args = next;
  return Take::TAKEN;
}

}  // namespace

const char* getcmdword(int side, const char* line, int* location, char* word, int size) {
  const char* start = skipwhite(line);
  const char* end = start;
  while (*end != '\0' && !ascii_iswhite(*end)) ++end;

  // The word is cut first; the prefix is looked for in what was kept.
  std::string_view whole(start, static_cast<std::size_t>(end - start));
  std::string_view cmd = whole.substr(0, size > 0 ? static_cast<std::size_t>(size - 1) : 0);

  *location = LOC_LOCAL;
  std::size_t colon = cmd.find(':');
  if (colon != std::string_view::npos) {
    int prefix = prefixlocation(side, cmd.substr(0, colon));
    if (prefix != 0) *location = prefix;
    cmd = cmd.substr(colon + 1);
  }
  copycut(word, size, cmd);
  return skipwhite(end);
}

int getonefile(int side, const char* line, const char* args, FileLocation* file) {
  Take taken = takefile(side, line, &args, file);
  if (taken == Take::NONE) {
    error_relay(ERR_NOTICE,
                "No parameters have been found in the following line:\n\"%s\"\nOne file "
                "parameter is expected",
                line);
  }
  return taken == Take::TAKEN ? 0 : -1;
}

int gettwofiles(int side, const char* line, const char* args, FileLocation* first,
                FileLocation* second) {
  // Taken into scratch records so that nothing is filled on failure.
  FileLocation one;
  FileLocation two;
  Take taken = takefile(side, line, &args, &one);
  if (taken == Take::NONE) {
    error_relay(ERR_NOTICE,
                "No parameters have been found in the following line:\n\"%s\"\nTwo file "
                "parameters are expected",
                line);
  }
  if (taken != Take::TAKEN) return -1;
  taken = takefile(side, line, &args, &two);
  if (taken == Take::NONE) {
    error_relay(ERR_NOTICE,
                "One parameter has been found in the following line:\n\"%s\"\nTwo file "
                "parameters are expected",
                line);
  }
  if (taken != Take::TAKEN) return -1;
  *first = one;
  *second = two;
  return 0;
}

int getfiles(int side, const char* line, const char* args, FileLocation* files, int n) {
  int count = 0;
  while (count < n) {
    Take taken = takefile(side, line, &args, &files[count]);
    if (taken == Take::OVERLONG) return -1;
    if (taken == Take::NONE) break;
    ++count;
  }
  if (count == 0) return -1;
  std::string_view further;
  if (count == n && scanword(args, false, &further) != nullptr && !further.empty()) {
    error_relay(ERR_NOTICE, "Too many parameters found in line:\n\"%s\"\nOnly %d were taken.\n",
                line, n);
  }
  return count;
}

void parsefilespec(int side, const char* word, FileLocation* file) {
  std::string_view text(word);
  std::size_t last = text.rfind(':');
  std::string_view host;
  std::string_view path = text;
  file->location = LOC_LOCAL;
  if (last != std::string_view::npos && last != 0) {
    host = text.substr(0, text.find(':'));
    path = text.substr(last + 1);
    int prefix = prefixlocation(side, host);
    file->location = prefix != 0 ? prefix : LOC_HOST;
  }
  if (host.size() >= sizeof file->host || path.size() >= sizeof file->path) {
    error_relay(ERR_NOTICE, "The file parameter \"%s\" is too long and has been cut\n", word);
  }
  copycut(file->host, sizeof file->host, host);
  copycut(file->path, sizeof file->path, path);
}

const char* getword(const char* text, char* word, int size) {
  std::string_view found;
  const char* next = scanword(text, false, &found);
  if (next != nullptr) copycut(word, size, found);
  return next;
}

const char* getlistword(const char* text, char* word, int size) {
  std::string_view found;
  const char* next = scanword(text, true, &found);
  if (next != nullptr) copycut(word, size, found);
  return next;
}
