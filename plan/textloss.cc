#include "plan/textloss.h"

#include <cerrno>
#include <cstring>

#include "common/ascii.h"
#include "common/fs.h"
#include "common/os.h"
#include "plan/planparse.h"

namespace {

// Reads plan text as the scanner sees it, statement by statement: the
// words, strings and single characters between white space, with the
// comments counted by the line they are on.
class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  // The next token, comments skipped: a word, a string (its text with the
  // quotes), a character, or "" at the end.
  std::string token() {
    for (;;) {
      while (at_ < text_.size() && ascii_iswhite(text_[at_])) step();
      if (at_ < text_.size() && text_[at_] == '#') {
        comment();
        rest();
        continue;
      }
      break;
    }
    if (at_ >= text_.size()) return "";
    std::size_t start = at_;
    char c = text_[at_];
    if (ascii_isletter(c) || c == '_') {
      while (at_ < text_.size() && ascii_isnamechar(text_[at_])) step();
    } else if (c == '"') {
      step();
      while (at_ < text_.size() && text_[at_] != '"') {
        if (text_[at_] == '\\' && at_ + 1 < text_.size()) step();
        step();
      }
      if (at_ < text_.size()) step();
    } else {
      step();
    }
    return text_.substr(start, at_ - start);
  }

  // The rest of the current line, its line end read.
  std::string rest() {
    std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '\n') step();
    std::string line = text_.substr(start, at_ - start);
    if (at_ < text_.size()) step();
    return line;
  }

  // Counts the current line as one that loses text.
  void comment() {
    if (line_ != counted_) ++comments;
    counted_ = line_;
  }

  bool end() const { return at_ >= text_.size(); }

  int comments = 0;

 private:
  void step() {
    if (text_[at_] == '\n') ++line_;
    ++at_;
  }

  const std::string& text_;
  std::size_t at_ = 0;
  int line_ = 1;
  int counted_ = 0;
};

bool blank(const std::string& text) {
  for (char c : text) {
    if (!ascii_iswhite(c)) return false;
  }
  return true;
}

// A task statement after its keyword: the name, the body lines as they are,
// and "endtask"; what follows the name or "endtask" on its line is lost.
void taskstatement(Reader* reader) {
  reader->token();
  if (!blank(reader->rest())) reader->comment();
  while (!reader->end()) {
    std::string line = reader->rest();
    if (!isendtask(line.c_str())) continue;
    std::size_t word = line.find("endtask");
    if (!blank(line.substr(word + 7))) reader->comment();
    return;
  }
}

}  // namespace

TextLoss textloss(const std::string& text) {
  Reader reader(text);
  TextLoss loss;
  for (std::string keyword = reader.token(); !keyword.empty(); keyword = reader.token()) {
    if (keyword == "task") {
      taskstatement(&reader);
    } else if (keyword == "include" || keyword == "configuration") {
      if (keyword == "include") ++loss.includes;
      reader.token();
    } else {
      // Every other statement ends with a semicolon.
      for (std::string token = keyword; !token.empty() && token != ";"; token = reader.token()) {
      }
    }
  }
  loss.comments = reader.comments;
  return loss;
}

std::string textlossphrase(const TextLoss& loss) {
  auto count = [](int n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  std::string phrase;
  if (loss.comments > 0) phrase = count(loss.comments, "comment line");
  if (loss.comments > 0 && loss.includes > 0) phrase += " and ";
  if (loss.includes > 0) phrase += count(loss.includes, "include statement");
  return phrase;
}

int readplantext(const char* path, std::string* text) {
  int fd = fs_openregular(path, false);
  if (fd < 0) return -1;
  text->clear();
  char block[8192];
  long n;
  while ((n = os_read(fd, block, sizeof block)) > 0) text->append(block, static_cast<std::size_t>(n));
  int saved = errno;
  os_close(fd);
  errno = saved;
  return n == 0 ? 0 : -1;
}
