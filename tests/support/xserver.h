// An X server of the test's own, and a look into the Tk applications on it.
//
// XServer starts Xvfb on a free display (-displayfd, so parallel tests never
// collide) with access control on: its own auth file holds a fresh cookie,
// and programs get it through XAUTHORITY. Tk's `send` needs that: it refuses
// to talk on a server without access control. The destructor ends the
// server and removes the file.
//
//   testsupport::XServer x;
//   ASSERT_TRUE(x.ready()) << x.error();
//   testsupport::Background program(PATH, {"tessary"}, x.Environment());
//   ASSERT_TRUE(x.WaitForApp("tk"));
//   EXPECT_EQ(x.Send("tk", "wm title .").result, "Tessary (TM) 0.9");
//
// Send runs the script in the application's interpreter (at global level)
// through a driver: a forked child of the test that starts Tk on the server
// under the name "tessary-test-driver", reads no library script, and lives
// until the XServer ends. Every call has a time limit; a driver that does not
// answer in time is ended, and the next call starts another.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

struct SendResult {
  int code = -1;       // the Tcl code of the script, or -1 when send itself failed
  std::string result;  // the script's result, or why send failed
};

class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool ready() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }      // ":N"
  const std::string& authority() const { return authority_; }  // the auth file
  // The settings a program needs to use this server: {"DISPLAY=...",
  // "XAUTHORITY=..."}, for Background's environment.
  std::vector<std::string> Environment() const;

  // Evaluates script in the application app through Tk's send, waiting at
  // most seconds for the answer. With async the script is only delivered
  // (for one that ends the application); the code is then 0 on delivery.
  SendResult Send(const std::string& app, const std::string& script, double seconds = 10,
                  bool async = false) const;
  // Has app run script from its event loop once the send is answered, for
  // a script that waits in a nested loop (a dialog, a menu entry that asks).
  // An async send of such a script would hold every later send that Tk
  // reads with it until the script returned.
  SendResult Post(const std::string& app, const std::string& script, double seconds = 10) const;
  // The names of the Tk applications on the server but the driver's own.
  std::vector<std::string> Apps() const;
  // Closes app's main window as a window manager does when its user closes
  // it (WM_DELETE_WINDOW); false when the request could not be sent.
  bool CloseWindow(const std::string& app) const;
  // Waits at most seconds until an application named app is on the server.
  bool WaitForApp(const std::string& app, double seconds = 10) const;
  // Sends script to app again and again, at most seconds long, until its
  // result is expected: true then; false with the last answer in *last.
  bool Await(const std::string& app, const std::string& script, const std::string& expected,
             double seconds = 10, std::string* last = nullptr) const;

 private:
  SendResult Drive(const std::string& script, double seconds) const;
  bool StartDriver(std::string& why) const;
  void StopDriver() const;

  pid_t pid_ = -1;
  mutable pid_t driver_ = -1;
  mutable int requests_ = -1;
  mutable int answers_ = -1;
  std::string error_;
  std::string display_;
  std::string authority_;
};

// The notice window of a windowed program, for Send and Await: the texts it
// shows ("" when none is open), and a click on its OK button as a user's
// pointer makes it (enter, press, release).
extern const char NOTICE_TEXT[];
extern const char NOTICE_CLICK_OK[];

// Defines, when sent into an application, the procedure "CutControls W
// ?ROOT ...?": it shrinks the toplevel W as far as it goes, and gives the
// controls inside it (below each ROOT, by default W) that are not shown
// whole: a widget its geometry manager manages that is not mapped, or lies
// partly outside W, or (but for a frame, a text or a canvas, whose contents
// scroll) is smaller than it asks to be. "" when every control shows.
extern const char CUT_CONTROLS[];

// A windowed program that ends on a fatal report shows it in its message
// window first: waits at most seconds for that window (titled "Fatal
// error") in app, then clicks its OK as a user does, after which the
// program ends. The text it showed, or "" when none came.
std::string CloseFatalNotice(const XServer& x, const std::string& app = "tk", double seconds = 10);

// The question a windowed program asks before a change that loses part of
// a text (".ask": "Apply anyway", or "Cancel" the default): waits at most
// seconds for it in app, answers it with keys as a user does (Tab and
// space for "Apply anyway", Return for "Cancel") and waits until it is
// gone. The question's text, or "" when none came (nothing is answered
// then).
std::string AnswerQuestion(const XServer& x, bool applyAnyway, const std::string& app = "tk", double seconds = 10);

}  // namespace testsupport

// In a test: an X server of its own named x, or the test fails at once.
#define START_X(x)           \
  testsupport::XServer x;    \
  ASSERT_TRUE(x.ready()) << x.error()
