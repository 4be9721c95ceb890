// The Tcl and Tk library scripts compiled into the windowed programs, and
// the read-only in-memory Tcl filesystem that serves them.
//
// The build copies the installed Tcl 8.6 and Tk 8.6 script directories into
// the program unedited (gui/CMakeLists.txt): each file is a GuiLibraryFile
// named by its path below those directories ("tcl8.6/init.tcl",
// "tk8.6/ttk/ttk.tcl"). LibfsMount makes them visible to Tcl below
// LIBFS_ROOT, so `source`, `open`, `glob`, `file` and the auto-loader find
// them there exactly as they would find the installed ones, and start-up
// reads nothing from a library directory on disk.
#pragma once

#include <cstddef>
#include <string>

struct GuiLibraryFile {
  const char* name;   // path below the library root, e.g. "tk8.6/tk.tcl"
  const char* text;   // the file's bytes, followed by a NUL
  std::size_t size;   // the number of bytes, without the NUL
};

// The table generated at build time.
extern const GuiLibraryFile GuiLibraryFiles[];
extern const std::size_t GuiLibraryFileCount;

// Where the compiled-in files appear to Tcl. No file on disk is read there.
inline constexpr const char LIBFS_ROOT[] = "/tessary-library";

// Registers the filesystem with Tcl, once per process; later calls do
// nothing. Tcl_FindExecutable must have run first.
void LibfsMount();

// The absolute path under which Tcl sees the compiled-in file or directory
// name ("tcl8.6", "tk8.6/tk.tcl").
std::string LibfsPath(const char* name);

// The compiled-in file of that name, or null.
const GuiLibraryFile* LibfsFind(const char* name);
