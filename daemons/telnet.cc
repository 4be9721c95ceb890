#include "daemons/telnet.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "common/config.h"
#include "common/error.h"
#include "common/evloop.h"
#include "common/net.h"
#include "common/os.h"

namespace {

constexpr unsigned char IAC = 255;
constexpr unsigned char DONT = 254;
constexpr unsigned char DO = 253;
constexpr unsigned char WONT = 252;
constexpr unsigned char WILL = 251;
constexpr unsigned char SE = 240;
constexpr unsigned char OPT_ECHO = 1;
constexpr unsigned char OPT_TTYPE = 24;

// Login states: waiting for the login prompt, user name sent, password sent.
enum LoginState { AWAIT_LOGIN, AWAIT_PASSWORD, AWAIT_ANSWER };

// Copies raw to text without the telnet commands, answering option requests.
int plaintext(int fd, const unsigned char* raw, int count, char* text) {
  int length = 0;
  for (int i = 0; i < count; i++) {
    if (raw[i] != IAC) {
      text[length++] = static_cast<char>(raw[i]);
      continue;
    }
    if (i + 1 >= count) break;  // a command cut off by the end of the bytes
    unsigned char command = raw[i + 1];
    if (command == IAC) {
      text[length++] = static_cast<char>(IAC);
      i++;
      continue;
    }
    if (command == SE) {
      i++;
      continue;
    }
    if (i + 2 >= count) break;
    unsigned char option = raw[i + 2];
    i += 2;
    if (command == DO && option == OPT_TTYPE) {
      const unsigned char answer[] = {IAC, WONT, OPT_TTYPE, IAC, WONT, OPT_ECHO};
      net_writeall(fd, answer, sizeof answer);
    } else if (command == DO && option != OPT_ECHO) {
      const unsigned char answer[] = {IAC, WONT, option};
      net_writeall(fd, answer, sizeof answer);
    } else if (command == WILL) {
      // A host that offers an option waits for the answer before it shows
      // the login prompt: refuse it.
      const unsigned char answer[] = {IAC, DONT, option};
      net_writeall(fd, answer, sizeof answer);
    }
  }
  text[length] = '\0';
  return length;
}

bool haslinebreak(const char* text) {
  return std::strchr(text, '\n') || std::strchr(text, '\r');
}

// Only line ends and blanks (a CR NUL among them): the echo of the line
// just typed.
bool onlyspace(int length, const char* text) {
  for (int i = 0; i < length; i++) {
    if (text[i] != '\0' && !ascii_iswhite(text[i])) return false;
  }
  return true;
}

bool askslogin(int length, const char* text) {
  return tnfindprompt(length, text, "login:") || tnfindprompt(length, text, "username:");
}

// Connects to the telnet port, NET_CONNECTTRIES attempts NET_RETRYPAUSEMS
// apart as net_connect makes them. A host that does not answer the first
// attempt is named at once with a warning, while the tries go on, so that
// an unreachable host is not silent for minutes. The connection, or -1
// after a notice.
int connecttelnet(const char* host, std::uint32_t address) {
  int error = 0;
  for (int attempt = 1; attempt <= NET_CONNECTTRIES; attempt++) {
    errno = 0;
    int fd = net_connecttries(address, TN_PORT, 1);
    if (fd >= 0) return fd;
    error = errno ? errno : ETIMEDOUT;
    if (fd != NET_ECONNECT) break;  // no socket at all
    if (attempt == 1) {
      error_relay(ERR_WARNING | ERR_SYSTEM, "Host \"%s\" does not answer at its telnet port (%s)\n", host,
                  std::strerror(error));
    }
    if (attempt < NET_CONNECTTRIES) os_sleepms(NET_RETRYPAUSEMS);
  }
  error_relay(ERR_NOTICE | ERR_SYSTEM, "Unable to connect to the telnet service of host \"%s\": %s\n", host,
              std::strerror(error));
  return -1;
}

}  // namespace

int tnread(int fd, char* text, long long deadlineMs) {
  static unsigned char raw[TN_BUFSIZE];
  text[0] = '\0';
  int count = 0;
  long long passend = deadlineMs;
  while (count < TN_BUFSIZE) {
    int ready = ev_waitfd(fd, EV_READ, passend < deadlineMs ? passend : deadlineMs);
    if (ready < 0) return count > 0 ? plaintext(fd, raw, count, text) : -1;
    if (ready == 0) break;
    ssize_t got = read(fd, raw + count, static_cast<std::size_t>(TN_BUFSIZE - count));
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) {
      if (count == 0) return -1;
      break;  // the end shows on the next call
    }
    count += static_cast<int>(got);
    passend = ev_nowms() + config_telnetpause();
  }
  return count > 0 ? plaintext(fd, raw, count, text) : 0;
}

bool tnfindprompt(int length, const char* text, const char* prompt) {
  while (length > 0 && text[length - 1] == '\0') length--;
  if (length == 0) return false;
  int start = 0;
  for (int i = length - 1; i >= 0; i--) {
    if (text[i] == '\n' || text[i] == '\v' || text[i] == '\0') {
      start = i + 1;
      break;
    }
  }
  std::string last(text + start, text + length);
  return last.find(prompt) != std::string::npos;
}

void tnpause() { os_pausems(config_telnetpause()); }

void tnlower(char* text) {
  for (; *text; text++) *text = ascii_tolower(*text);
}

int tnsendline(int fd, const char* text) {
  std::string line;
  for (const char* at = text; *at; at++) {
    line += *at;
    if (static_cast<unsigned char>(*at) == IAC) line += static_cast<char>(IAC);
  }
  line += '\n';
  return net_writeall(fd, line.data(), line.size()) == static_cast<long>(line.size()) ? 0 : -1;
}

int tnlogout(int fd) {
  static const char logout[] = "\nlogout\n";
  return net_writeall(fd, logout, sizeof logout - 1) == static_cast<long>(sizeof logout - 1) ? 0
                                                                                              : -1;
}

int tnlogin(const char* host, const char* user, const char* password) {
  if (haslinebreak(user) || haslinebreak(password)) {
    error_relay(ERR_NOTICE | ERR_INPUT,
                "The user name or password for host \"%s\" holds a line end and cannot be typed\n",
                host);
    return -1;
  }
  long address = net_hostaddrh(host);
  if (address == -1) {
    error_relay(ERR_NOTICE | ERR_SYSTEM, "Unknown host \"%s\"\n", host);
    return -1;
  }
  int fd = connecttelnet(host, static_cast<std::uint32_t>(address));
  if (fd < 0) return -1;
  if (os_setblocking(fd, false) < 0) {
    close(fd);
    return -1;
  }
  static char text[TN_BUFSIZE + 1];
  LoginState state = AWAIT_LOGIN;
  long long deadline = ev_nowms() + TN_PROMPTMS;
  std::string failure;
  std::string ofuser = std::string(" of user \"") + user + "\"";
  for (;;) {
    int length = tnread(fd, text, deadline);
    if (length < 0) {
      failure = "closed the connection during the login" + ofuser;
      break;
    }
    if (length == 0) {
      if (ev_nowms() < deadline) continue;
      failure = state == AWAIT_ANSWER ? "did not answer the login" + ofuser : "did not show the login prompts in time";
      break;
    }
    // A bare carriage return travels as CR NUL: every NUL-separated piece
    // is lower-cased, so a prompt after one still matches.
    for (char* piece = text; piece < text + length; piece += std::strlen(piece) + 1) tnlower(piece);
    if (state == AWAIT_PASSWORD) {
      if (!tnfindprompt(length, text, "password:")) continue;
      if (tnsendline(fd, password) < 0) {
        failure = "closed the connection during the login" + ofuser;
        break;
      }
      state = AWAIT_ANSWER;
      deadline = ev_nowms() + TN_PROMPTMS;
      tnpause();
      continue;
    }
    bool login = askslogin(length, text);
    if (state == AWAIT_LOGIN) {
      if (!login) continue;
      if (tnsendline(fd, user) < 0) {
        failure = "closed the connection during the login" + ofuser;
        break;
      }
      state = AWAIT_PASSWORD;
      deadline = ev_nowms() + TN_PROMPTMS;
      continue;
    }
    // The password was sent. The echo of its line end alone is not yet the
    // host's answer.
    if (login) {
      failure = "refused the login" + ofuser;
      break;
    }
    if (onlyspace(length, text)) continue;
    if (os_setblocking(fd, true) < 0) {
      failure = "left a connection that cannot be made blocking";
      break;
    }
    return fd;
  }
  close(fd);
  error_relay(ERR_NOTICE | ERR_SYSTEM, "Host \"%s\" %s\n", host, failure.c_str());
  return -1;
}
