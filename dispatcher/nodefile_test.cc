/*
 * Tests readservers on files written to a temporary directory. They cover how each line's words
 * become a node, which lines are skipped, the warning for a file that others can read, the refusal
 * of a file that others could change, and a missing file. Cases that check messages run the reader
 * in a child through RunChild, with errors sent to stderr, so that the captured output can be
 * compared. ReadNodes turns each node into one string, so a whole node list is compared at once.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "dispatcher/run.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::ChildResult;
using testsupport::RunChild;
using testsupport::TempDir;
using testsupport::WriteFile;

// A null field shows as "(none)", so an absent word is told apart from a present one.
std::string Shown(const char* text) { return text ? text : "(none)"; }

// Each node as "name host user password version".
std::vector<std::string> ReadNodes(const std::string& path) {
  List* nodes = nodelistnew();
  EXPECT_EQ(readservers(path.c_str(), nodes), 0);
  std::vector<std::string> shown;
  for (auto* n = static_cast<Node*>(list_first(nodes)); n; n = static_cast<Node*>(list_next(nodes))) {
    shown.push_back(Shown(n->name) + " " + Shown(n->host) + " " + Shown(n->user) + " " +
                    Shown(n->password) + " " + std::to_string(n->version));
    // Every node starts down with no socket, as newnode sets it.
    EXPECT_EQ(n->status, NODE_DOWN);
    EXPECT_EQ(n->socket, -1);
  }
  list_destroy(nodes);
  return shown;
}

TEST(NodeFile, WordsMakeHostUserPasswordAndVersion) {
  TempDir dir;
  std::string longHost(300, 'h');
  // Each line tests one rule. Three words whose third is digits give a version and no password,
  // while a non-digit third stays a password. With four words the third is always the password.
  // Tabs separate words and a fifth word is ignored. "12abc" gives version 12 and "x9" gives 0. A
  // 300-character host checks that long lines are read whole, and a first word starting with "#"
  // skips the line.
  WriteFile(dir / "nodes",
            "alpha\n"
            "# a comment line\n"
            "\n"
            "   \t \n"
            "beta bob 7\n"
            "gamma carol pw\n"
            "delta dave 123 4\n"
            "eps\terin\tsecret\t12abc extra words\n"
            "zeta zoe $alpha x9\n" +
            longHost + " user\n" + "#x not a node\n" + "eta eve pw 99999999999\n");
  // Names count only the nodes read, so the skipped lines take no number; 99999999999 stops at
  // 2147483647.
  EXPECT_EQ(ReadNodes(dir / "nodes"), (std::vector<std::string>{
                                          "0 alpha (none) (none) 0",
                                          "1 beta bob (none) 7",
                                          "2 gamma carol pw 0",
                                          "3 delta dave 123 4",
                                          "4 eps erin secret 12",
                                          "5 zeta zoe $alpha 0",
                                          "6 " + longHost + " user (none) 0",
                                          "7 eta eve pw 2147483647",
                                      }));
}

TEST(NodeFile, EmptyFileGivesNoNodes) {
  TempDir dir;
  WriteFile(dir / "nodes", "# only a comment\n");
  // A file with only comments still reads successfully but gives no nodes.
  EXPECT_TRUE(ReadNodes(dir / "nodes").empty());
}

TEST(NodeFile, AFileOthersCanReadDrawsAWarning) {
  TempDir dir;
  struct Case {
    std::string text;
    mode_t mode;
    bool warned;
  };
  // Readability draws the warning even without a password: "h u 3" holds a version only, yet at
  // 0644 or 0604 it is warned about.
  for (const Case& c : std::vector<Case>{{"h u pw\n", 0644, true},
                                         {"h u pw\n", 0640, true},
                                         {"h u pw\n", 0600, false},
                                         {"h u 3\n", 0644, true},
                                         {"h u 3\n", 0604, true},
                                         {"h u 3\n", 0600, false}}) {
    WriteFile(dir / "nodes", c.text);
    chmod((dir / "nodes").c_str(), c.mode);
    std::string path = dir / "nodes";
    ChildResult child = RunChild([&] {
      error_seton(OUT_STDERR);
      List* nodes = nodelistnew();
      readservers(path.c_str(), nodes);
    });
    EXPECT_EQ(child.err.find("readable by group or others") != std::string::npos, c.warned)
        << c.text << " " << c.mode << child.err;
  }
}

// The node file chooses the hosts that get the user's passwords: one that
// another user owns or could change, or another user's link to one, is
// ignored with a warning and gives no node.
TEST(NodeFile, AFileOthersCouldChangeIsIgnoredWithAWarning) {
  struct Case {
    const char* name;
    mode_t mode;
    bool theirs;      // the file is given to another user
    bool theirslink;  // the name is another user's link to the file
    const char* reason;
  };
  std::vector<Case> cases = {{"group-writable", 0620, false, false, "it is writable by group or others"},
                             {"writable by others", 0602, false, false, "it is writable by group or others"}};
  // Handing a file or a link to another user needs root, so those cases run only as root.
  if (geteuid() == 0) {
    cases.push_back({"another user's", 0600, true, false, "it is owned by another user"});
    cases.push_back({"another user's link", 0600, false, true, "it is a symbolic link owned by another user"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "real", "h u pw\n");
    ASSERT_EQ(chmod((dir / "real").c_str(), c.mode), 0);
    if (c.theirs) {
      ASSERT_EQ(chown((dir / "real").c_str(), 65534, 65534), 0);
    }
    // The path read is always a symbolic link to "real", so every check is made through a link.
    ASSERT_EQ(symlink("real", (dir / "nodes").c_str()), 0);
    if (c.theirslink) {
      ASSERT_EQ(lchown((dir / "nodes").c_str(), 65534, 65534), 0);
    }
    std::string path = dir / "nodes";
    ChildResult child = RunChild([&] {
      error_seton(OUT_STDERR);
      List* nodes = nodelistnew();
      printf("%d %d\n", readservers(path.c_str(), nodes), list_count(nodes));
    });
    EXPECT_EQ(child.out, "-1 0\n");
    // The warning is the whole of stderr: readservers adds no "Unable to open" notice when the
    // open was refused.
    EXPECT_EQ(child.err, "*** Warning - file system ***\nNode file \"" + path + "\" ignored: " + c.reason + "\n");
  }
}

TEST(NodeFile, MissingFileIsANotice) {
  TempDir dir;
  std::string path = dir / "none";
  ChildResult child = RunChild([&] {
    error_seton(OUT_STDERR);
    List* nodes = nodelistnew();
    printf("%d\n", readservers(path.c_str(), nodes));
  });
  EXPECT_EQ(child.out, "-1\n");
  EXPECT_NE(child.err.find("Unable to open file \"" + path + "\".\n"), std::string::npos);
}

TEST(NodeFile, IsNumber) {
  // The empty string counts as a number, while a sign or a trailing letter does not.
  EXPECT_EQ(IsNumber(""), 1);
  EXPECT_EQ(IsNumber("0123"), 1);
  EXPECT_EQ(IsNumber("12a"), 0);
  EXPECT_EQ(IsNumber("-1"), 0);
}

}  // namespace
