/*
 * Serves the compiled-in library files (GuiLibraryFiles) to Tcl as a read-only virtual filesystem
 * rooted at LIBFS_ROOT. Tree builds, once, a map from each file's absolute path to its entry and a
 * set of every directory on those paths. Stat, access, open and glob answer from that tree alone.
 * An opened file becomes a channel that copies bytes straight from memory through a LibfsReader,
 * and every operation that would change the tree fails with EROFS. LibfsMount registers the
 * filesystem once per process; LibfsFind and LibfsPath look files up without going through Tcl.
 */
#include "gui/libfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tcl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// The compiled-in tree: every file by its absolute path, and every directory
// that holds one (the root included).
struct LibfsTree {
  std::map<std::string, const GuiLibraryFile*, std::less<>> files;
  std::set<std::string, std::less<>> directories;
};

const LibfsTree& Tree() {
  static const LibfsTree tree = [] {
    LibfsTree built;
    built.directories.insert(LIBFS_ROOT);
    for (std::size_t i = 0; i < GuiLibraryFileCount; ++i) {
      std::string path = LibfsPath(GuiLibraryFiles[i].name);
      built.files.emplace(path, &GuiLibraryFiles[i]);
      // Each prefix ending before a slash past the root is a directory. For root "/r" and
      // "/r/a/b/c.tcl", the slashes at 6 and 4 give "/r/a/b" and "/r/a". The slash at 2 equals the
      // root's length, which stops the loop; the root is inserted above. LibfsPath always puts a
      // slash right after the root, so rfind never reaches npos.
      for (std::size_t slash = path.rfind('/'); slash > sizeof LIBFS_ROOT - 1;
           slash = path.rfind('/', slash - 1)) {
        built.directories.insert(path.substr(0, slash));
      }
    }
    return built;
  }();
  return tree;
}

// The normalized absolute path of a Tcl path object, or empty.
std::string Normalized(Tcl_Obj* pathPtr) {
  Tcl_Obj* normal = Tcl_FSGetNormalizedPath(nullptr, pathPtr);
  // When Tcl cannot normalize the path, the empty string is returned; it is never under the root
  // and matches no entry.
  return normal ? Tcl_GetString(normal) : "";
}

bool UnderRoot(const std::string& path) {
  std::size_t length = sizeof LIBFS_ROOT - 1;
  // The boundary check keeps a sibling that merely shares the prefix outside. With root "/r", the
  // path "/rx/a" fails at index 2, while "/r" itself and "/r/a" pass.
  return path.compare(0, length, LIBFS_ROOT) == 0 && (path.size() == length || path[length] == '/');
}

// --- The channel of an opened file: its bytes, read from memory. ---

struct LibfsReader {
  const GuiLibraryFile* file;
  std::size_t position;
};

int ReaderClose(ClientData instance, Tcl_Interp*) {
  delete static_cast<LibfsReader*>(instance);
  return 0;
}

// Copies at most toRead bytes and advances position, which never passes size. Once everything is
// read it returns 0, which Tcl takes as end of file.
int ReaderInput(ClientData instance, char* buffer, int toRead, int*) {
  auto* reader = static_cast<LibfsReader*>(instance);
  std::size_t left = reader->file->size - reader->position;
  std::size_t count = std::min(left, static_cast<std::size_t>(toRead));
  std::memcpy(buffer, reader->file->text + reader->position, count);
  reader->position += count;
  return static_cast<int>(count);
}

int ReaderOutput(ClientData, const char*, int, int* errorCode) {
  *errorCode = EROFS;
  return -1;
}

void ReaderWatch(ClientData, int) {}

// No operating-system handle stands behind the channel, so a request for one fails.
int ReaderHandle(ClientData, int, ClientData*) { return TCL_ERROR; }

const Tcl_ChannelType readerType = {
    "tessary-library",       TCL_CHANNEL_VERSION_5,
    ReaderClose,             ReaderInput,
    ReaderOutput,            nullptr,  // seek
    nullptr,                 nullptr,  // set and get option
    ReaderWatch,             ReaderHandle,
    nullptr,                 nullptr,  // close2, block mode
    nullptr,                 nullptr,  // flush, handler
    nullptr,                 nullptr,  // wide seek, thread action
    nullptr,                           // truncate
};

// --- The filesystem's procedures. ---

int InFilesystem(Tcl_Obj* pathPtr, ClientData* clientData) {
  // Returning -1 leaves paths outside the root to Tcl's other filesystems.
  if (!UnderRoot(Normalized(pathPtr))) return -1;
  *clientData = nullptr;
  return TCL_OK;
}

Tcl_Obj* Separator(Tcl_Obj*) { return Tcl_NewStringObj("/", 1); }

int Stat(Tcl_Obj* pathPtr, Tcl_StatBuf* status) {
  std::string path = Normalized(pathPtr);
  const LibfsTree& tree = Tree();
  std::memset(status, 0, sizeof *status);
  if (auto file = tree.files.find(path); file != tree.files.end()) {
    status->st_mode = S_IFREG | 0444;
    status->st_nlink = 1;
    status->st_size = static_cast<off_t>(file->second->size);
    return 0;
  }
  if (tree.directories.count(path)) {
    status->st_mode = S_IFDIR | 0555;
    status->st_nlink = 2;
    return 0;
  }
  errno = ENOENT;
  return -1;
}

// Existence comes from Stat. Writing is always refused, and execute (search) is granted only to
// directories, matching the modes 0444 and 0555 that Stat reports.
int Access(Tcl_Obj* pathPtr, int mode) {
  Tcl_StatBuf status;
  if (Stat(pathPtr, &status) != 0) return -1;
  if (mode & W_OK) {
    errno = EROFS;
    return -1;
  }
  if ((mode & X_OK) && !S_ISDIR(status.st_mode)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

Tcl_Channel Open(Tcl_Interp* interp, Tcl_Obj* pathPtr, int mode, int) {
  std::string path = Normalized(pathPtr);
  const LibfsTree& tree = Tree();
  auto file = tree.files.find(path);
  int error = 0;
  // Any write or create flag fails with EROFS, even for an existing file. A read of a directory
  // gives EISDIR, and anything else absent gives ENOENT.
  if (mode & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) {
    error = EROFS;
  } else if (file == tree.files.end()) {
    error = tree.directories.count(path) ? EISDIR : ENOENT;
  }
  if (error) {
    if (interp) {
      Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s", Tcl_GetString(pathPtr),
                                             Tcl_ErrnoMsg(error)));
    }
    errno = error;
    return nullptr;
  }
  // Channel names must be unique within the process, so each open takes the next number:
  // "libfile1", "libfile2", and so on.
  static unsigned long opened = 0;
  std::string name = "libfile" + std::to_string(++opened);
  return Tcl_CreateChannel(&readerType, name.c_str(), new LibfsReader{file->second, 0}, TCL_READABLE);
}

// The part of a path after its last "/".
std::string Tail(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool TypeMatches(const Tcl_GlobTypeData* types, bool directory) {
  // With no type filter, or with only the mount bit set, both files and directories pass.
  if (!types || (types->type & ~TCL_GLOB_TYPE_MOUNT) == 0) return true;
  return (types->type & (directory ? TCL_GLOB_TYPE_DIR : TCL_GLOB_TYPE_FILE)) != 0;
}

int Match(Tcl_Interp*, Tcl_Obj* result, Tcl_Obj* pathPtr, const char* pattern, Tcl_GlobTypeData* types) {
  std::string directory = Normalized(pathPtr);
  const LibfsTree& tree = Tree();
  if (types && (types->type & TCL_GLOB_TYPE_MOUNT)) {
    // The only mount point is the root, seen from its parent directory.
    std::string parent = std::string(LIBFS_ROOT).substr(0, std::string(LIBFS_ROOT).rfind('/'));
    if (parent.empty()) parent = "/";
    if (pattern && directory == parent && Tcl_StringMatch(Tail(LIBFS_ROOT).c_str(), pattern)) {
      Tcl_ListObjAppendElement(nullptr, result, Tcl_NewStringObj(LIBFS_ROOT, -1));
    }
    return TCL_OK;
  }
  // A null pattern asks only whether the path itself exists with the requested type.
  if (!pattern) {
    bool isDirectory = tree.directories.count(directory) != 0;
    if ((isDirectory || tree.files.count(directory)) && TypeMatches(types, isDirectory)) {
      Tcl_ListObjAppendElement(nullptr, result, pathPtr);
    }
    return TCL_OK;
  }
  auto offer = [&](const std::string& path, bool isDirectory) {
    // Only direct children pass: the path must extend the directory by a slash and one further
    // name with no slash. Under "/r/a", "/r/a/b" is accepted and "/r/a/b/c.tcl" is not.
    if (path.size() <= directory.size() || path.compare(0, directory.size(), directory) != 0 ||
        path[directory.size()] != '/' || path.find('/', directory.size() + 1) != std::string::npos) {
      return;
    }
    std::string name = Tail(path);
    if (!Tcl_StringMatch(name.c_str(), pattern) || !TypeMatches(types, isDirectory)) return;
    Tcl_Obj* element = Tcl_NewStringObj(name.c_str(), -1);
    Tcl_IncrRefCount(element);
    // The name is joined to the caller's pathPtr, so results keep the form in which the directory
    // was given.
    Tcl_ListObjAppendElement(nullptr, result, Tcl_FSJoinToPath(pathPtr, 1, &element));
    Tcl_DecrRefCount(element);
  };
  for (const auto& [path, file] : tree.files) offer(path, false);
  for (const std::string& path : tree.directories) offer(path, true);
  return TCL_OK;
}

// Nothing below the root can be changed.
int ReadOnly(Tcl_Obj*) {
  errno = EROFS;
  return -1;
}
int ReadOnlyPair(Tcl_Obj*, Tcl_Obj*) { return ReadOnly(nullptr); }
// The failing path goes back through errorPtr with a reference taken, since the caller releases
// it.
int ReadOnlyRemove(Tcl_Obj* pathPtr, int, Tcl_Obj** errorPtr) {
  *errorPtr = pathPtr;
  Tcl_IncrRefCount(pathPtr);
  return ReadOnly(nullptr);
}
int ReadOnlyCopy(Tcl_Obj* from, Tcl_Obj*, Tcl_Obj** errorPtr) { return ReadOnlyRemove(from, 0, errorPtr); }

Tcl_Filesystem MakeFilesystem() {
  Tcl_Filesystem filesystem{};
  filesystem.typeName = "tessary-library";
  filesystem.structureLength = sizeof(Tcl_Filesystem);
  filesystem.version = TCL_FILESYSTEM_VERSION_1;
  filesystem.pathInFilesystemProc = InFilesystem;
  filesystem.filesystemSeparatorProc = Separator;
  filesystem.statProc = Stat;
  filesystem.lstatProc = Stat;
  filesystem.accessProc = Access;
  filesystem.openFileChannelProc = Open;
  filesystem.matchInDirectoryProc = Match;
  filesystem.createDirectoryProc = ReadOnly;
  filesystem.deleteFileProc = ReadOnly;
  filesystem.removeDirectoryProc = ReadOnlyRemove;
  filesystem.renameFileProc = ReadOnlyPair;
  filesystem.copyFileProc = ReadOnlyPair;
  filesystem.copyDirectoryProc = ReadOnlyCopy;
  return filesystem;
}

}  // namespace

std::string LibfsPath(const char* name) { return std::string(LIBFS_ROOT) + "/" + name; }

const GuiLibraryFile* LibfsFind(const char* name) {
  const LibfsTree& tree = Tree();
  auto file = tree.files.find(LibfsPath(name));
  return file == tree.files.end() ? nullptr : file->second;
}

void LibfsMount() {
  // Tcl keeps a pointer to the structure, so it must live for the whole process. The flag makes
  // every later call a no-op.
  static const Tcl_Filesystem filesystem = MakeFilesystem();
  static bool mounted = false;
  if (mounted) return;
  Tcl_FSRegister(nullptr, &filesystem);
  mounted = true;
}
