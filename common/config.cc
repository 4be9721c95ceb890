#include "common/config.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/error.h"
#include "common/fs.h"
#include "common/log.h"
#include "common/mem.h"
#include "common/numread.h"
#include "common/trace.h"

namespace {

constexpr char CONFIG_NAME[] = ".ovconfig";

int telnetPause = CONFIG_PAUSEMS;
int idleLimit = CONFIG_IDLELIMIT;

// The words of the file, separated by white space; line ends mean nothing
// but the line a word stands on.
class WordReader {
 public:
  explicit WordReader(FILE* file) : file_(file) {}

  // The next word, or false at the end of the file.
  bool Next(std::string& word) {
    word.clear();
    int c;
    do {
      c = Read();
    } while (c != EOF && ascii_iswhite(c));
    wordLine_ = line_;
    while (c != EOF && !ascii_iswhite(c)) {
      word.push_back(static_cast<char>(c));
      c = Read();
    }
    return !word.empty();
  }

  // The line of the last word, from 1.
  int line() const { return wordLine_; }

 private:
  // The next character, counting the lines.
  int Read() {
    int c = getc(file_);
    if (c == '\n') ++line_;
    return c;
  }

  FILE* file_;
  int line_ = 1;
  int wordLine_ = 1;
};

using SetOn = void (*)(int bits, const char* path);

// The keywords that add output destinations, and what their options do.
struct OutputKeyword {
  const char* keyword;
  SetOn seton;
  bool hasLogOption;  // "error log": reports also go to the log
  bool pidSuffix;     // the file is PATH.PID, one per process
};

const OutputKeyword OUTPUT_KEYWORDS[] = {
    {"error", error_seton, true, false},
    {"log", log_seton, false, true},
    {"mem", mem_seton, false, false},
};

// Applies the option words of an output keyword; false at the end of the file.
bool ApplyOutput(const OutputKeyword& output, WordReader& words) {
  std::string option;
  if (!words.Next(option)) return false;
  if (option == "stdout") {
    output.seton(OUT_STDOUT, nullptr);
  } else if (option == "stderr") {
    output.seton(OUT_STDERR, nullptr);
  } else if (option == "log" && output.hasLogOption) {
    output.seton(OUT_LOG, nullptr);
  } else if (option == "file") {
    std::string path;
    if (!words.Next(path)) return false;
    if (output.pidSuffix) path += "." + std::to_string(getpid());
    output.seton(OUT_FILE, path.c_str());
  }
  // Any other option word is consumed and ignored.
  return true;
}

// Applies the "rexcom" options; false at the end of the file.
bool ApplyTrace(WordReader& words) {
  std::string option;
  if (!words.Next(option)) return false;
  if (option == "logon") {
    std::string name;
    if (!words.Next(name)) return false;
    rexcom_set(1, name.c_str());
  } else if (option == "logoff") {
    rexcom_set(0, nullptr);
  }
  return true;
}

// A number that ".ovconfig" sets: "NAME KEYWORD OPTION VALUE".
struct NumberSetting {
  const char* keyword;
  const char* option;
  const char* unit;
  int least;
  int most;
  int* value;
};

const NumberSetting NUMBER_SETTINGS[] = {
    {"telnet", "pause", "milliseconds", 0, CONFIG_MAXPAUSEMS, &telnetPause},
    {"idle", "limit", "seconds", 1, CONFIG_MAXIDLELIMIT, &idleLimit},
};

// Applies the options of a numeric setting's keyword in the file at path;
// false at the end of the file.
bool ApplyNumber(const NumberSetting& setting, WordReader& words, const char* path) {
  std::string option;
  if (!words.Next(option)) return false;
  if (option != setting.option) return true;  // any other option is consumed and ignored
  std::string text;
  if (!words.Next(text)) return false;
  int value;
  if (numread_wholeint(text.c_str(), &value) != NUMREAD_OK || value < setting.least || value > setting.most) {
    error_report(ERR_WARNING | ERR_FILE,
                 "Configuration file \"%s\": the %s %s \"%s\" is not a number of %s from %d to %d; it stays %d\n",
                 path, setting.keyword, setting.option, text.c_str(), setting.unit, setting.least, setting.most,
                 *setting.value);
    return true;
  }
  *setting.value = value;
  return true;
}

// The keywords of the directives, in alphabetical order, for the warning
// about one that is none of them.
std::string KnownKeywords() {
  std::vector<std::string> keywords = {"rexcom"};
  for (const NumberSetting& setting : NUMBER_SETTINGS) keywords.emplace_back(setting.keyword);
  for (const OutputKeyword& output : OUTPUT_KEYWORDS) keywords.emplace_back(output.keyword);
  std::sort(keywords.begin(), keywords.end());
  std::string text;
  for (const std::string& keyword : keywords) text += (text.empty() ? "" : ", ") + keyword;
  return text;
}

// Applies the directive whose program name was just read from the file at
// path; false at the end of the file.
bool ApplyDirective(WordReader& words, const char* path) {
  std::string keyword;
  if (!words.Next(keyword)) return false;
  if (keyword == "rexcom") return ApplyTrace(words);
  for (const NumberSetting& setting : NUMBER_SETTINGS) {
    if (keyword == setting.keyword) return ApplyNumber(setting, words, path);
  }
  for (const OutputKeyword& output : OUTPUT_KEYWORDS) {
    if (keyword == output.keyword) return ApplyOutput(output, words);
  }
  // No program knows the keyword: it is consumed, and what follows it is
  // read as words that start no directive of this program.
  error_report(ERR_WARNING | ERR_FILE,
               "Configuration file \"%s\", line %d: \"%s\" is no keyword of a directive (%s); it is ignored\n",
               path, words.line(), keyword.c_str(), KnownKeywords().c_str());
  return true;
}

// The program's name as a directive names it: the file name it was
// started by, without the directories before it.
std::string ProgramName(const char* started) {
  std::string name = started;
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

void config_read(int argc, char** argv, bool warn) {
  if (argc < 1 || !argv || !argv[0]) return;
  std::optional<ErrorCapture> quiet;
  if (!warn) quiet.emplace(ErrorCapture::HOLD);
  const std::string program = ProgramName(argv[0]);
  // It can send reports and traces to files of its choice, so it must come
  // from this user (or root) and be writable by nobody else.
  char found[FS_PATHMAX];
  int fd = fs_openuptrusted(CONFIG_NAME, "Configuration file", found);
  if (fd < 0) return;
  FILE* file = fdopen(fd, "r");
  if (!file) {
    close(fd);
    return;
  }
  WordReader words(file);
  std::string word;
  // A word that is this program's name starts a directive; any other is skipped.
  while (words.Next(word)) {
    if (word == program && !ApplyDirective(words, found)) break;
  }
  if (ferror(file)) {
    error_report(ERR_WARNING | ERR_FILE, "Configuration file \"%s\" could not be read to its end\n", found);
  }
  fclose(file);
}

int config_telnetpause() { return telnetPause; }

int config_idlelimit() { return idleLimit; }
