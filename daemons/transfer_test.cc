/*
 * Exercises the transfer functions over a Channel, whose end a sends and whose end b receives,
 * with frames written raw by Frame and Text or by the functions themselves. When both sides must
 * run at once, the sender runs on its own thread (std::async or std::thread) while the test thread
 * receives. Tests that change process-wide state (resource limits, signal handling, alarms, error
 * output) run inside testsupport::RunChild, whose result gives the child's standard output,
 * standard error and any terminating signal. Most tests change into a fresh TempDir first, so
 * relative paths land there and Entries can check that nothing else was left behind.
 */
#include "daemons/transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/mem.h"
#include "common/msg.h"
#include "common/net.h"
#include "tests/support/net.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::Exists;
using testsupport::Pattern;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

using testsupport::Channel;
using testsupport::Frame;
using testsupport::NextText;

// The raw bytes of a text message, for Channel::Raw, read back on the other end by NextText.
std::string Text(const std::string& text) { return testsupport::TextFrame(text); }

// The names in a directory, sorted.
std::vector<std::string> Entries(const std::string& directory) {
  // Sorted so that tests can compare with a fixed list whatever order the directory listing gives.
  std::vector<std::string> names = testsupport::Entries(directory);
  std::sort(names.begin(), names.end());
  return names;
}

// The peer of fs_sendfile and fs_sendtree: receives every "put PATH" into
// PATH and answers "OK" or "not OK" until the channel ends; the paths put.
std::vector<std::string> ServePuts(int fd) {
  std::vector<std::string> puts;
  // An empty text is taken as the end of the channel, so the loop stops once the sender calls
  // CloseA; an announcement other than "put " (such as "putexec") fails the expectation but is
  // still served.
  for (std::string request; !(request = NextText(fd)).empty();) {
    EXPECT_EQ(request.rfind("put ", 0), 0u) << request;
    std::string path = request.substr(4);
    puts.push_back(path);
    // fs_recvfile consumes the transfer whether or not it succeeds, so a reply always follows its
    // own transfer and the next request is read in step.
    msg_send(fd, fs_recvfile(fd, path.c_str()) >= 0 ? "OK" : "not OK");
  }
  return puts;
}

// The blocks here are 10240 bytes: 25000 bytes go as 10240 + 10240 + (25000 - 20480 = 4520), and
// an empty file is the closing empty frame alone.
TEST(SendData, FileTravelsInBlocksClosedByAnEmptyFrame) {
  const struct {
    std::size_t size;
    std::vector<int> frames;
  } cases[] = {
      {25000, {10240, 10240, 4520}},
      {10240, {10240}},
      {1, {1}},
      {0, {}},
  };
  TempDir dir;
  dir.Chdir();
  for (const auto& c : cases) {
    Channel channel;
    std::string content = Pattern(c.size);
    WriteFile("source", content);
    auto sent = std::async(std::launch::async, [&] { return fs_senddata(channel.a, "source"); });
    std::vector<int> frames;
    std::string received;
    char* block;
    int length;
    // Larger than one block, so each data frame arrives whole.
    static char buffer[20000];
    // The loop ends on the empty frame (length 0) or on an error (negative), which the next
    // expectation tells apart.
    while ((length = msg_recvframe(channel.b, buffer, sizeof buffer, &block)) > 0) {
      frames.push_back(length);
      received.append(block, static_cast<std::size_t>(length));
    }
    EXPECT_EQ(length, 0) << c.size;
    EXPECT_EQ(frames, c.frames) << c.size;
    EXPECT_EQ(received, content) << c.size;
    EXPECT_EQ(sent.get(), static_cast<long>(c.size));
  }
}

// fs_senddata fails but still sends the empty frame, so the receiver reads a zero-byte transfer
// and the next message is "next", not a stray frame.
TEST(SendData, MissingSourceStillEndsTheTransfer) {
  TempDir dir;
  dir.Chdir();
  Channel channel;
  EXPECT_EQ(fs_senddata(channel.a, "missing"), -1);
  channel.Raw(Text("next"));
  EXPECT_EQ(fs_recvdata(channel.b, open("/dev/null", O_WRONLY | O_CLOEXEC)), 0);
  EXPECT_EQ(NextText(channel.b), "next");
}

TEST(RecvFile, WholeTransfersReplaceTheTarget) {
  TempDir dir;
  dir.Chdir();
  const struct {
    const char* what;
    std::string content;
    const char* target;
  } cases[] = {
      {"three blocks", Pattern(25000), "copy"},
      {"empty file", "", "empty"},
      {"into missing directories", "deep", "new/sub/dir/file"},
      {"over an existing file", "short", "existing"},
  };
  // Five thousand bytes replaced by five shows the target is not left with a tail of its old
  // content.
  WriteFile("existing", std::string(5000, 'o'));
  for (const auto& c : cases) {
    Channel channel;
    WriteFile("source", c.content);
    auto sent = std::async(std::launch::async, [&] { return fs_senddata(channel.a, "source"); });
    EXPECT_EQ(fs_recvfile(channel.b, c.target), static_cast<long>(c.content.size())) << c.what;
    EXPECT_EQ(sent.get(), static_cast<long>(c.content.size())) << c.what;
    EXPECT_TRUE(Exists(c.target)) << c.what;
    EXPECT_EQ(ReadFile(c.target), c.content) << c.what;
  }
  // Only the targets, the source and the made directory "new" remain: no temporary file survives a
  // successful receive.
  EXPECT_EQ(Entries(dir.path()),
            (std::vector<std::string>{"copy", "empty", "existing", "new", "source"}));
}

TEST(RecvFile, FramesOfAnyLengthAreAccepted) {
  TempDir dir;
  dir.Chdir();
  Channel channel;
  std::string big = Pattern(30000);
  // Frames of 3, 30000 and 3 bytes, the middle one longer than a send block: 30006 bytes in all.
  std::thread sender([&] { channel.Raw(Frame("abc") + Frame(big) + Frame("xyz") + Frame("")); });
  EXPECT_EQ(fs_recvfile(channel.b, "target"), 30006);
  sender.join();
  EXPECT_EQ(ReadFile("target"), "abc" + big + "xyz");
}

// Each case leaves the connection without its closing empty frame, so fs_recvfile must fail and
// keep the old target.
TEST(RecvFile, BrokenTransferLeavesTheTargetAsItWas) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no empty frame", Frame("new data")},
      {"cut inside a header", Frame("new data") + std::string("\0\0", 2)},
      {"cut inside a payload", Frame("new data").substr(0, 8)},
      {"a frame over the limit", Frame("new") + std::string("\x00\x10\x00\x01", 4)},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Chdir();
    WriteFile("target", "old content");
    Channel channel;
    channel.Raw(c.bytes);
    // Closing the sending end makes the receiver see the end of the connection instead of waiting
    // for more bytes.
    channel.CloseA();
    EXPECT_EQ(fs_recvfile(channel.b, "target"), -1) << c.what;
    EXPECT_EQ(ReadFile("target"), "old content") << c.what;
    // The half-written copy is removed: the directory holds only the original target.
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"target"}) << c.what;
  }
}

// A hard link into another directory keeps its content; a symbolic link is
// replaced, never written through, as with local copy targets.
TEST(RecvFile, NeverWritesThroughALink) {
  TempDir dir;
  dir.Chdir();
  ASSERT_EQ(mkdir("mine", 0700), 0);
  ASSERT_EQ(mkdir("theirs", 0700), 0);
  WriteFile("theirs/file", "their data");
  // mine/file and theirs/file are one inode, so writing into mine/file in place would change
  // theirs/file.
  ASSERT_EQ(link("theirs/file", "mine/file"), 0);
  ASSERT_EQ(symlink("../theirs/file", "mine/link"), 0);
  for (const char* target : {"mine/file", "mine/link"}) {
    Channel channel;
    channel.Raw(Frame("received") + Frame(""));
    EXPECT_EQ(fs_recvfile(channel.b, target), 8) << target;
    EXPECT_EQ(ReadFile(target), "received") << target;
    EXPECT_EQ(ReadFile("theirs/file"), "their data") << target;
    struct stat status;
    ASSERT_EQ(lstat(target, &status), 0);
    // lstat, not stat, so a symbolic link still at the target would fail this check.
    EXPECT_TRUE(S_ISREG(status.st_mode)) << target;
  }
}

// A new file is not executable unless it comes as the copy of an executable
// one ("putexec"): 0666 or 0777 less the mask.
TEST(RecvFile, KeepsTheModeOfTheFileItReplaces) {
  TempDir dir;
  dir.Chdir();
  WriteFile("script", "old");
  ASSERT_EQ(chmod("script", 0750), 0);
  WriteFile("data", "old");
  ASSERT_EQ(chmod("data", 0640), 0);
  // A known mask makes the new modes predictable: 0666 & ~022 = 0644 and 0777 & ~022 = 0755; the
  // old mask is restored after the receives.
  mode_t mask = umask(022);
  Channel channel;
  // Four transfers back to back, each taken by one fs_recvfile in turn: "#!/bin/sh\n" and "now a
  // tool" are 10 bytes, "new" 3 and "tool" 4.
  channel.Raw(Frame("#!/bin/sh\n") + Frame("") + Frame("new") + Frame("") + Frame("tool") + Frame("") +
              Frame("now a tool") + Frame(""));
  EXPECT_EQ(fs_recvfile(channel.b, "script"), 10);
  EXPECT_EQ(fs_recvfile(channel.b, "fresh"), 3);
  EXPECT_EQ(fs_recvfile(channel.b, "tool", 0777), 4);
  EXPECT_EQ(fs_recvfile(channel.b, "data", 0777), 10);
  umask(mask);
  // script keeps its 0750, fresh and tool get the default less the mask, and data, received with
  // 0777, goes from 0640 to 0750.
  const std::pair<const char*, unsigned> modes[] = {
      {"script", 0750}, {"fresh", 0644}, {"tool", 0755}, {"data", 0750}};
  struct stat status;
  for (const auto& [name, mode] : modes) {
    ASSERT_EQ(stat(name, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode) << name;
  }

  // Another user's file writable by all lends its mode to nothing: they
  // must not be able to write into what replaced it.
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  WriteFile("planted", "theirs");
  ASSERT_EQ(chmod("planted", 0666), 0);
  // 65534 is just a uid other than root's; chown to it needs root, hence the skip above.
  ASSERT_EQ(chown("planted", 65534, 65534), 0);
  channel.Raw(Frame("ours") + Frame(""));
  mask = umask(022);
  EXPECT_EQ(fs_recvfile(channel.b, "planted"), 4);
  umask(mask);
  ASSERT_EQ(stat("planted", &status), 0);
  // The replacement belongs to the receiving user and gets 0644 (0666 less the mask), not the
  // planted file's 0666.
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// Anything but a regular file at the target is refused (never replaced by
// one: as root, a receive onto /dev/null would replace the device).
TEST(RecvFile, UnwritableTargetConsumesTheTransfer) {
  TempDir dir;
  dir.Chdir();
  WriteFile("plain", "a file, not a directory");
  ASSERT_EQ(mkdir("directory", 0700), 0);
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  // A path through a regular file, a directory, an empty path, a FIFO and a device: each is
  // refused, and "after" coming next shows the whole transfer was read.
  for (const char* target : {"plain/inside", "directory", "", "fifo", "/dev/null"}) {
    Channel channel;
    channel.Raw(Frame("data") + Frame("more") + Frame("") + Text("after"));
    EXPECT_EQ(fs_recvfile(channel.b, target), -1) << target;
    EXPECT_EQ(NextText(channel.b), "after") << target;
  }
  // Nothing was created, and the FIFO and the device are still what they were.
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"directory", "fifo", "plain"}));
  EXPECT_EQ(Entries(dir / "directory"), std::vector<std::string>{});
  struct stat status;
  ASSERT_EQ(lstat("fifo", &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  ASSERT_EQ(stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

// A file that cannot be written whole (here: over the file-size limit, as a
// full disk would stop it) is reported with the system's reason, and the
// old target stays.
TEST(RecvFile, AFailedWriteNamesTheFileAndWhy) {
  TempDir dir;
  dir.Chdir();
  WriteFile("target", "old");
  auto result = testsupport::RunChild([] {
    error_seton(OUT_STDERR);
    // With SIGXFSZ ignored, a write past the file-size limit fails with EFBIG instead of ending
    // the process.
    signal(SIGXFSZ, SIG_IGN);
    // 100 bytes against a 1000-byte transfer, so the write fails part-way.
    const rlimit small{100, 100};
    // Exit code 3 reports that the limit could not be set.
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(3);
    Channel channel;
    channel.Raw(Frame(std::string(1000, 'x')) + Frame("") + Text("after"));
    long got = fs_recvfile(channel.b, "target");
    printf("%ld %s\n", got, NextText(channel.b).c_str());
  });
  EXPECT_EQ(result.out, "-1 after\n");
  EXPECT_NE(result.err.find(std::string("Unable to write file \"target\": ") + strerror(EFBIG) + ".\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadFile(dir / "target"), "old");
}

TEST(RecvData, WriteFailureKeepsTheChannelInStepAndClosesTheOutput) {
  Channel channel;
  // Every write to /dev/full fails (ENOSPC), while the frames still have to be read.
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  channel.Raw(Frame("one") + Frame("two") + Frame("") + Text("after"));
  EXPECT_EQ(fs_recvdata(channel.b, full), -1);
  // F_GETFD fails on a closed descriptor, showing fs_recvdata closed its output even after the
  // write error.
  EXPECT_EQ(fcntl(full, F_GETFD), -1);  // closed
  EXPECT_EQ(NextText(channel.b), "after");

  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  channel.Raw(Frame("one") + Frame("two") + Frame(""));
  // Three and three bytes: "onetwo".
  EXPECT_EQ(fs_recvdata(channel.b, pipeFds[1]), 6);
  char bytes[8] = "";
  EXPECT_EQ(read(pipeFds[0], bytes, sizeof bytes), 6);
  EXPECT_EQ(std::string(bytes, 6), "onetwo");
  close(pipeFds[0]);

  // A pipe without a reader is a failed write, not a SIGPIPE.
  auto result = testsupport::RunChild([&] {
    int lonely[2];
    if (pipe2(lonely, O_CLOEXEC) != 0) _exit(3);
    // With its only read end closed, writing to the pipe fails with EPIPE or raises SIGPIPE.
    close(lonely[0]);
    channel.Raw(Frame("one") + Frame("") + Text("after"));
    long written = fs_recvdata(channel.b, lonely[1]);
    printf("%ld %s\n", written, NextText(channel.b).c_str());
  });
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.out, "-1 after\n");
}

// A source that fails to read part-way never ends with the empty frame: the
// channel is shut down, so the receiver keeps its old file and the sender
// fails.
TEST(SendData, ReadErrorPartWayBreaksTheChannelOff) {
  TempDir dir;
  dir.Chdir();
  WriteFile("target", "good old content");
  // /proc/self/mem reads the pages that are mapped and fails at the first
  // that is not: one mapped page, then a hole.
  long page = sysconf(_SC_PAGESIZE);
  char* pages = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  std::memset(pages, 'x', page);
  ASSERT_EQ(munmap(pages + page, page), 0);
  int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(memory, 0);
  // In /proc/self/mem the file offset is the virtual address, so the mapping's address is used as
  // the seek position.
  ASSERT_EQ(lseek(memory, reinterpret_cast<off_t>(pages), SEEK_SET), reinterpret_cast<off_t>(pages));

  Channel channel;
  EXPECT_EQ(fs_sendopen(channel.a, memory), -1);
  // The sender shut the channel down without an empty frame, so the receive fails and the target
  // keeps its old content.
  EXPECT_EQ(fs_recvfile(channel.b, "target"), -1);
  EXPECT_EQ(ReadFile("target"), "good old content");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"target"});
  close(memory);
  munmap(pages, page);
}

// Only regular files are sent; a FIFO among the sources never blocks.
TEST(SendFile, AFifoSourceIsRefused) {
  TempDir dir;
  dir.Chdir();
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  auto result = testsupport::RunChild([] {
    // SIGALRM ends the child by default, so a hang shows up as a signal instead of a stuck test.
    alarm(10);  // a blocking open would end the child
    Channel channel;
    long data = fs_senddata(channel.a, "fifo");
    int file = fs_sendfile(channel.a, "fifo", "remote");
    msg_send(channel.a, "sentinel");
    char buffer[8];
    char* frame;
    // The transfer of fs_senddata is its empty frame alone; fs_sendfile
    // announced nothing.
    int first = msg_recvbuf(channel.b, buffer, sizeof buffer, &frame);
    printf("%ld %d %d %s\n", data, file, first, NextText(channel.b).c_str());
  });
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.out, "-1 -1 0 sentinel\n");
}

// The copy of an executable file is announced so that the peer makes it
// executable too.
TEST(SendFile, AnExecutableFileIsAnnouncedAsSuch) {
  TempDir dir;
  dir.Chdir();
  WriteFile("tool", "#!/bin/sh\n");
  // Any execute bit makes fs_sendfile announce "putexec", and the peer receives with 0777.
  ASSERT_EQ(chmod("tool", 0700), 0);
  Channel channel;
  auto result = std::async(std::launch::async, [&] { return fs_sendfile(channel.a, "tool", "copy"); });
  EXPECT_EQ(NextText(channel.b), "putexec copy");
  EXPECT_EQ(fs_recvfile(channel.b, "copy", 0777), 10);
  msg_send(channel.b, "OK");
  EXPECT_EQ(result.get(), 0);
}

TEST(SendFile, ReplyDecidesTheResult) {
  TempDir dir;
  dir.Chdir();
  WriteFile("local", Pattern(12345));
  for (const char* reply : {"OK", "not OK"}) {
    Channel channel;
    auto result = std::async(std::launch::async,
                             [&] { return fs_sendfile(channel.a, "local", "remote/copy"); });
    EXPECT_EQ(NextText(channel.b), "put remote/copy");
    EXPECT_EQ(fs_recvfile(channel.b, "received"), 12345);
    msg_send(channel.b, reply);
    // The file arrives either way; only the reply turns the result into 0 or -1.
    EXPECT_EQ(result.get(), std::string(reply) == "OK" ? 0 : -1) << reply;
    EXPECT_EQ(ReadFile("received"), Pattern(12345));
  }
}

TEST(SendFile, UnsendableSourceAnnouncesNothing) {
  TempDir dir;
  dir.Chdir();
  ASSERT_EQ(mkdir("folder", 0700), 0);
  WriteFile("local", "data");
  const struct {
    const char* local;
    std::string remote;
  } cases[] = {
      {"missing", "target"},
      {"folder", "target"},
      {"local", std::string(FS_PUTMAX - 3, 'r')},  // "put " and this is one too long
  };
  for (const auto& c : cases) {
    Channel channel;
    EXPECT_EQ(fs_sendfile(channel.a, c.local, c.remote.c_str()), -1) << c.local;
    msg_send(channel.a, "sentinel");
    EXPECT_EQ(NextText(channel.b), "sentinel") << c.local;  // nothing came before it
  }
  // The longest remote path that fits the message, made of directories.
  std::string longest;
  while (longest.size() + 9 < static_cast<std::size_t>(FS_PUTMAX - 4)) longest += "abcdefgh/";
  longest.append(FS_PUTMAX - 4 - longest.size(), 'f');
  Channel channel;
  auto peer = std::async(std::launch::async, [&] { return ServePuts(channel.b); });
  EXPECT_EQ(fs_sendfile(channel.a, "local", longest.c_str()), 0);
  // Closing the channel ends ServePuts's loop, so peer.get() returns.
  channel.CloseA();
  EXPECT_EQ(peer.get(), std::vector<std::string>{longest});
}

TEST(SendTree, EveryFileArrivesUnderTheRemoteDirectory) {
  TempDir dir;
  dir.Chdir();
  ASSERT_EQ(mkdir("tree", 0700), 0);
  ASSERT_EQ(mkdir("tree/sub", 0700), 0);
  ASSERT_EQ(mkdir("tree/sub/deeper", 0700), 0);
  ASSERT_EQ(mkdir("tree/empty", 0700), 0);
  WriteFile("tree/a.txt", "alpha");
  WriteFile("tree/sub/b.txt", "");
  WriteFile("tree/sub/deeper/c.bin", Pattern(20000));
  ASSERT_EQ(symlink("sub/b.txt", "tree/link"), 0);  // sent as the file it names
  Channel channel;
  auto peer = std::async(std::launch::async, [&] { return ServePuts(channel.b); });
  EXPECT_EQ(fs_sendtree(channel.a, "tree", "copy/of"), 0);
  channel.CloseA();
  std::vector<std::string> puts = peer.get();
  // Sorted because the walk's order is not fixed.
  std::sort(puts.begin(), puts.end());
  EXPECT_EQ(puts, (std::vector<std::string>{"copy/of/a.txt", "copy/of/link", "copy/of/sub/b.txt",
                                            "copy/of/sub/deeper/c.bin"}));
  EXPECT_EQ(ReadFile("copy/of/a.txt"), "alpha");
  // The link was sent as the empty file it names, under its own name.
  EXPECT_EQ(ReadFile("copy/of/link"), "");
  EXPECT_EQ(ReadFile("copy/of/sub/deeper/c.bin"), Pattern(20000));
  EXPECT_FALSE(Exists("copy/of/empty"));  // only files are reproduced
}

TEST(SendTree, FailuresAreCountedAndTheWalkGoesOn) {
  TempDir dir;
  dir.Chdir();
  ASSERT_EQ(mkdir("tree", 0700), 0);
  WriteFile("tree/good", "good");
  // A dangling link, a link back to the walk's start and a FIFO each fail; only "good" is sent.
  ASSERT_EQ(symlink("missing", "tree/dangling"), 0);
  ASSERT_EQ(symlink(".", "tree/loop"), 0);      // leads back to the walk's start
  ASSERT_EQ(mkfifo("tree/fifo", 0600), 0);      // neither file nor directory
  auto child = testsupport::RunChild([] {
    error_seton(OUT_STDERR);
    Channel channel;
    auto peer = std::async(std::launch::async, [&] { return ServePuts(channel.b); });
    int result = fs_sendtree(channel.a, "tree", "out");
    channel.CloseA();
    printf("%d %zu\n", result, peer.get().size());
    fflush(stdout);
  });
  // -1 because something failed, and one put because the walk went on past the failures to send
  // "good".
  EXPECT_EQ(child.out, "-1 1\n");
  EXPECT_EQ(ReadFile("out/good"), "good");
  EXPECT_NE(child.err.find("File \"tree/fifo\" is a FIFO, not a regular file: it is not read\n"), std::string::npos)
      << child.err;
  EXPECT_NE(child.err.find("\"tree/loop\" leads back into itself"), std::string::npos)
      << child.err;

  auto missing = testsupport::RunChild([] {
    error_seton(OUT_STDERR);
    Channel channel;
    printf("%d", fs_sendtree(channel.a, "nowhere", "out"));
  });
  EXPECT_EQ(missing.out, "-1");
  // A missing local directory sends nothing and reports the failed traversal as a user notice.
  EXPECT_EQ(missing.err, "*** User notice - file system ***\nUnable to traverse directory \"nowhere\"\n");
}

}  // namespace
