/*
 * Implements the helpers declared in testsupport.h: scratch directories, file reads and writes,
 * scans of /proc, a tmpfs mounted in a private mount namespace, and functions run in a forked
 * child. RunProgram writes standard input to a capture file and hands an exec body to RunChild.
 * RunChild forks; the child points its descriptors at capture files and runs the body, while the
 * parent's Collect reaps it, reads the files and unlinks them. SmallDisk mounts in its
 * constructor, Fill starts one filler process, and Free kills it and deletes its file; the
 * destructor calls Free before it unmounts.
 */
#include "tests/support/testsupport.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

// The nftw callback. With FTW_DEPTH every entry is visited before its directory, so each directory
// is already empty when remove reaches it; a nonzero return stops the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

// $TMPDIR, or /tmp when it is unset or empty.
std::string TemporaryBase() {
  const char* base = getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

// mkstemp replaces the XXXXXX with a unique suffix and creates the file. It is closed here because
// the child reopens it by name, and Collect unlinks it.
std::string CapturePath(const char* what) {
  std::string path = TemporaryBase() + "/tessary-capture-" + what + "-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return path;
}

ChildResult Collect(pid_t pid, const std::string& outPath, const std::string& errPath) {
  ChildResult result;
  int status = 0;
  // Retries until the child is reaped, so a wait interrupted by a signal does not lose the status.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal keeps status -1; one that exits normally keeps signal 0.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return result;
}

// In a forked child: opens path with flags onto the descriptor target.
void Redirect(const std::string& path, int flags, int target) {
  // Has no O_CREAT: CapturePath made the file already. Exit code 125 tells a failed redirect apart
  // from the body's 0 and a failed exec's 127.
  int fd = open(path.c_str(), flags);
  if (fd < 0) _exit(125);
  if (fd == target) return;  // target was closed: the file landed on it
  dup2(fd, target);
  close(fd);
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = TemporaryBase() + "/tessary-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // Links in TMPDIR are resolved, so path_ can compare equal to the resolved /proc/PID/cwd links
  // that ProcessesIn reads.
  char* real = realpath(pattern.c_str(), nullptr);
  path_ = real ? real : pattern;
  free(real);
}

TempDir::~TempDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
    // Nothing sensible to do in a destructor; the directory is still removed.
  }
  // FTW_PHYS removes links without following them; 16 caps the descriptors nftw keeps open.
  nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

SmallDisk::SmallDisk(const std::string& directory, long size) : directory_(directory) {
  std::string options = "size=" + std::to_string(size) + ",mode=0700";
  // The tmpfs goes into a mount namespace of the process's own, and / is made recursively private
  // so the mount does not propagate outside it. On failure error_ is set, ready() is false and the
  // destructor skips umount2.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    error_ = std::string("no private mount namespace: ") + strerror(errno);
  } else if (mount("tessary-small", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    error_ = "cannot mount a small file system over " + directory + ": " + strerror(errno);
  }
}

SmallDisk::~SmallDisk() {
  Free();
  // MNT_DETACH detaches the mount even while files on it are still open.
  if (ready()) umount2(directory_.c_str(), MNT_DETACH);
}

bool SmallDisk::Fill(const std::string& path) {
  int ready[2];
  // Refuses a second filler while one is running.
  if (fillerPid_ >= 0 || pipe2(ready, O_CLOEXEC) != 0) return false;
  // Flushes stdio so output buffered before the fork is not written twice.
  fflush(nullptr);
  pid_t parent = getpid();
  fillerPid_ = fork();
  if (fillerPid_ == 0) {
    // The filler ends with the test, even one that is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may die before prctl takes effect; a changed parent catches that case.
    if (getppid() != parent) _exit(1);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    static const char block[4096] = {};
    // This loop never ends. After the disk is first full it retries every 2 ms and takes any room
    // freed since, but it reports over the pipe only once.
    for (bool told = false;; usleep(2000)) {
      while (fd >= 0 && write(fd, block, sizeof block) > 0) {
      }
      if (!told) {
        // errno comes from the write that stopped the inner loop; full is 1 only when the file
        // opened and that write hit ENOSPC.
        char full = fd >= 0 && errno == ENOSPC;
        (void)!write(ready[1], &full, 1);
        told = true;
      }
    }
  }
  close(ready[1]);
  char full = 0;
  // The parent closed its write end above, so if the filler dies before it reports, read returns 0
  // instead of blocking.
  bool filled = fillerPid_ > 0 && read(ready[0], &full, 1) == 1 && full;
  close(ready[0]);
  // Recorded even when the disk did not fill, so Free still removes the file.
  filler_ = path;
  return filled;
}

void SmallDisk::Free() {
  if (fillerPid_ > 0) {
    kill(fillerPid_, SIGKILL);
    waitpid(fillerPid_, nullptr, 0);
  }
  fillerPid_ = -1;
  if (!filler_.empty()) unlink(filler_.c_str());
  filler_.clear();
}

void TempDir::Chdir() {
  char buffer[4096];
  // previous_ is kept from the first call only, so the destructor restores the directory from
  // before any Chdir.
  if (previous_.empty() && getcwd(buffer, sizeof buffer)) previous_ = buffer;
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed: " + path_);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

void AppendFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot append to " + path);
  // A short write counts as a failure, which keeps each append to a single write.
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written) throw std::runtime_error("cannot append to " + path);
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  // Searching again from at + 1 counts overlaps: "aa" in "aaa" is found at 0 and 1, giving 2.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

void MakeDirs(const std::string& path) {
  // The search starts at index 1 so the leading "/" of an absolute path is not made as an empty
  // prefix. For "/a/b" it makes "/a", then "/a/b", when find returns npos.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string directory = path.substr(0, end);
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("cannot make the directory " + directory);
    }
    if (end == std::string::npos) return;
  }
}

bool CloseOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  if (!listing) return names;
  while (const dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

// lstat does not follow links, so directory links are not descended and only regular files are
// read.
std::vector<std::string> FilesHolding(const std::string& directory, const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& name : Entries(directory)) {
    std::string path = directory + "/" + name;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      std::vector<std::string> below = FilesHolding(path, text);
      found.insert(found.end(), below.begin(), below.end());
    } else if (S_ISREG(status.st_mode) && ReadFile(path).find(text) != std::string::npos) {
      found.push_back(path);
    }
  }
  return found;
}

std::vector<std::string> ProcessesHolding(const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& pid : Entries("/proc")) {
    // Only numeric names under /proc are processes. A process that ended or cannot be read gives
    // empty text and matches nothing.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const char* part : {"/cmdline", "/environ"}) {
      if (ReadFile("/proc/" + pid + part).find(text) != std::string::npos) found.push_back(pid + part);
    }
  }
  return found;
}

TraceFiles::~TraceFiles() {
  for (const std::string& path : Paths()) unlink(path.c_str());
}

std::vector<std::string> TraceFiles::Paths() const {
  std::vector<std::string> found;
  for (const std::string& name : Entries("/tmp")) {
    // For example, the prefix "t12" matches "ovt.t12.345".
    if (name.rfind("ovt." + prefix_, 0) == 0) found.push_back("/tmp/" + name);
  }
  return found;
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Byte i is the low 8 bits of i * 7919 + i / 251: i = 1 gives 7919 - 30 * 256 = 239.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
  return bytes;
}

std::vector<int> ProcessesIn(const std::string& directory) {
  std::vector<int> found;
  DIR* processes = opendir("/proc");
  if (!processes) return found;
  std::string self = std::to_string(getpid());
  while (const dirent* entry = readdir(processes)) {
    std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    char cwd[4096];
    // readlink does not null-terminate, so length bounds the string.
    ssize_t length = readlink(("/proc/" + pid + "/cwd").c_str(), cwd, sizeof cwd - 1);
    if (length <= 0) continue;
    std::string path(cwd, static_cast<std::size_t>(length));
    // The added "/" stops "/tmp/ab" from matching the directory "/tmp/a".
    if (path == directory || path.rfind(directory + "/", 0) == 0) found.push_back(std::stoi(pid));
  }
  closedir(processes);
  return found;
}

bool WaitNoProcessIn(const std::string& directory, int timeoutMs) {
  // Polls every 10 ms. waited counts only the sleeps, so the time spent scanning /proc is not
  // counted against timeoutMs.
  for (int waited = 0; !ProcessesIn(directory).empty(); waited += 10) {
    if (waited >= timeoutMs) return false;
    usleep(10000);
  }
  return true;
}

void EndProcessesIn(const std::string& directory) {
  for (pid_t pid : ProcessesIn(directory)) kill(pid, SIGKILL);
  WaitNoProcessIn(directory, 10000);
}

ChildResult RunChild(const std::function<void()>& body) {
  std::string outPath = CapturePath("out");
  std::string errPath = CapturePath("err");
  // Flushes stdio before the fork so the child does not repeat buffered output.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    Redirect(outPath, O_WRONLY | O_TRUNC, STDOUT_FILENO);
    Redirect(errPath, O_WRONLY | O_TRUNC, STDERR_FILENO);
    body();
    // _exit does not flush stdio or run static destructors, so what body printed is flushed here
    // first.
    fflush(nullptr);
    _exit(0);
  }
  return Collect(pid, outPath, errPath);
}

ChildResult RunProgram(const std::string& path, const std::vector<std::string>& argv,
                       const std::string& stdinText) {
  std::string inPath = CapturePath("in");
  WriteFile(inPath, stdinText);
  ChildResult result = RunChild([&] {
    Redirect(inPath, O_RDONLY, STDIN_FILENO);
    std::vector<char*> args;
    // execv needs a null-terminated array of non-const pointers. These point into argv, which
    // outlives the call.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(path.c_str(), args.data());
    // Reached only when exec failed.
    _exit(127);
  });
  unlink(inPath.c_str());
  return result;
}

ChildResult RunAsUser(int uid, int gid, const std::string& line) {
  // setpriv sets the real and effective ids, drops the supplementary groups, then runs the line
  // with /bin/sh -c.
  return RunProgram("/usr/bin/setpriv", {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                         "--clear-groups", "/bin/sh", "-c", line});
}

ChildResult RunAsStranger(const std::string& line) { return RunAsUser(65534, 65534, line); }

bool BecomeUser(int uid, int gid, int mask) {
  // Groups and gid change before the uid, because a process that has dropped root cannot change
  // them afterwards. The umask is set even when a later step fails.
  umask(static_cast<mode_t>(mask));
  return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0;
}

}  // namespace testsupport
