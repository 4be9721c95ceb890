// The run's secret and the proof, on every TCP connection between two
// processes of one run, that both ends belong to that run.
//
// The Dispatcher draws a secret per run and sends it as the first message on
// each channel it opens; the node manager hands it on the same way to its
// node starters, and a node starter to the node server it started. A TCP
// connection then opens with a mutual challenge and response:
//   client: "hello ROLE NC"      (ROLE the connection's kind, NC a nonce)
//   server: "challenge NS MACS"  (NS its own nonce)
//   client: "proof MACC"
// where MACS and MACC are HMAC-SHA256 over the secret of a side label, the
// role and both nonces. Each side checks the other's MAC in constant time; a
// server that is not satisfied closes the connection without a reply. The
// secret itself never travels on such a connection, and message traces show
// it as "***".
//
// The functions here make no report of their own (the message layer warns
// about malformed frames); on failure auth_lasterror() says why.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t AUTH_SECRETBYTES = 32;
// Characters of the secret's hex text, without the NUL.
constexpr std::size_t AUTH_SECRETHEX = 2 * AUTH_SECRETBYTES;
// A proof not complete within this time fails.
constexpr int AUTH_TIMEOUTMS = 15000;
// The longest message either side accepts before the proof is complete.
constexpr std::size_t AUTH_MAXFRAME = 1024;
// The longest role name.
constexpr std::size_t AUTH_MAXROLE = 31;

// Draws a fresh secret for this process (getrandom): 0, or -1.
int auth_newsecret();
bool auth_hassecret();
// Forgets the secret (the memory is cleared).
void auth_forget();

// Sends the message "secret HEX" on a channel, its second word masked in the
// trace: 0, or -1 without a secret or when the send failed.
int auth_sendsecret(int fd);
// Receives the first message of a channel within timeoutMs; it must be
// "secret HEX", whose secret is then held: 0, or -1.
int auth_recvsecret(int fd, int timeoutMs);
// The secret's hex text for a hand-over: 0, or -1 without a secret.
int auth_secrettext(char out[AUTH_SECRETHEX + 1]);
// Holds the secret of a hex text: 0, or -1 when the text is not exactly
// AUTH_SECRETHEX hex digits.
int auth_setsecrettext(const char* hex);

// The client's side of the proof on a fresh connection, blocking, the whole
// exchange within timeoutMs: 0 when both sides proved, AUTH_CLOSED when
// the server closed or reset the connection before its proof (a busy
// server may cut short a connection that has not proved itself yet),
// AUTH_SILENT when its challenge or proof did not come in time, else -1.
constexpr int AUTH_CLOSED = -2;
constexpr int AUTH_SILENT = -3;
int auth_client(int fd, const char* role, int timeoutMs);
// The server's side, blocking: 0 and the role the client declared (in role,
// rolesize bytes), else -1; the caller then closes fd without a reply.
int auth_server(int fd, char* role, std::size_t rolesize, int timeoutMs);

// The server's side for event loops: auth_serverbegin gives the challenge to
// send as the connection is accepted (nullptr without a secret or random
// bytes); the client's first frame then decides: AUTH_DONE with the
// server's proof as *reply, to send, or AUTH_FAILED (no reply).
struct AuthServer;
constexpr int AUTH_MORE = 0;
constexpr int AUTH_DONE = 1;
constexpr int AUTH_FAILED = -1;
AuthServer* auth_serverbegin(std::string* challenge);
void auth_serverend(AuthServer* server);
int auth_serverstep(AuthServer* server, const char* frame, std::size_t length, std::string* reply);
// The role the client declared; "" before it proved itself.
const char* auth_serverrole(const AuthServer* server);

// The client's side for event loops: auth_clientbegin (nullptr without a
// secret or with a role that is no role name); then feed each complete
// frame's payload and send *reply whenever it is not empty: the challenge
// gives the hello with the client's proof (AUTH_MORE), the server's proof
// AUTH_DONE, after which both sides have proved. The caller limits the
// whole exchange in time.
struct AuthClient;
AuthClient* auth_clientbegin(const char* role);
void auth_clientend(AuthClient* client);
int auth_clientstep(AuthClient* client, const char* frame, std::size_t length, std::string* reply);

// A fresh random text of 2 * bytes lower-case hex digits (getrandom), for a
// key or a nonce; "" when no random bytes could be had.
std::string auth_randomhex(std::size_t bytes);
// Whether two texts are equal, compared in time that does not depend on
// where they differ, so that a key or a proof cannot be guessed byte by
// byte.
bool auth_sametext(const std::string& a, const std::string& b);

// Why the last failing call of this module failed.
const char* auth_lasterror();
