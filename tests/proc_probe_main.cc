// A program for the process-start tests: reports its arguments, its parent's
// process id, the signals it blocks, ignores and catches (as the hexadecimal
// masks of /proc/self/status) and the descriptors it holds open, one per
// line:
//   arg <index> <text>
//   ppid <pid>
//   SigBlk: <mask>   SigIgn: <mask>   SigCgt: <mask>
//   fd <number>
// The report goes to the descriptor given after the last "-s" option (a
// socket handed to it), or to standard output when there is none.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string Report(int argc, char** argv) {
  std::string text;
  for (int i = 0; i < argc; ++i) text += "arg " + std::to_string(i) + " " + argv[i] + "\n";
  text += "ppid " + std::to_string(getppid()) + "\n";
  {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0 || line.rfind("SigCgt:", 0) == 0) {
        text += line + "\n";
      }
    }
  }
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return text + "error /proc/self/fd\n";
  int own = dirfd(dir);
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    text += std::string("fd ") + entry->d_name + "\n";
  }
  closedir(dir);
  return text;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0) n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int out = STDOUT_FILENO;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-s") == 0) out = std::atoi(argv[i + 1]);
  }
  WriteAll(out, Report(argc, argv));
  return 0;
}
