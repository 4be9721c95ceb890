#include "tests/support/xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <tk.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/testsupport.h"

namespace testsupport {

namespace {

constexpr char kDriverName[] = "tessary-test-driver";

// One record of an authority file: a cookie for any host and any display
// (family FamilyWild, empty address and number). The server loads it with
// -auth; Xlib finds it for the display through XAUTHORITY.
std::string AuthorityRecord() {
  unsigned char cookie[16];
  if (getrandom(cookie, sizeof cookie, 0) != static_cast<ssize_t>(sizeof cookie)) return "";
  auto field = [](const std::string& bytes) {
    return std::string{static_cast<char>(bytes.size() >> 8), static_cast<char>(bytes.size() & 0xff)} + bytes;
  };
  return std::string("\xff\xff", 2) + field("") + field("") + field("MIT-MAGIC-COOKIE-1") +
         field(std::string(reinterpret_cast<char*>(cookie), sizeof cookie));
}

// Reads the display number that Xvfb writes when it is ready: the line, or
// empty when none came within seconds.
std::string ReadDisplayNumber(int fd, double seconds) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
    char buffer[64];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return "";
    line.append(buffer, static_cast<std::size_t>(got));
  }
  return line.substr(0, line.find('\n'));
}

}  // namespace

XServer::XServer() {
  const char* base = getenv("TMPDIR");
  authority_ = std::string(base && *base ? base : "/tmp") + "/tessary-xauth-XXXXXX";
  int file = mkstemp(authority_.data());
  std::string record = AuthorityRecord();
  if (file < 0 || record.empty() || write(file, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
    error_ = "cannot write the authority file " + authority_;
    if (file >= 0) close(file);
    return;
  }
  close(file);

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, STDIN_FILENO);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    fcntl(pipeEnds[1], F_SETFD, 0);
    std::string fd = std::to_string(pipeEnds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-auth", authority_.c_str(), "-nolisten", "tcp", "-screen",
           "0", "1024x768x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string number = pid > 0 ? ReadDisplayNumber(pipeEnds[0], 20) : "";
  close(pipeEnds[0]);
  if (number.empty()) {
    error_ = "Xvfb did not start (scripts/install-deps installs it)";
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    return;
  }
  pid_ = pid;
  display_ = ":" + number;
}

XServer::~XServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
      ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  unlink(authority_.c_str());
}

std::vector<std::string> XServer::Environment() const {
  return {"DISPLAY=" + display_, "XAUTHORITY=" + authority_};
}

namespace {

// Runs a script in a driver: a forked child that starts Tk on the display
// (no library script: its tkInit does nothing) and evaluates the script.
SendResult Drive(const XServer& server, const std::string& script, double seconds) {
  ChildResult child = RunChild([&] {
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("XAUTHORITY", server.authority().c_str(), 1);
    alarm(static_cast<unsigned>(std::ceil(seconds)));
    Tcl_FindExecutable(nullptr);
    Tcl_Interp* interp = Tcl_CreateInterp();
    Tcl_SetVar(interp, "argv0", kDriverName, TCL_GLOBAL_ONLY);
    Tcl_Eval(interp, "proc tkInit {} {}");
    int code = Tk_Init(interp);
    if (code == TCL_OK) code = Tcl_Eval(interp, "wm withdraw .");
    if (code == TCL_OK) code = Tcl_Eval(interp, script.c_str());
    std::string result = Tcl_GetStringResult(interp);
    // Delivers what is still buffered for the server (an asynchronous send).
    Tcl_Eval(interp, "update");
    printf("%d\n%s", code, result.c_str());
    fflush(stdout);
    _exit(0);
  });
  SendResult result;
  std::size_t newline = child.out.find('\n');
  if (child.status != 0 || newline == std::string::npos) {
    result.result = child.signal == SIGALRM ? "timed out" : "the driver failed: " + child.err;
    return result;
  }
  result.code = std::atoi(child.out.substr(0, newline).c_str());
  result.result = child.out.substr(newline + 1);
  return result;
}

// script as one braced-free Tcl word: every character that Tcl would
// substitute or split at is escaped.
std::string Word(const std::string& text) {
  std::string word;
  for (char c : text) {
    if (std::string_view("\\$[]{}\";# \t\n\r").find(c) != std::string_view::npos) word += '\\';
    if (c == '\n') {
      word += 'n';
    } else if (c == '\t') {
      word += 't';
    } else if (c == '\r') {
      word += 'r';
    } else {
      word += c;
    }
  }
  return word.empty() ? "{}" : word;
}

}  // namespace

SendResult XServer::Send(const std::string& app, const std::string& script, double seconds, bool async) const {
  std::string command = "if {[lsearch -exact [winfo interps] " + Word(app) +
                        "] < 0} {return -code 5 \"no application named " + Word(app) + "\"}\n" +
                        "send " + (async ? "-async " : "") + "-- " + Word(app) + " " + Word(script);
  SendResult result = Drive(*this, command, seconds);
  if (result.code == 5) result.code = -1;
  return result;
}

std::vector<std::string> XServer::Apps() const {
  SendResult listed = Drive(*this,
                            std::string("join [lsearch -all -inline -not -glob [winfo interps] {") + kDriverName +
                                "*}] \\n",
                            10);
  std::vector<std::string> apps;
  if (listed.code != 0) return apps;
  std::size_t start = 0;
  while (start < listed.result.size()) {
    std::size_t end = listed.result.find('\n', start);
    if (end == std::string::npos) end = listed.result.size();
    apps.push_back(listed.result.substr(start, end - start));
    start = end + 1;
  }
  return apps;
}

bool XServer::WaitForApp(const std::string& app, double seconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    for (const std::string& name : Apps()) {
      if (name == app) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace testsupport
