// The telnet login and the remote start against a scripted telnet peer on a
// loopback address of this test's own (port 23 needs root), and the pieces
// that need no peer: option answers, prompt matching, the port line. The
// pauses of the login are shortened as a user would shorten them.
#include "daemons/telnet.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/auth.h"
#include "common/config.h"
#include "common/evloop.h"
#include "common/msg.h"
#include "daemons/nodestart.h"
#include "tests/support/net.h"
#include "tests/support/notices.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::Channel;

// The telnet pause of these tests, and a time after which output that the
// peer sends is sure to come in a read pass of its own.
constexpr int PAUSE_MS = 100;
constexpr int LATER_MS = 3 * PAUSE_MS;

// Shortens the telnet pauses from one second through the node starter's
// directive in ".ovconfig".
void ShortPauses() {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / ".ovconfig", "ovtnodestarter telnet pause " + std::to_string(PAUSE_MS));
  dir.Chdir();
  char* argv[] = {const_cast<char*>("ovtnodestarter"), nullptr};
  config_read(1, argv);
  ASSERT_EQ(config_telnetpause(), PAUSE_MS);
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

// Everything that arrives at fd within ms.
std::string Drain(int fd, int ms) {
  std::string got;
  char chunk[512];
  pollfd wait{fd, POLLIN, 0};
  while (poll(&wait, 1, ms) == 1) {
    ssize_t count = read(fd, chunk, sizeof chunk);
    if (count <= 0) break;
    got.append(chunk, static_cast<std::size_t>(count));
    ms = 200;
  }
  return got;
}

TEST(TelnetRead, DropsCommandsAndAnswersOptionRequests) {
  ShortPauses();
  Channel channel;
  // Each request with the answer it must get (none for DO ECHO, WONT, DONT,
  // SB and SE), then the byte 255 doubled and a command cut off at the end.
  channel.Raw(Bytes({255, 253, 24}) + "a" + Bytes({255, 253, 1}) + "b" + Bytes({255, 253, 31}) +
              Bytes({255, 251, 3}) + Bytes({255, 252, 5}) + Bytes({255, 254, 6}) +
              Bytes({255, 250, 24}) + "c" + Bytes({255, 240}) + "d" + Bytes({255, 255}) + "e" +
              Bytes({255}));
  char text[TN_BUFSIZE + 1];
  int length = tnread(channel.b, text, ev_nowms() + 5000);
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), "abcd\xff" "e");
  EXPECT_EQ(Drain(channel.a, 500),
            Bytes({255, 252, 24, 255, 252, 1, 255, 252, 31, 255, 254, 3}));
}

TEST(TelnetRead, NothingByTheDeadlineIsZeroAndAClosedConnectionMinusOne) {
  ShortPauses();
  Channel channel;
  char text[TN_BUFSIZE + 1];
  long long start = ev_nowms();
  EXPECT_EQ(tnread(channel.b, text, start + 300), 0);
  EXPECT_LT(ev_nowms() - start, 2000);
  channel.CloseA();
  EXPECT_EQ(tnread(channel.b, text, ev_nowms() + 5000), -1);
}

TEST(TelnetPrompt, MatchesOnlyTheUnfinishedLastLine) {
  struct Case {
    std::string text;
    const char* prompt;
    bool found;
  } cases[] = {
      {"Debian 12\r\nhost login: ", "login:", true},
      {"password:\r\n", "password:", false},
      {"password:\n", "password:", false},
      {"a\vpassword: ", "password:", true},
      {"old password:\vnew ", "password:", false},
      {std::string("password: \0\0", 12), "password:", true},
      {std::string("pass\0word:", 10), "password:", false},
      {std::string("\0\0", 2), "", false},
      {"", "login:", false},
      {"username:", "username:", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tnfindprompt(static_cast<int>(c.text.size()), c.text.c_str(), c.prompt), c.found)
        << "text: " << c.text;
  }
  char text[] = "Host LOGIN: Password:";
  tnlower(text);
  EXPECT_STREQ(text, "host login: password:");
}

TEST(TelnetSend, DoublesTheByte255AndEndsWithANewline) {
  Channel channel;
  ASSERT_EQ(tnsendline(channel.a, "a\xff" "b"), 0);
  ASSERT_EQ(tnlogout(channel.a), 0);
  EXPECT_EQ(Drain(channel.b, 500), "a\xff\xff" "b\n\nlogout\n");
}

TEST(NodeStartup, FindsThePortLineAndTheKeyBeforeIt) {
  std::string key(NODE_KEYHEX, 'a');
  struct Case {
    std::string output;
    int found;
    int port;
    std::string key;
  } cases[] = {
      {"$ ovtnodeserver &\r\n[1] 77\r\nstartup key " + key + "\r\nlistening on port *** 3421 ***\r\n",
       1, 3421, key},
      {"listening on port ***  3421 ***", 0, 0, ""},
      {"listening on port *** 3421 **", 0, 0, ""},
      {"listening on port *** 3421 ***", 1, 3421, ""},
      {"startup key abc\nlistening on port *** 9 ***", 1, 9, ""},
      {"** ** ** listening on port *** x ***", 0, 0, ""},
  };
  for (const Case& c : cases) {
    int port = 0;
    std::string found;
    EXPECT_EQ(node_scanstartup(c.output, &port, &found), c.found) << c.output;
    if (c.found) {
      EXPECT_EQ(port, c.port) << c.output;
      EXPECT_EQ(found, c.key) << c.output;
    }
  }
}

// A telnet peer on 127.A.B.1 (A.B from this process's id) that plays a
// script: each step waits for a text from the client (empty: none), pauses,
// then sends bytes, or closes the connection at once for "CLOSE". What the
// client sent is kept in received.
class ScriptedPeer {
 public:
  struct Step {
    std::string await;
    int pausems;
    std::string send;
  };

  ScriptedPeer() {
    std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    address_ = 0x7f000001u | ((pid & 0xffffu) << 8);
    host_ = "127." + std::to_string((pid >> 8) & 0xff) + "." + std::to_string(pid & 0xff) + ".1";
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(address_);
    where.sin_port = htons(TN_PORT);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        listen(listener_, 5) != 0) {
      why_ = std::string("cannot listen on the telnet port of ") + host_ + ": " + strerror(errno) +
             " (it needs root)";
    }
  }
  ~ScriptedPeer() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }

  const std::string& why() const { return why_; }
  const char* host() const { return host_.c_str(); }
  std::uint32_t address() const { return address_; }

  void Play(std::vector<Step> steps) {
    thread_ = std::thread([this, steps] {
      pollfd wait{listener_, POLLIN, 0};
      if (poll(&wait, 1, 40000) != 1) return;
      int fd = accept(listener_, nullptr, nullptr);
      bool closing = false;
      for (const Step& step : steps) {
        if (!Await(fd, step.await)) break;
        if (step.pausems > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.pausems));
        closing = step.send == "CLOSE";
        if (closing || write(fd, step.send.data(), step.send.size()) < 0) break;
      }
      if (!closing) received += Drain(fd, 1500);
      close(fd);
    });
  }
  void Wait() {
    if (thread_.joinable()) thread_.join();
  }

  std::string received;

 private:
  // Reads what the client sends until text arrives after what the earlier
  // steps took (at most 40 s); false when it does not.
  bool Await(int fd, const std::string& text) {
    long long deadline = ev_nowms() + 40000;
    std::size_t at;
    while ((at = received.find(text, consumed_)) == std::string::npos) {
      long long left = deadline - ev_nowms();
      pollfd wait{fd, POLLIN, 0};
      if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) != 1) return false;
      char chunk[512];
      ssize_t count = read(fd, chunk, sizeof chunk);
      if (count <= 0) return false;
      received.append(chunk, static_cast<std::size_t>(count));
    }
    consumed_ = at + text.size();
    return true;
  }

  std::string host_;
  std::string why_;
  std::uint32_t address_ = 0;
  int listener_ = -1;
  std::size_t consumed_ = 0;
  std::thread thread_;
};

TEST(TelnetLogin, AnswersPromptsInAnyCaseAndOnlyAsTheLastLine) {
  ShortPauses();
  ScriptedPeer peer;
  if (!peer.why().empty()) GTEST_SKIP() << peer.why();
  peer.Play({
      // A bare carriage return travels as CR NUL; the prompt after it counts.
      {"", 0, Bytes({255, 253, 24, 255, 251, 1}) + std::string("\r\nDebian\r\0\r\nHost Login: ", 24)},
      {"ann\n", 0, "Password:\r\n"},
      // Not a prompt: it is followed by a line end. The real one comes later.
      {"", LATER_MS, "PASSWORD: "},
      {"pw\xff\xff" "d\n", 0, "\r\n"},
      {"", LATER_MS, std::string("\r\0\r\nLast login: never\r\nann@host:~$ ", 35)},
  });
  int fd = tnlogin(peer.host(), "ann", "pw\xff" "d");
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  peer.Wait();
  EXPECT_EQ(peer.received, Bytes({255, 252, 24, 255, 252, 1, 255, 254, 1}) + "ann\npw\xff\xff" "d\n");
}

TEST(TelnetLogin, ARefusalAClosedConnectionOrALineEndInThePasswordFail) {
  ShortPauses();
  {
    ScriptedPeer peer;
    if (!peer.why().empty()) GTEST_SKIP() << peer.why();
    peer.Play({
        {"", 0, "login: "},
        {"ann\n", 0, "Password: "},
        {"wrong\n", 0, "\r\n"},
        {"", LATER_MS, "\r\nLogin incorrect\r\nhost login: "},
    });
    EXPECT_EQ(tnlogin(peer.host(), "ann", "wrong"), -1);
    peer.Wait();
    EXPECT_EQ(peer.received, "ann\nwrong\n");
  }
  {
    ScriptedPeer peer;
    ASSERT_EQ(peer.why(), "");
    peer.Play({{"", 0, "login: "}, {"ann\n", 0, "CLOSE"}});
    long long start = ev_nowms();
    EXPECT_EQ(tnlogin(peer.host(), "ann", "pw"), -1);
    EXPECT_LT(ev_nowms() - start, 10000);
    peer.Wait();
    EXPECT_EQ(peer.received, "ann\n");  // the login got as far as the close
  }
  // Refused before any connection: nothing to play.
  EXPECT_EQ(tnlogin("127.0.0.1", "ann", "p\rw"), -1);
  EXPECT_EQ(tnlogin("127.0.0.1", "an\nn", "pw"), -1);
}

TEST(NodeStart, TypesTheStartLineReadsThePortAndHandsOverKeyAndSecret) {
  ShortPauses();
  ScriptedPeer peer;
  if (!peer.why().empty()) GTEST_SKIP() << peer.why();
  ASSERT_EQ(auth_newsecret(), 0);
  char secret[AUTH_SECRETHEX + 1];
  ASSERT_EQ(auth_secrettext(secret), 0);

  // The node server's side of the startup connection, on the peer's address.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(peer.address());
  socklen_t length = sizeof where;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);
  int port = ntohs(where.sin_port);
  std::vector<std::string> startup;
  std::thread server([&] {
    pollfd wait{listener, POLLIN, 0};
    if (poll(&wait, 1, 60000) != 1) return;
    int fd = accept(listener, nullptr, nullptr);
    char text[1024];
    for (int i = 0; i < 2; i++) {
      if (msg_recvtimed(fd, text, sizeof text, ev_nowms() + 5000) <= 0) break;
      startup.push_back(text);
    }
    msg_send(fd, "Linux node 6.1 #1 x86_64");
    close(fd);
  });

  std::string key(NODE_KEYHEX, 'c');
  peer.Play({
      {"", 0, "login: "},
      {"ann\n", 0, "Password: "},
      {"pw\n", 0, "\r\nann@node:~$ "},
      {"stty -tostop\novtnodeserver &\n", 0,
       "stty -tostop\r\nann@node:~$ ovtnodeserver &\r\n[1] 4242\r\nann@node:~$ startup key " + key +
           "\r\nlistening on port *** " + std::to_string(port) + " ***\r\n"},
      {"\nlogout\n", 0, ""},
  });
  EXPECT_EQ(node_start(peer.host(), "ann", "pw", 2), port);
  server.join();
  peer.Wait();
  close(listener);
  EXPECT_EQ(peer.received, "ann\npw\nstty -tostop\novtnodeserver &\n\nlogout\n");
  ASSERT_EQ(startup.size(), 2u);
  EXPECT_EQ(startup[0], "startup " + key);
  EXPECT_EQ(startup[1], std::string("secret ") + secret);
}

TEST(NodeStart, TheShellsComplaintAboutTheNodeServerIsFound) {
  struct Case {
    std::string output;
    std::string complaint;
  } const cases[] = {
      // A prompt before it on its line stays: the shell's line as it came.
      {"$ ovtnodeserver &\r\n[1] 42\r\n$ -bash: ovtnodeserver: command not found\r\n",
       "$ -bash: ovtnodeserver: command not found"},
      {"sh: 1: ovtnodeserver: not found\n", "sh: 1: ovtnodeserver: not found"},
      {"ovtnodeserver: Command not found.\n", "ovtnodeserver: Command not found."},
      {"zsh: command not found: ovtnodeserver\n", "zsh: command not found: ovtnodeserver"},
      {"bash: /opt/bin/ovtnodeserver: Permission denied\n", "bash: /opt/bin/ovtnodeserver: Permission denied"},
      // The echo of the typed line, other programs' complaints, and a line
      // not yet ended are no complaint.
      {"$ stty -tostop\r\n$ ovtnodeserver &\r\n[1] 42\r\n", ""},
      {"stty: not found\n", ""},
      {"-bash: ovtnodeserver: command not fou", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(node_shellcomplaint(c.output), c.complaint) << c.output;
}

// A shell that cannot run the node server ends the start at once, with its
// own words, whether its session stays open or it closes it.
TEST(NodeStart, AShellThatCannotRunTheNodeServerEndsTheStartWithItsWords) {
  ShortPauses();
  for (bool closes : {false, true}) {
    SCOPED_TRACE(closes ? "closes" : "stays open");
    ScriptedPeer peer;
    if (!peer.why().empty()) GTEST_SKIP() << peer.why();
    peer.Play({
        {"", 0, "login: "},
        {"ann\n", 0, "Password: "},
        {"pw\n", 0, "\r\n$ "},
        {"ovtnodeserver &\n", 0,
         "stty -tostop\r\n$ ovtnodeserver &\r\n[1] 42\r\n$ -bash: ovtnodeserver: command not found\r\n"},
        closes ? ScriptedPeer::Step{"", 100, "CLOSE"} : ScriptedPeer::Step{"\nlogout\n", 0, "CLOSE"},
    });
    testsupport::Notices notices;
    long long start = ev_nowms();
    EXPECT_EQ(node_start(peer.host(), "ann", "pw", 0), -1);
    EXPECT_LT(ev_nowms() - start, 10000);
    peer.Wait();
    EXPECT_EQ(notices.Take(), std::string("No node server started on host \"") + peer.host() +
                                  "\": the login shell said \"$ -bash: ovtnodeserver: command not found\"\n");
  }
}

}  // namespace
