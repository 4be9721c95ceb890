// Polling a node server, and the remote start of one over a telnet login.
//
// A node server started by the shell line NODE_STARTLINE writes two lines to
// its standard output, which only the login session sees:
//   "startup key KEY"                  KEY: 32 hex digits, drawn for this start
//   "listening on port *** PORT ***"
// The starter reads both from the telnet output and, before it logs out,
// opens the startup connection to PORT, on which it sends two messages:
//   "startup KEY"      (the key masked in the message trace)
//   "secret HEX"       (the run's secret, auth_sendsecret)
// The node server then holds the run's secret, answers with its system
// description ("SYSNAME NODENAME RELEASE VERSION MACHINE") and closes the
// connection. Until then it closes every connection that does not bring the
// key, and it ends when the login ends first (the start was given up).
// Every later connection to the node server proves with the secret
// (common/auth.h).
#pragma once

#include <cstdint>
#include <string>

// The line typed into the login shell, for every node version.
constexpr char NODE_STARTLINE[] = "stty -tostop\novtnodeserver &";
// The two lines of the node server's startup output.
#define NODE_KEYLINE "startup key %s\n"
#define NODE_PORTLINE "listening on port *** %d ***\n"
// The startup key: 128 random bits as hex digits.
constexpr int NODE_KEYBYTES = 16;
constexpr int NODE_KEYHEX = 2 * NODE_KEYBYTES;
// The login-shell output kept while waiting for the port line.
constexpr std::size_t NODE_WINDOW = 1024;
// How long the port line is awaited after the start line was typed, and how
// long any reply of a node server.
constexpr int NODE_PORTLINEMS = 60000;
constexpr int NODE_REPLYMS = 15000;

// Looks for a complete port line in the login-shell output: 1 with *port and
// the key of the last key line before it (key empty when there is none), or
// 0 while the port line is not complete.
int node_scanstartup(const std::string& output, int* port, std::string* key);

// The login shell's complaint that it cannot run the node server, in the
// output that followed the start line: the first whole line that names
// "ovtnodeserver" and says it was not found, is not permitted or cannot be
// executed (as "-bash: ovtnodeserver: command not found" or
// "sh: 1: ovtnodeserver: not found"), without control characters; empty
// when there is none.
std::string node_shellcomplaint(const std::string& output);

// The startup connection to a node server just started at address (host
// byte order) and port: sends the key and the run's secret and reads the
// system description. 0, or -1. A connection the server closes before its
// reply (a busy server makes room so) is made again, NODE_STARTUPTRIES
// times at most, NODE_STARTUPPAUSEMS apart.
constexpr int NODE_STARTUPTRIES = 3;
constexpr int NODE_STARTUPPAUSEMS = 1000;
int node_startup(std::uint32_t address, int port, const std::string& key);

// Connects to the node server of host through the portmapper, proves itself
// with the run's secret, sends "poll" and reads the reply: 0 when the reply
// has at least three words, else -1. The connection is always closed.
int node_poll(const char* host, int version);

// Makes sure a node server runs on host: 0 when one already answers a poll
// (its port is asked from the portmapper when needed), the port of the node
// server started over a telnet login as user with password, or -1. Failures
// are reported as notices.
int node_start(const char* host, const char* user, const char* password, int version);
