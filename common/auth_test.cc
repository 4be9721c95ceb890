/*
 * Tests the run's secret and the challenge and response proof of auth.h. It covers handing the
 * secret over a channel and masking it in the trace, the checks on secret texts, role names and
 * frames, and the blocking client and server run against each other across a fork. It also feeds
 * the event-loop steps frames by hand and tests the random hex and whole-text comparison helpers.
 * The held secret is shared by every test in the process, so each test that needs one draws it
 * first. Several cases build their frames with auth_mac, so they depend on the known-answer test.
 */
#include "common/auth.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/auth_internal.h"
#include "common/evloop.h"
#include "common/msg.h"
#include "common/trace.h"
#include "tests/support/testsupport.h"

namespace {

// Both ends of a connected Unix stream socket pair, closed together when the test's scope ends;
// fds[0] plays the client or sender and fds[1] the server or receiver.
struct Pair {
  int fds[2];
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
  ~Pair() {
    close(fds[0]);
    close(fds[1]);
  }
};

// The held secret's hex text, with room for the terminating NUL.
std::string SecretText() {
  char text[AUTH_SECRETHEX + 1];
  EXPECT_EQ(auth_secrettext(text), 0);
  return text;
}

TEST(Auth, TheSecretTravelsAsTheFirstMessageAndIsMaskedInTheTrace) {
  ASSERT_EQ(auth_newsecret(), 0);
  std::string secret = SecretText();
  std::string other = std::string(AUTH_SECRETHEX, 'a');
  Pair pair;
  // The trace file that the name "authtest" given to rexcom_set below is expected to write for
  // this process.
  std::string trace = "/tmp/ovt.authtest." + std::to_string(getpid());
  // Tracing is on only around the send, so the trace holds just the "secret" message.
  rexcom_set(1, "authtest");
  ASSERT_EQ(auth_sendsecret(pair.fds[0]), 0);
  rexcom_set(0, "authtest");
  testsupport::ChildResult child = testsupport::RunChild([&] {
    // The child first holds a different secret, so the text it prints shows that auth_recvsecret
    // replaced it with the one received.
    ASSERT_EQ(auth_setsecrettext(other.c_str()), 0);
    ASSERT_EQ(auth_recvsecret(pair.fds[1], 2000), 0);
    printf("%s", SecretText().c_str());
  });
  EXPECT_EQ(child.status, 0) << child.err;
  EXPECT_EQ(child.out, secret);
  std::string traced = testsupport::ReadFile(trace);
  unlink(trace.c_str());
  EXPECT_NE(traced.find("secret ***"), std::string::npos) << traced;
  EXPECT_EQ(traced.find(secret), std::string::npos);
}

TEST(Auth, AChannelThatDoesNotOpenWithTheSecretIsRefused) {
  struct Case {
    const char* first;
  } cases[] = {{"start a b"}, {"secret 1234"}, {"secret"}};
  for (const Case& c : cases) {
    Pair pair;
    ASSERT_GT(msg_send(pair.fds[0], c.first), 0);
    EXPECT_EQ(auth_recvsecret(pair.fds[1], 1000), -1) << c.first;
  }
  // Nothing is ever sent here, so the 200 ms limit must end the wait; the 5000 ms bound only
  // checks that it does not hang.
  Pair silent;
  long long start = ev_nowms();
  EXPECT_EQ(auth_recvsecret(silent.fds[1], 200), -1);
  EXPECT_LT(ev_nowms() - start, 5000);
}

TEST(Auth, SecretTextsMustBeExactlyHex) {
  EXPECT_EQ(auth_setsecrettext(""), -1);
  EXPECT_EQ(auth_setsecrettext(std::string(AUTH_SECRETHEX - 1, 'a').c_str()), -1);
  EXPECT_EQ(auth_setsecrettext(std::string(AUTH_SECRETHEX + 1, 'a').c_str()), -1);
  EXPECT_EQ(auth_setsecrettext((std::string(AUTH_SECRETHEX - 1, 'a') + "g").c_str()), -1);
  // Upper-case hex digits are taken as well.
  EXPECT_EQ(auth_setsecrettext(std::string(AUTH_SECRETHEX, 'F').c_str()), 0);
}

// Runs the client's side in a child holding clientSecret, the server's side
// here: the server's result, the role it learnt and the client's exit status
// (0 when its proof succeeded).
struct Outcome {
  int server;
  std::string role;
  // The child's exit status, or -1 when it did not exit normally.
  int client;
};

Outcome Prove(const std::string& clientSecret, const char* role) {
  Pair pair;
  // Starts empty, so a failed proof leaves the role "".
  char learnt[AUTH_MAXROLE + 1] = "";
  int server = 0;
  pid_t pid = fork();
  if (pid == 0) {
    // The child keeps only the client's end.
    close(pair.fds[1]);
    auth_setsecrettext(clientSecret.c_str());
    int result = auth_client(pair.fds[0], role, 2000);
    // _exit leaves the forked test process without running the parent's test machinery.
    _exit(result == 0 ? 0 : 1);
  }
  server = auth_server(pair.fds[1], learnt, sizeof learnt, 2000);
  int status = 0;
  waitpid(pid, &status, 0);
  return {server, learnt, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Known answers of HMAC-SHA256 over the proof's text, as any other
// implementation of it computes them (the secret the bytes 0 to 31).
TEST(Auth, TheMacsAreHmacSha256OverSideRoleAndNonces) {
  // The bytes 0 to 31 as hex text.
  ASSERT_EQ(auth_setsecrettext("000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0"), 0);
  const std::string client = "00112233445566778899aabbccddeeff";
  const std::string server = "ffeeddccbbaa99887766554433221100";
  EXPECT_EQ(auth_mac(false, "task", client, server),
            "43e022c996a11d0b5a6f130ebb2a2c48940600ebd1517c35bb310d5e18077154");
  EXPECT_EQ(auth_mac(true, "task", client, server),
            "38bafe0faca8f3d237f8fc6bd28cb0cfeefc4fddc636d596f9af789e57049bf5");
  // Drops the fixed secret, so no later test runs with it.
  auth_forget();
}

TEST(Auth, BothSidesProveWithTheSameSecret) {
  ASSERT_EQ(auth_newsecret(), 0);
  Outcome outcome = Prove(SecretText(), "manager");
  EXPECT_EQ(outcome.server, 0) << auth_lasterror();
  EXPECT_EQ(outcome.role, "manager");
  EXPECT_EQ(outcome.client, 0);
}

TEST(Auth, APeerWithAnotherSecretProvesNothing) {
  ASSERT_EQ(auth_newsecret(), 0);
  std::string mine = SecretText();
  std::string theirs = mine;
  // The secrets then differ in exactly the first hex digit: '0' becomes '1' and any other digit
  // becomes '0'.
  theirs[0] = theirs[0] == '0' ? '1' : '0';
  Outcome outcome = Prove(theirs, "task");
  EXPECT_EQ(outcome.server, -1);
  EXPECT_EQ(outcome.client, 1);
}

TEST(Auth, AClientWithoutASecretOrRoleFailsAtOnce) {
  auth_forget();
  Pair pair;
  // No secret is held, so the call must fail without waiting for the peer, which never answers.
  EXPECT_EQ(auth_client(pair.fds[0], "task", 1000), -1);
  ASSERT_EQ(auth_newsecret(), 0);
  // The roles "Task" (upper case), "" and one of AUTH_MAXROLE + 1 letters are all refused.
  EXPECT_EQ(auth_client(pair.fds[0], "Task", 1000), -1);
  EXPECT_EQ(auth_client(pair.fds[0], "", 1000), -1);
  EXPECT_EQ(auth_client(pair.fds[0], std::string(AUTH_MAXROLE + 1, 'a').c_str(), 1000), -1);
}

// A server that closes the connection before its proof, or says nothing:
// the client tells the two apart, so that a job manager can try again
// where a busy server cut it short.
TEST(Auth, TheClientTellsACutShortFromASilentServer) {
  ASSERT_EQ(auth_newsecret(), 0);
  {
    Pair pair;
    // The server's end is shut down in both directions, so the client sees the close as it waits
    // for the challenge and returns AUTH_CLOSED.
    shutdown(pair.fds[1], SHUT_RDWR);
    EXPECT_EQ(auth_client(pair.fds[0], "task", 1000), AUTH_CLOSED);
  }
  // This server's end stays open but never writes, so only the 300 ms limit ends the wait, with
  // AUTH_SILENT.
  Pair pair;
  long long start = ev_nowms();
  EXPECT_EQ(auth_client(pair.fds[0], "task", 300), AUTH_SILENT);
  EXPECT_LT(ev_nowms() - start, 5000);
}

// A server that hears nothing proper ends within its time limit and sends
// nothing after its challenge to a peer that stops half-way through a frame.
TEST(Auth, TheServerGivesUpOnSilentOrHalfFramesInTime) {
  ASSERT_EQ(auth_newsecret(), 0);
  // Nothing at all, 2 bytes, and 14 bytes of a frame that is never finished.
  const char* halves[] = {"", "\0\0", "\0\0\0\x40hello task"};
  const std::size_t lengths[] = {0, 2, 14};
  for (int i = 0; i < 3; i++) {
    Pair pair;
    if (lengths[i]) {
      ASSERT_EQ(write(pair.fds[0], halves[i], lengths[i]), (ssize_t)lengths[i]);
    }
    char role[AUTH_MAXROLE + 1];
    long long start = ev_nowms();
    EXPECT_EQ(auth_server(pair.fds[1], role, sizeof role, 300), -1);
    EXPECT_LT(ev_nowms() - start, 5000);
    char challenge[AUTH_MAXFRAME];
    // The server still sent its challenge first, before it gave up.
    ASSERT_GT(msg_recvtimed(pair.fds[0], challenge, sizeof challenge, ev_nowms() + 1000), 0);
    EXPECT_EQ(std::string(challenge).rfind("challenge ", 0), 0u) << challenge;
    char byte;
    // Nothing is queued after the challenge, so the non-blocking recv fails: the server gave no
    // reply.
    EXPECT_EQ(recv(pair.fds[0], &byte, 1, MSG_DONTWAIT), -1) << "the server replied";
  }
}

// The payload of a frame the steps accept ends with a terminating zero, which std::string's + '\0'
// adds.
std::string Frame(const std::string& text) { return text + '\0'; }

int Step(AuthServer* server, const std::string& frame, std::string* reply) {
  return auth_serverstep(server, frame.data(), frame.size(), reply);
}

// The server decides on the client's first frame: a stranger's plausible
// hello without the proof, or with a proof that is not the one for this
// challenge, fails at once and gets no reply; only the proper hello gets
// the server's proof, once.
TEST(Auth, TheServerDecidesOnTheFirstFrame) {
  ASSERT_EQ(auth_newsecret(), 0);
  const std::string nonce(32, '0');
  const std::string other(32, '1');
  // The proper hello for a server nonce: role, the client's nonce and the client's MAC over both
  // nonces.
  auto hello = [&](const std::string& role, const std::string& serverNonce) {
    return "hello " + role + " " + nonce + " " + auth_mac(true, role, nonce, serverNonce);
  };
  struct Case {
    std::function<std::string(const std::string&)> frame;  // from the server's nonce
    const char* why;
  } cases[] = {
      {[](const std::string&) { return Frame("poll"); }, "a request before the proof"},
      {[&](const std::string&) { return Frame("hello manager " + nonce); }, "a hello without a proof"},
      {[&](const std::string& ns) { return Frame(hello("task", ns) + " more"); }, "a word too many"},
      {[&](const std::string&) { return Frame("hello Task " + nonce + " " + std::string(64, '0')); },
       "a role that is not lower-case letters"},
      {[&](const std::string&) { return Frame("hello task " + nonce.substr(1) + " " + std::string(64, '0')); },
       "a short nonce"},
      {[&](const std::string&) { return Frame("hello task " + std::string(32, 'x') + " " + std::string(64, '0')); },
       "a nonce that is not hex"},
      {[&](const std::string& ns) { return Frame("hello  " + hello("task", ns).substr(6)); }, "two blanks"},
      {[&](const std::string& ns) { return hello("task", ns); }, "no terminating zero"},
      {[](const std::string&) { return Frame(std::string(AUTH_MAXFRAME + 10, 'h')); }, "a frame over the limit"},
      {[&](const std::string&) { return Frame("hello task " + nonce + " " + std::string(64, '0')); },
       "a wrong proof"},
      {[&](const std::string&) { return Frame(hello("task", other)); }, "the proof for another challenge"},
      {[&](const std::string& ns) {
         // Positions 6 to 9 hold "task", which becomes "poll" while the MAC for "task" stays.
         std::string text = hello("task", ns);
         return Frame(text.replace(6, 4, "poll"));
       },
       "the proof for another role"},
  };
  for (const Case& c : cases) {
    std::string challenge;
    AuthServer* server = auth_serverbegin(&challenge);
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(challenge.rfind("challenge ", 0), 0u);
    // Starts not empty, so the check below shows that a failed step clears the reply.
    std::string reply = "stale";
    // challenge.substr(10) drops "challenge " and leaves the server's nonce.
    EXPECT_EQ(Step(server, c.frame(challenge.substr(10)), &reply), AUTH_FAILED) << c.why;
    EXPECT_EQ(reply, "") << c.why;
    EXPECT_STREQ(auth_serverrole(server), "") << c.why;
    auth_serverend(server);
  }

  std::string challenge;
  AuthServer* server = auth_serverbegin(&challenge);
  std::string reply;
  ASSERT_EQ(Step(server, Frame(hello("task", challenge.substr(10))), &reply), AUTH_DONE);
  // The server's proof is its own MAC, with the side label of the server, over the same role and
  // nonces.
  EXPECT_EQ(reply, "proof " + auth_mac(false, "task", nonce, challenge.substr(10)));
  EXPECT_STREQ(auth_serverrole(server), "task");
  // Once over, it stays over.
  EXPECT_EQ(Step(server, Frame(hello("task", challenge.substr(10))), &reply), AUTH_FAILED);
  auth_serverend(server);
  auth_forget();
  // With the secret forgotten, no challenge can be made.
  EXPECT_EQ(auth_serverbegin(&challenge), nullptr);
}

// The client answers only a proper challenge, and trusts only the proof of
// a server that holds the secret, over its own nonce.
TEST(Auth, TheClientTakesOnlyAProperChallengeAndTheServersProof) {
  ASSERT_EQ(auth_newsecret(), 0);
  const std::string nonce(32, 'a');
  // The cases are a challenge without a nonce, a nonce too short, a proof where the challenge
  // belongs, and a nonce that is not hex.
  for (const char* challenge : {"challenge", "challenge 00", "proof 00", "challenge Zz"}) {
    AuthClient* client = auth_clientbegin("task");
    std::string reply;
    EXPECT_EQ(auth_clientstep(client, challenge, std::strlen(challenge) + 1, &reply), AUTH_FAILED) << challenge;
    EXPECT_EQ(reply, "");
    auth_clientend(client);
  }
  struct Case {
    bool rightProof;
    int result;
  } cases[] = {{false, AUTH_FAILED}, {true, AUTH_DONE}};
  for (const Case& c : cases) {
    AuthClient* client = auth_clientbegin("task");
    std::string hello;
    // The length is 43: "challenge " is 10 characters, the nonce 32, plus the terminating zero.
    ASSERT_EQ(auth_clientstep(client, Frame("challenge " + nonce).data(), 43, &hello), AUTH_MORE);
    std::vector<std::string> words;
    // Splits the hello at blanks; at <= size keeps the last word after the final blank. The words
    // are expected to be "hello", the role, the client's nonce and its MAC.
    for (std::size_t at = 0, end; at <= hello.size(); at = end + 1) {
      end = std::min(hello.find(' ', at), hello.size());
      words.push_back(hello.substr(at, end - at));
    }
    ASSERT_EQ(words.size(), 4u) << hello;
    EXPECT_EQ(words[3], auth_mac(true, "task", words[2], nonce));
    // The wrong proof puts the server's nonce in place of the client's, so only a MAC over the
    // client's own nonce passes.
    std::string proof = "proof " + (c.rightProof ? auth_mac(false, "task", words[2], nonce)
                                                 : auth_mac(false, "task", nonce, nonce));
    std::string reply;
    EXPECT_EQ(auth_clientstep(client, proof.c_str(), proof.size() + 1, &reply), c.result);
    auth_clientend(client);
  }
}

TEST(Auth, RandomKeysAreFreshHexAndAreComparedWhole) {
  std::string key = auth_randomhex(16);
  // Sixteen random bytes give 32 lower-case hex digits.
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(auth_randomhex(16), key);
  EXPECT_EQ(auth_randomhex(0), "");

  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"0a1b2c", "0a1b2c", true},  {"", "", true},          {"0a1b2c", "0a1b2d", false},
      {"0a1b2c", "0a1b2", false},   {"0a1b2", "0a1b2c", false}, {"0a1b2c", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(auth_sametext(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
