// The telnet login with which a node server is started on a node host: the
// login dialogue, the reading of plain text from a telnet connection (option
// requests refused), prompt matching, and the lines typed into the shell.
//
// Every wait is bounded: each prompt is awaited at most TN_PROMPTMS, reads
// wait with poll() and never spin, and a connection that the host closes ends
// the dialogue with -1. The password is never logged, traced or shown.
#pragma once

#include <cstddef>

// Raw bytes taken in one read pass; the text buffer holds TN_BUFSIZE + 1.
constexpr int TN_BUFSIZE = 10240;
// How long the login waits for each prompt and for the host's answer.
constexpr int TN_PROMPTMS = 30000;
// The telnet port.
constexpr int TN_PORT = 23;

// Takes the input that arrives before deadlineMs (the clock of ev_nowms):
// waits for the first bytes, then goes on reading while more arrive within
// the telnet pause (config_telnetpause) of the last ones, so that output
// still on its way joins the pass, up to TN_BUFSIZE raw bytes or the
// deadline.
// Option requests are answered at once: DO x with WONT x (DO TERMINAL-TYPE
// also with WONT ECHO; DO ECHO gets no answer), WILL x with DONT x; other
// commands are dropped and IAC IAC is one byte 255. The plain text goes to
// text (TN_BUFSIZE + 1 bytes, NUL-terminated). Its length, 0 when nothing
// arrived by the deadline, or -1 when the connection ended or failed before
// anything arrived.
int tnread(int fd, char* text, long long deadlineMs);

// Whether prompt occurs in the text's last line: after the last newline,
// vertical tab or NUL (trailing NULs ignored), so that a prompt counts only
// while it is the unfinished last line of what the host sent.
bool tnfindprompt(int length, const char* text, const char* prompt);

// Pauses for the telnet pause (config_telnetpause), whatever signals arrive.
void tnpause();

// Lower-cases the text in place (ASCII letters only).
void tnlower(char* text);

// Sends the text and a newline, every byte 255 doubled: 0, or -1.
int tnsendline(int fd, const char* text);

// Sends "\nlogout\n": 0, or -1.
int tnlogout(int fd);

// Logs in to port 23 of host as user with password, matching the prompts in
// any letter case (also after a CR NUL, a bare carriage return in telnet's
// form). The connection (blocking again) when the login completed; -1 for an unknown host, a connection that
// could not be made, a user name or password with a line end (it cannot be
// typed), a refused login (the host asks for a login again), a prompt that
// does not come within TN_PROMPTMS, or a connection the host closed. Failures
// are reported as notices naming the host, never the password.
int tnlogin(const char* host, const char* user, const char* password);
