#include "tests/support/xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <tk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>


namespace testsupport {

const char NOTICE_TEXT[] = "expr {[winfo exists .notice] ? [.notice.text get 1.0 {end - 1 chars}] : {}}";
// Tk maps a new window when idle, and a click on a window not yet mapped
// does nothing.
const char NOTICE_CLICK_OK[] =
    "update idletasks; foreach e {Enter ButtonPress-1 ButtonRelease-1} {event generate .notice.ok <$e>}; update; "
    "winfo exists .notice";

const char CUT_CONTROLS[] = R"tcl(
proc CutControls {top args} {
    wm geometry $top 1x1
    update
    set left [winfo rootx $top]
    set upper [winfo rooty $top]
    set right [expr {$left + [winfo width $top]}]
    set lower [expr {$upper + [winfo height $top]}]
    set cut {}
    set windows [expr {[llength $args] ? $args : [list $top]}]
    while {[llength $windows]} {
        set windows [lassign $windows w]
        foreach child [winfo children $w] {
            if {[winfo toplevel $child] eq $top} {lappend windows $child}
        }
        if {$w eq $top || [winfo manager $w] eq ""} continue
        set x [winfo rootx $w]
        set y [winfo rooty $w]
        # A frame is as large as its controls need; a text's or a canvas's
        # contents scroll.
        set scrolled [expr {[winfo class $w] in {Frame Text Canvas}}]
        if {![winfo ismapped $w] || $x < $left || $y < $upper || $x + [winfo width $w] > $right ||
            $y + [winfo height $w] > $lower ||
            (!$scrolled && ([winfo width $w] < [winfo reqwidth $w] || [winfo height $w] < [winfo reqheight $w]))} {
            lappend cut $w
        }
    }
    return $cut
}
)tcl";

namespace {

constexpr char DRIVER_NAME[] = "tessary-test-driver";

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
    // The server ends with the test, even one that is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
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
  StopDriver();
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

// Writes all of bytes; false when the pipe failed.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Reads exactly size bytes before the deadline (none: wait as long as it
// takes); false on an end, an error or the deadline.
bool ReadAll(int fd, std::size_t size, std::string& bytes, const std::chrono::steady_clock::time_point* deadline) {
  bytes.resize(size);
  std::size_t done = 0;
  while (done < size) {
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      pollfd ready{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    }
    ssize_t got = read(fd, bytes.data() + done, size - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// A frame between the test and its driver: a code, a length and the text.
std::string Frame(int code, const std::string& text) {
  std::string frame(8, '\0');
  std::uint32_t header[2] = {static_cast<std::uint32_t>(code), static_cast<std::uint32_t>(text.size())};
  std::memcpy(frame.data(), header, sizeof header);
  return frame + text;
}

bool ReadFrame(int fd, int& code, std::string& text, const std::chrono::steady_clock::time_point* deadline) {
  std::string header;
  if (!ReadAll(fd, 8, header, deadline)) return false;
  std::uint32_t fields[2];
  std::memcpy(fields, header.data(), sizeof fields);
  code = static_cast<int>(fields[0]);
  return ReadAll(fd, fields[1], text, deadline);
}

// tessary_wmclose WINDOW: what a window manager sends when its user closes
// a top-level window, to the window's wrapper (its "wm frame"): a
// WM_PROTOCOLS client message asking for WM_DELETE_WINDOW.
int WmCloseCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 2) {
    Tcl_SetResult(interp, const_cast<char*>("usage: tessary_wmclose WINDOW"), TCL_STATIC);
    return TCL_ERROR;
  }
  Display* display = Tk_Display(Tk_MainWindow(interp));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  if (XSendEvent(display, event.xclient.window, False, NoEventMask, &event) == 0) {
    Tcl_SetResult(interp, const_cast<char*>("the event could not be sent"), TCL_STATIC);
    return TCL_ERROR;
  }
  XFlush(display);
  return TCL_OK;
}

// The driver's life in the forked child: starts Tk on the display (no
// library script: its tkInit does nothing), says whether it could, then
// evaluates each script it is sent and answers with its code and result.
[[noreturn]] void DriverMain(const XServer& server, int requests, int answers) {
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("XAUTHORITY", server.authority().c_str(), 1);
  Tcl_FindExecutable(nullptr);
  Tcl_Interp* interp = Tcl_CreateInterp();
  Tcl_SetVar(interp, "argv0", DRIVER_NAME, TCL_GLOBAL_ONLY);
  Tcl_Eval(interp, "proc tkInit {} {}");
  int code = Tk_Init(interp);
  if (code == TCL_OK) code = Tcl_Eval(interp, "wm withdraw .");
  Tcl_CreateCommand(interp, "tessary_wmclose", WmCloseCmd, nullptr, nullptr);
  if (!WriteAll(answers, Frame(code, Tcl_GetStringResult(interp))) || code != TCL_OK) _exit(0);
  std::string script;
  while (ReadFrame(requests, code, script, nullptr)) {
    code = Tcl_Eval(interp, script.c_str());
    std::string result = Tcl_GetStringResult(interp);
    // Delivers what is still buffered for the server (an asynchronous send).
    Tcl_Eval(interp, "update");
    if (!WriteAll(answers, Frame(code, result))) break;
  }
  _exit(0);
}

}  // namespace

SendResult XServer::Drive(const std::string& script, double seconds) const {
  SendResult result;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  if (driver_ < 0 && !StartDriver(result.result)) return result;
  if (!WriteAll(requests_, Frame(0, script)) || !ReadFrame(answers_, result.code, result.result, &deadline)) {
    StopDriver();
    return {-1, "no answer within the time limit"};
  }
  return result;
}

bool XServer::StartDriver(std::string& why) const {
  int toDriver[2];
  int fromDriver[2];
  if (pipe2(toDriver, O_CLOEXEC) != 0) return false;
  if (pipe2(fromDriver, O_CLOEXEC) != 0) {
    close(toDriver[0]);
    close(toDriver[1]);
    return false;
  }
  fflush(nullptr);
  driver_ = fork();
  if (driver_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(toDriver[1]);
    close(fromDriver[0]);
    DriverMain(*this, toDriver[0], fromDriver[1]);
  }
  close(toDriver[0]);
  close(fromDriver[1]);
  requests_ = toDriver[1];
  answers_ = fromDriver[0];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int code = -1;
  if (driver_ < 0 || !ReadFrame(answers_, code, why, &deadline) || code != TCL_OK) {
    why = "the driver could not start Tk: " + why;
    StopDriver();
    return false;
  }
  return true;
}

void XServer::StopDriver() const {
  if (requests_ >= 0) close(requests_);
  if (answers_ >= 0) close(answers_);
  requests_ = answers_ = -1;
  if (driver_ > 0) {
    kill(driver_, SIGKILL);
    waitpid(driver_, nullptr, 0);
  }
  driver_ = -1;
}

namespace {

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
  SendResult result = Drive(command, seconds);
  if (result.code == 5) result.code = -1;
  return result;
}

SendResult XServer::Post(const std::string& app, const std::string& script, double seconds) const {
  return Send(app, "after idle " + Word(script), seconds);
}

std::vector<std::string> XServer::Apps() const {
  SendResult listed = Drive(std::string("join [lsearch -all -inline -not -glob [winfo interps] {") + DRIVER_NAME +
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

bool XServer::CloseWindow(const std::string& app) const {
  SendResult frame = Send(app, "wm frame .");
  return frame.code == 0 && Drive("tessary_wmclose " + Word(frame.result), 10).code == 0;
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

bool XServer::Await(const std::string& app, const std::string& script, const std::string& expected,
                    double seconds, std::string* last) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    SendResult answer = Send(app, script, left > 0.5 ? left : 0.5);
    if (answer.code == 0 && answer.result == expected) return true;
    if (last) *last = answer.result;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string CloseFatalNotice(const XServer& x, const std::string& app, double seconds) {
  if (!x.Await(app, "expr {[winfo exists .notice] && [wm title .notice] eq {Fatal error}}", "1", seconds)) return "";
  std::string text = x.Send(app, NOTICE_TEXT).result;
  // The window holds the pointer: the pointer itself moves onto OK first,
  // or Tk would take the release for one outside the button. Clicked again
  // while the program is there (a click may come before the window shows).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    x.Post(app,
           "update idletasks; event generate .notice.ok <Motion> -warp 1 -x 4 -y 4; update; "
           "foreach e {Enter ButtonPress-1 ButtonRelease-1} {event generate .notice.ok <$e> -x 4 -y 4}; update");
    for (int i = 0; i < 20; ++i) {
      std::vector<std::string> apps = x.Apps();
      if (std::find(apps.begin(), apps.end(), app) == apps.end()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } while (std::chrono::steady_clock::now() < deadline);
  return text;
}

std::string AnswerQuestion(const XServer& x, bool applyAnyway, const std::string& app, double seconds) {
  // The dialog waits for its answer once it holds the pointer.
  if (!x.Await(app, "grab current", ".ask", seconds)) return "";
  std::string text = x.Send(app, ".ask.msg cget -text").result;
  x.Send(app, std::string("focus -force .ask.button1; update; ") +
                  (applyAnyway ? "event generate .ask.button1 <KeyPress> -keysym Tab; update; "
                                 "event generate [focus] <KeyPress> -keysym space"
                               : "event generate .ask.button1 <KeyPress> -keysym Return"));
  // A button pressed with space acts a moment later, as it shows pressed.
  x.Await(app, "winfo exists .ask", "0", seconds);
  return text;
}

}  // namespace testsupport
