// Node hosts for the tests: network namespaces on this machine, each with its
// own address, host name and hosts file, a telnet service (inetd with
// Debian's telnetd) and a real login user whose search path starts with the
// programs handed in. Made by scripts/nodehosts with this process's id as the
// run id, and removed again, with every process on them, by the destructor.
//
// Needs root. Without it, or without the tools (scripts/install-deps installs
// them), skipReason() says why and the test skips:
//
//   testsupport::NodeHosts nodes(2, {OVTNODESERVER});
//   if (!nodes.skipReason().empty()) GTEST_SKIP() << nodes.skipReason();
//   ASSERT_TRUE(nodes.ready()) << nodes.error();
//   ASSERT_TRUE(nodes.ResolveHere());
//
// One NodeHosts at a time per process: they share the run id.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class NodeHosts {
 public:
  struct Host {
    std::string name;     // its host name, resolving to address
    std::string address;  // its own IPv4 address
    std::string home;     // the login user's login directory there
  };

  // Makes count node hosts (1 to 99) with copies of the programs first on
  // the login user's search path.
  NodeHosts(int count, const std::vector<std::string>& programs = {});
  ~NodeHosts();
  NodeHosts(const NodeHosts&) = delete;
  NodeHosts& operator=(const NodeHosts&) = delete;

  // Empty, or why node hosts cannot be made on this machine at all.
  const std::string& skipReason() const { return skip_; }
  // The same, without making any (for a test that runs a program that makes
  // node hosts itself).
  static std::string Unavailable();
  // True when the hosts are up; otherwise error() holds what failed.
  bool ready() const { return !hosts_.empty(); }
  const std::string& error() const { return error_; }

  const std::vector<Host>& hosts() const { return hosts_; }
  // The login user, the same on every node host, and its password.
  static const char* user() { return "ovtuser"; }
  const std::string& password() const { return password_; }
  // Writes the node file at path, mode 0600: one line "HOST USER PASSWORD 0"
  // for each of the first count hosts (all when count is -1), each host by
  // its name, or by its address (which resolves without the hosts file).
  void WriteNodeFile(const std::string& path, int count = -1, bool byAddress = false) const;
  // The directory that holds the run's files (bin/, node-I/, ...).
  const std::string& directory() const { return directory_; }

  // Makes the node host names resolve in this process and in everything it
  // starts from now on: a private mount namespace with the run's hosts file
  // over /etc/hosts, until the destructor. false when that fails.
  bool ResolveHere();

  // The process ids of everything running on node host i (from 0).
  std::vector<int> Processes(int i) const;
  // Whether a process of that command name runs on node host i, and the
  // wait (at most seconds) until one does.
  bool Runs(int i, const std::string& name) const;
  bool AwaitRuns(int i, const std::string& name, double seconds = 60) const;
  // Waits at most seconds until node host i runs nothing but its telnet
  // service; true then.
  bool AwaitIdle(int i, double seconds = 10) const;
  // The node servers' directory trees (".ovtnode.PID") in node host i's
  // login directory.
  std::vector<std::string> Trees(int i) const;
  // Stops the telnet service of node host i without closing its port: the
  // host accepts telnet connections and never says anything.
  void Silence(int i);
  // Takes node host i's link down inside its namespace: from now on its
  // packets are dropped both ways, and neither side gets a reset, as when
  // a host falls off the network. false when that failed.
  bool CutLink(int i) const;
  // Node host i shows its login prompts in capitals ("LOGIN:", "PASSWORD:")
  // from now on; false when that could not be arranged.
  bool Capitals(int i);
  // The login directory of node host i becomes a small file system that
  // only the host's processes see, holding what it held, with about free
  // bytes left: a full disk. false when that could not be arranged.
  bool Fill(int i, long free = 0);
  // The file of node host i's network namespace, to enter it with setns.
  std::string Namespace(int i) const;

 private:
  std::string id_;
  std::string skip_;
  std::string error_;
  std::string directory_;
  std::string password_;
  std::vector<Host> hosts_;
  bool resolving_ = false;
};

// Another user (uid 65534) of node host i, in a process of its own until the
// object goes: it connects to every port listening there but the telnet
// service's, from the moment the port shows, in the Way given, and never
// proves anything.
class Stranger {
 public:
  struct Way {
    // With held > 0 it holds that many connections to each port and opens a
    // new one at once for each that the server closes; with held 0 it
    // connects and closes at once, again and again.
    int held = 64;
    // From the node host (true), or from this host's address, the one the
    // run's own clients (the job managers) connect from.
    bool onHost = true;
    // On the node host: each connection from the next of that many loopback
    // addresses (127.1.0.1 on), as a local user may bind any; 0: from the
    // host's own address.
    int addresses = 0;
    // Sends at once, on every connection, a plausible first message: "hello
    // manager" and a nonce, but never a proof. Otherwise it sends nothing.
    bool hello = false;
  };
  Stranger(const NodeHosts& nodes, int i, const Way& way);
  ~Stranger();
  Stranger(const Stranger&) = delete;
  Stranger& operator=(const Stranger&) = delete;

  // The connections it has made so far.
  long Connects() const;

  struct Tally {
    long connects;
  };

 private:
  pid_t pid_ = -1;
  Tally* tally_ = nullptr;  // shared with its process
};

}  // namespace testsupport
