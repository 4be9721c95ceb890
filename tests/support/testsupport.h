// Helpers shared by the unit and program tests: scratch directories, file
// contents, and functions run in a forked child with captured output.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes. Chdir() makes it the current directory until the
// object goes, when the previous one is restored.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void Chdir();

 private:
  std::string path_;
  std::string previous_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// Appends text to the file, created when missing, in one write, so that
// processes appending lines at once never mix them.
void AppendFile(const std::string& path, const std::string& text);
// How many times part occurs in text (overlapping occurrences counted).
int Occurrences(const std::string& text, const std::string& part);
// Seconds since start on the steady clock.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
// Whether text holds part.
inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);
bool Exists(const std::string& path);
// Makes the directory path and every missing one above it, each new one
// with mode 0700; throws when one cannot be made.
void MakeDirs(const std::string& path);
// The names in a directory but "." and "..", in the order it yields them;
// none when it cannot be read.
std::vector<std::string> Entries(const std::string& directory);
// Whether the descriptor is closed on exec.
bool CloseOnExec(int fd);
// Where a text shows that must not: the regular files below directory (not
// following links) whose content holds it, and the processes whose command
// line or environment holds it ("PID/cmdline", "PID/environ").
std::vector<std::string> FilesHolding(const std::string& directory, const std::string& text);
std::vector<std::string> ProcessesHolding(const std::string& text);

// The message-trace files "/tmp/ovt.NAME.PID" whose trace names start with
// prefix (a prefix of the test's own, say with its process id); every one
// still there is removed when the object goes, whatever the test's outcome.
class TraceFiles {
 public:
  explicit TraceFiles(std::string prefix) : prefix_(std::move(prefix)) {}
  ~TraceFiles();
  TraceFiles(const TraceFiles&) = delete;
  TraceFiles& operator=(const TraceFiles&) = delete;
  const std::string& prefix() const { return prefix_; }
  std::vector<std::string> Paths() const;

 private:
  std::string prefix_;
};

// A small file system (a tmpfs of size bytes) over directory, which this
// process and every program it starts from then on see: the process enters
// a mount namespace of its own for it. Whatever directory held is hidden
// until the object goes and takes the file system away. Needs root; error()
// says why it is not there otherwise.
class SmallDisk {
 public:
  SmallDisk(const std::string& directory, long size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Fills the file system with the file at path and keeps it full, taking
  // whatever room others free, in a process of its own until Free, which
  // removes the file: true once it is full.
  bool Fill(const std::string& path);
  void Free();

 private:
  std::string directory_;
  std::string error_;
  std::string filler_;
  int fillerPid_ = -1;
};

// size bytes of every value in an order without short repeats, so that a
// block lost, doubled or moved in a copy shows.
std::string Pattern(std::size_t size);

// The processes other than this one whose current directory is directory
// or one below it.
std::vector<int> ProcessesIn(const std::string& directory);
// Waits, at most timeoutMs, until no process but this one works in the
// directory (its current directory is directory, or one below it), as
// programs started detached by a program under test may outlive it for a
// moment. True when none is left.
bool WaitNoProcessIn(const std::string& directory, int timeoutMs);
// Kills every process but this one that works in the directory and waits
// for them to go (at most 10 s): the clean-up of a test whose programs
// started others that are not its children.
void EndProcessesIn(const std::string& directory);

struct ChildResult {
  int status = -1;    // exit status, or -1 when the child did not exit normally
  int signal = 0;     // the signal that ended it, if one did
  std::string out;    // what it wrote to standard output
  std::string err;    // what it wrote to standard error
};

// Runs body in a forked child whose standard output and error go to files;
// the child exits 0 when body returns. Waits for it and returns what it did.
ChildResult RunChild(const std::function<void()>& body);

// Runs a program with its arguments (argv[0] is the name it is started
// under), standard input from stdinText; captures its output and status.
ChildResult RunProgram(const std::string& path, const std::vector<std::string>& argv,
                       const std::string& stdinText = "");

// Runs the shell line in the current directory as uid, with gid as its only
// group: what it did. Needs root.
ChildResult RunAsUser(int uid, int gid, const std::string& line);
// RunAsUser as the second user, a stranger to the test's own (uid and gid
// 65534, no further groups).
ChildResult RunAsStranger(const std::string& line);

// The users of a shared project directory, for the tests of one: the user
// who runs a study and another member of the user's group, which neither
// the account files nor the group file know (so the group is no one's
// private group).
constexpr int SHARED_USER = 64101;
constexpr int SHARED_MEMBER = 64102;
constexpr int SHARED_GROUP = 64100;
// In a forked child: becomes uid with gid as its only group and mask as its
// file-creation mask; false when that failed.
bool BecomeUser(int uid, int gid, int mask);

}  // namespace testsupport
