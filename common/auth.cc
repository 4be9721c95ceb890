/*
 * Proves that both ends of a connection hold one shared secret, by a mutual HMAC-SHA256 challenge
 * and answer over text messages. The secret lives in this file's globals: auth_newsecret draws it,
 * auth_setsecrettext or auth_recvsecret takes it from hex, and auth_forget wipes it, while every
 * begin and the server step refuse while none is held. The server opens with "challenge <nonce>",
 * the client answers "hello <role> <nonce> <mac>", and the server, once that MAC checks, answers
 * "proof <mac>", which the client checks in turn. The step functions take one frame each, so an
 * event loop can drive them, while auth_server and auth_client drive them blocking under one
 * deadline; a failing call leaves its reason for auth_lasterror.
 */
#include "common/auth.h"

#include <sodium.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "common/auth_internal.h"
#include "common/evloop.h"
#include "common/msg.h"

namespace {

// Nonces are 16 random bytes sent as 32 hex digits; a MAC is sent as 64 hex digits.
constexpr std::size_t NONCEBYTES = 16;
constexpr std::size_t NONCEHEX = 2 * NONCEBYTES;
constexpr std::size_t MACHEX = 2 * crypto_auth_hmacsha256_BYTES;
static_assert(AUTH_SECRETBYTES == crypto_auth_hmacsha256_KEYBYTES, "the secret is the HMAC key, whole");
// The secret message's second word is the secret.
constexpr int SECRET_WORD = 2;

// holdsSecret says whether heldSecret is set; lastError keeps the reason of the latest failure for
// auth_lasterror.
unsigned char heldSecret[AUTH_SECRETBYTES];
bool holdsSecret = false;
std::string lastError;

// Returns -1, which equals AUTH_FAILED, so a step can return Fail(...) directly as its result.
int Fail(const char* why) {
  lastError = why;
  return -1;
}

// getrandom may fill fewer bytes than asked or be interrupted by a signal, so the loop asks again
// for the rest until all n are filled, and gives up on any other error.
bool RandomBytes(unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t now = getrandom(out + got, n - got, 0);
    if (now < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(now);
  }
  return true;
}

// Two lower-case digits per byte, high half first: the byte 0x3c gives "3c".
std::string Hex(const unsigned char* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < n; i++) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// Accepts either case, so a secret typed in upper case still parses; -1 for anything else.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly length hex digits, so a nonce one digit short or long fails.
bool IsHex(const std::string& text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (HexValue(c) < 0) return false;
  }
  return true;
}

// Roles are 1 to AUTH_MAXROLE lower-case letters, which keeps blanks and line ends out of the
// hello and the MAC text.
bool IsRole(const std::string& role) {
  if (role.empty() || role.size() > AUTH_MAXROLE) return false;
  for (char c : role) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

// The words of a message text separated by single blanks; none for a frame
// that is not a text or holds anything but such words.
std::vector<std::string> Words(const char* frame, std::size_t length) {
  // The frame must be one string whose terminator is its last byte: a NUL inside (strlen 3 in a
  // frame of length 6) or no terminator at all gives no words.
  if (length == 0 || length > AUTH_MAXFRAME || frame[length - 1] != '\0' ||
      strlen(frame) != length - 1) {
    return {};
  }
  std::vector<std::string> words;
  std::string word;
  // A leading, trailing or doubled blank makes an empty word and rejects the frame, as does any
  // control character.
  for (const char* at = frame; *at; at++) {
    if (*at == ' ') {
      if (word.empty()) return {};
      words.push_back(word);
      word.clear();
    } else if (static_cast<unsigned char>(*at) <= ' ') {
      return {};
    } else {
      word += *at;
    }
  }
  if (word.empty()) return {};
  words.push_back(word);
  return words;
}

// The length check means an empty MAC, which auth_mac returns when it fails, never matches.
bool SameMac(const std::string& a, const std::string& b) { return a.size() == MACHEX && auth_sametext(a, b); }

static_assert(AUTH_FAILED == -1, "Fail() serves as the failed step");

constexpr bool CLIENT = true;
constexpr bool SERVER = false;

}  // namespace

// Returns "" when no random bytes came; the raw bytes are wiped once the hex is made.
std::string auth_randomhex(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  if (!RandomBytes(random.data(), random.size())) return "";
  std::string hex = Hex(random.data(), random.size());
  sodium_memzero(random.data(), random.size());
  return hex;
}

// sodium_memcmp takes the same time wherever the texts differ, so the comparison does not reveal
// how much of an expected MAC was right.
bool auth_sametext(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The MAC one side shows: over the secret, the side's label, the role and
// both nonces, so no answer of one side or role serves for another.
std::string auth_mac(bool client, const std::string& role, const std::string& clientNonce,
                     const std::string& serverNonce) {
  // The library picks its implementations once, before its first use.
  static const bool ready = sodium_init() >= 0;
  if (!ready) return "";
  // Fields are joined by line ends, which neither roles nor hex nonces may hold, so two different
  // sets of fields never give the same text.
  std::string text = std::string(client ? "tessary client" : "tessary server") + "\n" + role + "\n" +
                     clientNonce + "\n" + serverNonce;
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(text.data()), text.size(), heldSecret);
  return Hex(mac, sizeof mac);
}

struct AuthServer {
  enum { HELLO, DONE, FAILED } stage = HELLO;
  std::string role;
  std::string serverNonce;
};

struct AuthClient {
  enum { CHALLENGE, PROOF, DONE, FAILED } stage = CHALLENGE;
  std::string role;
  std::string clientNonce;
  std::string serverNonce;
};

// The fresh secret is drawn straight into heldSecret.
int auth_newsecret() {
  if (!RandomBytes(heldSecret, sizeof heldSecret)) return Fail("no random bytes for the run's secret");
  holdsSecret = true;
  return 0;
}

bool auth_hassecret() { return holdsSecret; }

void auth_forget() {
  sodium_memzero(heldSecret, sizeof heldSecret);
  holdsSecret = false;
}

// out must have room for AUTH_SECRETHEX digits and the terminator; the temporary hex copy is
// wiped.
int auth_secrettext(char out[AUTH_SECRETHEX + 1]) {
  if (!holdsSecret) return Fail("this process holds no secret");
  std::string hex = Hex(heldSecret, sizeof heldSecret);
  memcpy(out, hex.c_str(), AUTH_SECRETHEX + 1);
  sodium_memzero(hex.data(), hex.size());
  return 0;
}

int auth_setsecrettext(const char* hex) {
  // The parsed bytes reach heldSecret only when every digit is valid, so a bad text leaves any
  // secret held before unchanged.
  if (strlen(hex) != AUTH_SECRETHEX) return Fail("the secret is not 64 hex digits");
  unsigned char secret[AUTH_SECRETBYTES];
  for (std::size_t i = 0; i < AUTH_SECRETBYTES; i++) {
    int high = HexValue(hex[2 * i]);
    int low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return Fail("the secret is not 64 hex digits");
    secret[i] = static_cast<unsigned char>(high << 4 | low);
  }
  memcpy(heldSecret, secret, sizeof heldSecret);
  sodium_memzero(secret, sizeof secret);
  holdsSecret = true;
  return 0;
}

int auth_sendsecret(int fd) {
  // Room for "secret ", the hex digits and the terminator, with a byte to spare; SECRET_WORD tells
  // the masked send which word is the secret.
  char text[8 + AUTH_SECRETHEX + 1] = "secret ";
  if (auth_secrettext(text + 7) < 0) return -1;
  int sent = msg_sendmasked(fd, text, SECRET_WORD);
  sodium_memzero(text, sizeof text);
  return sent > 0 ? 0 : Fail("the secret could not be sent");
}

int auth_recvsecret(int fd, int timeoutMs) {
  char text[128];
  // The buffer is wiped whatever the outcome, since it may hold all or part of the secret.
  int got = msg_recvtimedmasked(fd, text, sizeof text, ev_nowms() + timeoutMs, SECRET_WORD);
  int result;
  if (got <= 0) {
    result = Fail("no secret arrived on the channel");
  } else if (strncmp(text, "secret ", 7) != 0) {
    result = Fail("the channel's first message is not its secret");
  } else {
    result = auth_setsecrettext(text + 7);
  }
  sodium_memzero(text, sizeof text);
  return result;
}

AuthServer* auth_serverbegin(std::string* challenge) {
  if (!holdsSecret) {
    Fail("this process holds no secret");
    return nullptr;
  }
  // The nonce is made before the state, so a failure leaves nothing to free.
  std::string nonce = auth_randomhex(NONCEBYTES);
  if (nonce.empty()) {
    Fail("no random bytes for a nonce");
    return nullptr;
  }
  auto* server = new AuthServer;
  server->serverNonce = nonce;
  *challenge = "challenge " + server->serverNonce;
  return server;
}

void auth_serverend(AuthServer* server) { delete server; }

const char* auth_serverrole(const AuthServer* server) { return server->role.c_str(); }

int auth_serverstep(AuthServer* server, const char* frame, std::size_t length, std::string* reply) {
  reply->clear();
  if (server->stage != AuthServer::HELLO) {
    server->stage = AuthServer::FAILED;
    return Fail("the proof is already over");
  }
  // The stage turns FAILED before any check, so each early return leaves the server failed and a
  // second hello is refused; only full success sets DONE.
  server->stage = AuthServer::FAILED;
  if (!holdsSecret) return Fail("this process holds no secret");
  std::vector<std::string> words = Words(frame, length);
  if (words.size() != 4 || words[0] != "hello" || !IsRole(words[1]) || !IsHex(words[2], NONCEHEX)) {
    return Fail("the peer did not open with a proper hello");
  }
  // The client's MAC must cover this server's own nonce, so a hello made for another challenge
  // fails.
  if (!SameMac(words[3], auth_mac(CLIENT, words[1], words[2], server->serverNonce))) {
    return Fail("the peer's proof is wrong");
  }
  std::string mac = auth_mac(SERVER, words[1], words[2], server->serverNonce);
  if (mac.empty()) return Fail("the MAC could not be computed");
  // The role is kept only once proven, for auth_serverrole.
  server->role = words[1];
  *reply = "proof " + mac;
  server->stage = AuthServer::DONE;
  return AUTH_DONE;
}

int auth_server(int fd, char* role, std::size_t rolesize, int timeoutMs) {
  // One deadline covers the whole exchange, fixed before the challenge is sent.
  long long deadline = ev_nowms() + timeoutMs;
  std::string challenge;
  std::unique_ptr<AuthServer, void (*)(AuthServer*)> server(auth_serverbegin(&challenge), auth_serverend);
  if (!server) return -1;
  if (msg_send(fd, challenge.c_str()) <= 0) return Fail("the challenge could not be sent");
  char frame[AUTH_MAXFRAME];
  int got = msg_recvtimed(fd, frame, sizeof frame, deadline);
  if (got <= 0) return Fail("no proof arrived in time");
  std::string reply;
  if (auth_serverstep(server.get(), frame, static_cast<std::size_t>(got), &reply) != AUTH_DONE) return -1;
  if (msg_send(fd, reply.c_str()) <= 0) return Fail("the proof could not be sent");
  // rolesize must exceed the role's length to fit the terminator; this is checked only after the
  // proof is already sent.
  if (server->role.size() >= rolesize) return Fail("the role does not fit");
  memcpy(role, server->role.c_str(), server->role.size() + 1);
  return 0;
}

AuthClient* auth_clientbegin(const char* role) {
  if (!holdsSecret) {
    Fail("this process holds no secret");
    return nullptr;
  }
  if (!IsRole(role)) {
    Fail("not a role name");
    return nullptr;
  }
  auto* client = new AuthClient;
  client->role = role;
  client->clientNonce = auth_randomhex(NONCEBYTES);
  if (client->clientNonce.empty()) {
    delete client;
    Fail("no random bytes for a nonce");
    return nullptr;
  }
  return client;
}

void auth_clientend(AuthClient* client) { delete client; }

namespace {

// The server's challenge: the hello with the client's proof.
int ChallengeStep(AuthClient* client, const std::vector<std::string>& words, std::string* reply) {
  if (words.size() != 2 || words[0] != "challenge" || !IsHex(words[1], NONCEHEX)) {
    return Fail("the peer's challenge is malformed");
  }
  // The server's nonce is kept so ProofStep checks the server's answer over the same two nonces.
  client->serverNonce = words[1];
  std::string mac = auth_mac(CLIENT, client->role, client->clientNonce, client->serverNonce);
  if (mac.empty()) return Fail("the MAC could not be computed");
  *reply = "hello " + client->role + " " + client->clientNonce + " " + mac;
  client->stage = AuthClient::PROOF;
  return AUTH_MORE;
}

// The server's proof.
int ProofStep(AuthClient* client, const std::vector<std::string>& words) {
  if (words.size() != 2 || words[0] != "proof") return Fail("the peer's proof is malformed");
  // The expected MAC carries the server label, so the client's own hello MAC sent back does not
  // pass.
  if (!SameMac(words[1], auth_mac(SERVER, client->role, client->clientNonce, client->serverNonce))) {
    return Fail("the peer does not belong to this run");
  }
  client->stage = AuthClient::DONE;
  return AUTH_DONE;
}

}  // namespace

int auth_clientstep(AuthClient* client, const char* frame, std::size_t length, std::string* reply) {
  reply->clear();
  // As on the server, the stage is FAILED until ChallengeStep or ProofStep succeeds and moves it
  // on; a call after DONE or FAILED is refused.
  auto stage = client->stage;
  client->stage = AuthClient::FAILED;
  std::vector<std::string> words = Words(frame, length);
  if (stage == AuthClient::CHALLENGE) return ChallengeStep(client, words, reply);
  if (stage == AuthClient::PROOF) return ProofStep(client, words);
  return Fail("the proof is already over");
}

int auth_client(int fd, const char* role, int timeoutMs) {
  long long deadline = ev_nowms() + timeoutMs;
  std::unique_ptr<AuthClient, void (*)(AuthClient*)> client(auth_clientbegin(role), auth_clientend);
  if (!client) return -1;
  // A reset or broken pipe means the peer hung up, reported as AUTH_CLOSED rather than as a plain
  // failure.
  auto cutshort = [](int error) { return error == ECONNRESET || error == EPIPE; };
  for (;;) {
    char frame[AUTH_MAXFRAME];
    // The first round reads the challenge and sends the hello after AUTH_MORE; the second reads
    // the proof and ends with AUTH_DONE.
    int got = msg_recvtimed(fd, frame, sizeof frame, deadline);
    if (got == MSG_CLOSED || (got < 0 && cutshort(errno))) {
      Fail("the peer closed the connection before its proof");
      return AUTH_CLOSED;
    }
    // A timeout or any other receive error counts as the peer falling silent.
    if (got <= 0) {
      Fail("the peer stopped answering");
      return AUTH_SILENT;
    }
    std::string reply;
    int step = auth_clientstep(client.get(), frame, static_cast<std::size_t>(got), &reply);
    if (step == AUTH_FAILED) return -1;
    if (step == AUTH_DONE) return 0;
    if (msg_send(fd, reply.c_str()) <= 0) {
      if (!cutshort(errno)) return Fail("the hello could not be sent");
      Fail("the peer closed the connection before its proof");
      return AUTH_CLOSED;
    }
  }
}

const char* auth_lasterror() { return lastError.c_str(); }
