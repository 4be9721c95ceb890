#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/os.h"

namespace {

constexpr std::size_t PASS_MAX = 256;

// The typed text of the last call; cleared at the start of every call.
char passText[PASS_MAX];

// Reads one line from the terminal into passText, dropping what does not
// fit and the newline. False on a read error.
bool ReadLine(int tty) {
  std::size_t length = 0;
  for (;;) {
    char c;
    long got = read(tty, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0 || c == '\n') break;
    if (length + 1 < PASS_MAX) passText[length++] = c;
  }
  passText[length] = '\0';
  return true;
}

}  // namespace

char* os_getpass(const char* prompt) {
  memset(passText, 0, sizeof passText);
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return nullptr;

  struct termios saved;
  if (tcgetattr(tty, &saved) != 0) {
    close(tty);
    return nullptr;
  }
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  if (tcsetattr(tty, TCSAFLUSH, &quiet) != 0) {
    close(tty);
    return nullptr;
  }

  bool ok = dprintf(tty, "%s", prompt) >= 0 && ReadLine(tty);
  // The newline typed was not echoed: end the prompt's line for the user.
  dprintf(tty, "\n");
  while (tcsetattr(tty, TCSAFLUSH, &saved) != 0 && errno == EINTR) {
  }
  close(tty);
  if (!ok) {
    memset(passText, 0, sizeof passText);
    return nullptr;
  }
  return passText;
}
