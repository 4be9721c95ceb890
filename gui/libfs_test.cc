// The compiled-in library scripts and the filesystem that serves them.
#include "gui/libfs.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "tests/support/testsupport.h"

namespace {

using testsupport::ReadFile;

// Each compiled-in file is the installed one, byte for byte.
TEST(Libfs, TheCompiledInScriptsAreTheInstalledOnesUnedited) {
  // Each table name must start with one of these two prefixes; the matching entry of installed is
  // the directory whose file it should equal, e.g. "tk8.6/ttk/ttk.tcl" maps to TESSARY_TK_SCRIPTS
  // + "/ttk/ttk.tcl".
  const std::string installed[] = {TESSARY_TCL_SCRIPTS, TESSARY_TK_SCRIPTS};
  const std::string prefixes[] = {"tcl8.6/", "tk8.6/"};
  // Without this bound an empty or truncated table would pass the loop below vacuously.
  ASSERT_GT(GuiLibraryFileCount, 50u);
  for (std::size_t i = 0; i < GuiLibraryFileCount; ++i) {
    std::string name = GuiLibraryFiles[i].name;
    std::string path;
    // A name that matches neither prefix leaves path empty, which the assertion below reports with
    // the name.
    for (int which = 0; which < 2; ++which) {
      if (name.compare(0, prefixes[which].size(), prefixes[which]) == 0) {
        path = installed[which] + "/" + name.substr(prefixes[which].size());
      }
    }
    ASSERT_FALSE(path.empty()) << name;
    // The expected text is built from text and size rather than from the NUL, so any embedded NUL
    // byte is compared too.
    EXPECT_EQ(std::string(GuiLibraryFiles[i].text, GuiLibraryFiles[i].size), ReadFile(path)) << name;
    // The byte just past size must be the terminating NUL that GuiLibraryFile promises.
    EXPECT_EQ(GuiLibraryFiles[i].text[GuiLibraryFiles[i].size], '\0') << name;
  }
  // What start-up evaluates is among them.
  for (const char* needed : {"tcl8.6/init.tcl", "tcl8.6/tclIndex", "tk8.6/tk.tcl", "tk8.6/bgerror.tcl",
                             "tk8.6/dialog.tcl", "tk8.6/focus.tcl", "tk8.6/obsolete.tcl", "tk8.6/optMenu.tcl",
                             "tk8.6/palette.tcl", "tk8.6/tearoff.tcl", "tk8.6/ttk/ttk.tcl", "tk8.6/msgs/de.msg"}) {
    // LibfsFind looks names up by their path below the root, without LIBFS_ROOT in front.
    EXPECT_NE(LibfsFind(needed), nullptr) << needed;
  }
}

// The mount is per process and lasts across tests, while each test gets a fresh interpreter, so no
// variable, procedure or channel carries from one test to the next.
class LibfsTcl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Tcl_FindExecutable has to run before LibfsMount.
    Tcl_FindExecutable(nullptr);
    LibfsMount();
    LibfsMount();  // a second mount changes nothing
  }
  void SetUp() override { interp_ = Tcl_CreateInterp(); }
  void TearDown() override { Tcl_DeleteInterp(interp_); }
  // The script's result, or "error: " and the message.
  std::string Eval(const std::string& script) {
    int code = Tcl_Eval(interp_, script.c_str());
    // An error comes back as text so that one string comparison checks both the code and the
    // message.
    return (code == TCL_OK ? "" : "error: ") + std::string(Tcl_GetStringResult(interp_));
  }
  Tcl_Interp* interp_ = nullptr;
};

// The cases cover queries, reading, globbing below the root and its subdirectories, a missing
// file, and writes, deletes and directory creation, which fail with "read-only file system".
TEST_F(LibfsTcl, TclSeesTheFilesAndDirectoriesBelowTheRoot) {
  const GuiLibraryFile* tk = LibfsFind("tk8.6/tk.tcl");
  ASSERT_NE(tk, nullptr);
  std::string root = LIBFS_ROOT;
  struct Case {
    std::string script;
    std::string result;
  } cases[] = {
      {"file isdirectory " + root, "1"},
      {"file isdirectory " + root + "/tk8.6/ttk", "1"},
      {"file isfile " + root + "/tk8.6/tk.tcl", "1"},
      {"file exists " + root + "/tk8.6/nothing.tcl", "0"},
      {"file size " + root + "/tk8.6/tk.tcl", std::to_string(tk->size)},
      {"file readable " + root + "/tk8.6/tk.tcl", "1"},
      {"file writable " + root + "/tk8.6/tk.tcl", "0"},
      {"set f [open " + root + "/tk8.6/tk.tcl]; set t [read $f]; close $f; string length $t",
       std::to_string(tk->size)},
      {"lsort [glob -tails -directory " + root + " *]", "tcl8.6 tk8.6"},
      {"lsort [glob -tails -directory " + root + "/tk8.6 -types d *]", "msgs ttk"},
      {"llength [glob -directory " + root + "/tk8.6/msgs de*.msg]", "1"},
      {"glob -nocomplain -directory " + root + "/tk8.6 nothing*", ""},
      {"open " + root + "/tk8.6/nothing.tcl",
       "error: couldn't open \"" + root + "/tk8.6/nothing.tcl\": no such file or directory"},
      {"open " + root + "/tk8.6/tk.tcl w",
       "error: couldn't open \"" + root + "/tk8.6/tk.tcl\": read-only file system"},
      {"file delete " + root + "/tk8.6/tk.tcl",
       "error: error deleting \"" + root + "/tk8.6/tk.tcl\": read-only file system"},
      {"file mkdir " + root + "/new",
       "error: can't create directory \"" + root + "/new\": read-only file system"},
  };
  // The script is streamed with each failure so the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(Eval(c.script), c.result) << c.script;
}

TEST_F(LibfsTcl, SourceEvaluatesACompiledInFile) {
  // info procs returns "parray" only if sourcing the compiled-in file defined that procedure.
  EXPECT_EQ(Eval("source " + std::string(LIBFS_ROOT) + "/tcl8.6/parray.tcl; info procs parray"), "parray");
}

}  // namespace
