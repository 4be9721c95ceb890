// The task command handlers: each runs its command here or sends it to the
// peer, by the command's location and its files' locations.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/fs.h"
#include "common/proc.h"
#include "common/safefile.h"
#include "common/taskdir.h"
#include "daemons/copy.h"
#include "daemons/interp.h"
#include "daemons/linereader.h"
#include "daemons/protocol.h"
#include "daemons/taskfile.h"

namespace {

// The command failed: the line says so, unless its peer does (ownsline).
int failed(const TaskContext* context, const char* word) {
  if (ownsline(context)) error_relay(ERR_NOTICE, "Error while executing \"%s\" command", word);
  return -1;
}

// The command on the peer: "node WORD" and the files as the peer reads them.
int onpeer(TaskContext* context, const char* word, std::initializer_list<const FileLocation*> files,
           const char* line) {
  std::string request = std::string("node ") + word;
  for (const FileLocation* file : files) {
    if (!addpeerfile(&request, *file, line)) return failed(context, word);
  }
  return runonpeer(context, request) < 0 ? failed(context, word) : 0;
}

// A command whose files must all lie where it runs: here it calls local,
// on the peer it is sent there.
template <typename Local>
int withfiles(int location, TaskContext* context, const char* word,
              std::initializer_list<const FileLocation*> files, const char* line, Local local) {
  bool here = location != LOC_REMOTE;
  for (const FileLocation* file : files) {
    if (file->location != (here ? LOC_LOCAL : LOC_REMOTE)) {
      if (here) {
        error_relay(ERR_NOTICE, "Files for a local \"%s\" command must be on the local host", word);
      } else {
        error_relay(ERR_NOTICE, "Files for a remote \"%s\" command must be on the remote host",
                    word);
      }
      return -1;
    }
  }
  if (!here) return onpeer(context, word, files, line);
  return local() < 0 ? failed(context, word) : 0;
}

// A command of one file, run by local(path) when it runs here.
template <typename Local>
int onefile(int location, const char* args, TaskContext* context, const char* line,
            const char* word, Local local) {
  FileLocation file;
  if (getonefile(context->side, line, args, &file) < 0) return -1;
  return withfiles(location, context, word, {&file}, line, [&] { return local(file.path); });
}

// A command of two files, run by local(first, second) when it runs here.
template <typename Local>
int twofiles(int location, const char* args, TaskContext* context, const char* line,
             const char* word, Local local) {
  FileLocation first;
  FileLocation second;
  if (gettwofiles(context->side, line, args, &first, &second) < 0) return -1;
  return withfiles(location, context, word, {&first, &second}, line,
                   [&] { return local(first.path, second.path); });
}

// Substitutes the job's values into every line of input, writing output
// through a temporary file that replaces it only when all was written, so
// that input and output may be the same file.
int substitutehere(TaskContext* context, const char* input, const char* output) {
  if (context->side == SIDE_NODE && context->pairs == nullptr) fetchpairs(context);
  ReadStream in(fs_fopenup(input));
  if (!in) {
    error_relay(ERR_NOTICE, "Unable to open file \"%s\" for reading\n", input);
    return -1;
  }
  // A new file is made as a copy of the input would be: 0666, and the
  // input's execute bits, before the mask.
  struct stat status;
  mode_t execute = fstat(fileno(in.get()), &status) == 0 ? status.st_mode & 0111 : 0;
  SafeFile out(0666 | execute);
  if (out.Open(output, SafeFile::RUN_OUTPUT) != 0) {
    error_relay(ERR_NOTICE, "Unable to open file \"%s\" for writing\n", output);
    return -1;
  }
  bool written = substitutestream(context->pairs, in.get(), out.stream()) == 0;
  // A write that failed on its way (a full disk) says why; Commit says it
  // for the rest of the file.
  if (!written && std::ferror(out.stream())) out.ReportWriteError(errno);
  if (!written || out.Commit() != 0) {
    error_relay(ERR_NOTICE, "Unable to write file \"%s\"\n", output);
    return -1;
  }
  return 0;
}

// Removes a file or a tree here; a path that does not exist is no failure.
int deletehere(const char* path) {
  struct stat status;
  if (lstat(path, &status) != 0) return 0;
  return fs_removetree(path);
}

// What a failed command said last on its standard error goes with the
// notice: its last lines, within a number of bytes.
constexpr int STDERR_TAILLINES = 3;
constexpr off_t STDERR_TAILBYTES = 512;

// The size of the file "stderr" here, 0 when there is none.
off_t stderrsize() {
  struct stat status;
  return lstat("stderr", &status) == 0 && S_ISREG(status.st_mode) ? status.st_size : 0;
}

// The end of what was appended to "stderr" since it was from bytes long:
// its last STDERR_TAILLINES lines within STDERR_TAILBYTES, control bytes
// other than line ends and tabs shown as '?'; empty when nothing came.
std::string stderrtail(off_t from) {
  int fd = open("stderr", O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat status;
  std::string text;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    off_t start = status.st_size < from ? 0 : from;
    if (status.st_size - start > STDERR_TAILBYTES) start = status.st_size - STDERR_TAILBYTES;
    text.resize(static_cast<std::size_t>(status.st_size - start));
    ssize_t got = pread(fd, text.data(), text.size(), start);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  close(fd);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::size_t begin = text.size();
  for (int lines = 0; lines < STDERR_TAILLINES && begin != std::string::npos && begin > 0; lines++) {
    begin = text.rfind('\n', begin - 1);
  }
  text.erase(0, begin == std::string::npos ? 0 : begin + 1);
  std::string shown;
  for (char c : text) {
    if (c == '\r') continue;
    bool control = (static_cast<unsigned char>(c) < ' ' && c != '\n' && c != '\t') || c == '\x7f';
    shown += control ? '?' : c;
  }
  return shown;
}

// Runs the command line here: 0, or -1 after its notice; a command that
// ended with a status other than 0 leaves it in *status.
int executehere(const char* command, int* status) {
  int code;
  int signal;
  off_t before = stderrsize();
  if (proc_runcommand(command, "stdin", "stdout", "stderr", &code, &signal) < 0) return -1;
  if (code == 0) return 0;
  if (code > 0) *status = code;
  // "command not found" or a full disk: the command's own words say why.
  std::string tail = stderrtail(before);
  const char* colon = tail.empty() ? "" : ":\n";
  if (code > 0) {
    error_relay(ERR_NOTICE, "User command \"%s\" exited with status code %d%s%s", command, code, colon,
                tail.c_str());
  } else {
    error_relay(ERR_NOTICE, "User command \"%s\" terminated by signal %d%s%s", command, signal, colon,
                tail.c_str());
  }
  return -1;
}

}  // namespace

int doappend(int location, const char* args, TaskContext* context, const char* line) {
  FileLocation source;
  FileLocation target;
  if (gettwofiles(context->side, line, args, &source, &target) < 0) return -1;
  if (location == LOC_REMOTE) return onpeer(context, "append", {&source, &target}, line);
  int result;
  if (source.location == LOC_LOCAL && target.location == LOC_LOCAL) {
    result = fs_append(source.path, target.path) < 0 ? -1 : 0;
  } else if (source.location == LOC_LOCAL && target.location == LOC_REMOTE) {
    result = sendappend(context, source.path, target.path);
  } else if (source.location == LOC_REMOTE && target.location == LOC_LOCAL) {
    result = getappend(context, source.path, target.path);
  } else if (source.location == LOC_REMOTE && target.location == LOC_REMOTE) {
    return onpeer(context, "append", {&source, &target}, line);
  } else {
    error_relay(ERR_NOTICE, "Append command with an arbitrary Internet host is not implemented");
    return -1;
  }
  return result < 0 ? failed(context, "append") : 0;
}

int docollect(int location, const char* args, TaskContext* context, const char* line) {
  return onefile(location, args, context, line, "collect", fs_collect);
}

int docopy(int location, const char* args, TaskContext* context, const char* line) {
  FileLocation files[MAXCOPYFILES];
  int count = getfiles(context->side, line, args, files, MAXCOPYFILES);
  if (count < 2) {
    error_relay(ERR_NOTICE,
                "Not enough parameters have been found in the following line:\n\"%s\"\nAt least "
                "two file parameters are expected",
                line);
    return -1;
  }
  int result;
  if (location == LOC_REMOTE) {
    std::string request = "node copy";
    result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
      if (!addpeerfile(&request, files[i], line)) result = -1;
    }
    if (result == 0) result = runonpeer(context, request);
  } else {
    result = copyfiles(context, files, count - 1, &files[count - 1]);
  }
  if (result < 0) {
    if (ownsline(context)) {
      error_relay(ERR_NOTICE, "There was an error while executing the following line:\n\"%s\"\n", line);
    }
    return -1;
  }
  return result;
}

int dodelete(int location, const char* args, TaskContext* context, const char* line) {
  FileLocation file;
  if (getonefile(context->side, line, args, &file) < 0) return -1;
  if (location == LOC_REMOTE || file.location == LOC_REMOTE) {
    return onpeer(context, "delete", {&file}, line);
  }
  if (file.location == LOC_HOST) {
    error_relay(ERR_NOTICE, "Delete command with an arbitrary Internet host is not implemented");
    return -1;
  }
  return deletehere(file.path) < 0 ? failed(context, "delete") : 0;
}

int doexecute(int location, const char* args, TaskContext* context, const char*) {
  if (location == LOC_REMOTE) {
    return runonpeer(context, std::string("node execute ") + args) < 0 ? failed(context, "execute") : 0;
  }
  return executehere(args, &context->commandStatus) < 0 ? failed(context, "execute") : 0;
}

int dojoin(int location, const char* args, TaskContext* context, const char* line) {
  return twofiles(location, args, context, line, "join", fs_join);
}

int dolink(int location, const char* args, TaskContext* context, const char* line) {
  return twofiles(location, args, context, line, "link", fs_link);
}

int dorename(int location, const char* args, TaskContext* context, const char* line) {
  return twofiles(location, args, context, line, "rename", fs_rename);
}

int dosave(int location, const char* args, TaskContext* context, const char* line) {
  return onefile(location, args, context, line, "save", fs_save);
}

int dosubstitute(int location, const char* args, TaskContext* context, const char* line) {
  return twofiles(location, args, context, line, "substitute",
                  [context](const char* input, const char* output) {
                    return substitutehere(context, input, output);
                  });
}

int dotaskexec(int location, const char* args, TaskContext* context, const char* line) {
  // A buffer as long as the arguments, so that no name is cut.
  std::vector<char> name(std::strlen(args) + 1);
  if (getword(args, name.data(), static_cast<int>(name.size())) == nullptr || name[0] == '\0') {
    error_relay(ERR_NOTICE,
                "No parameters have been found in the following line:\n\"%s\"\nOne parameter is "
                "expected",
                line);
    return -1;
  }
  if (location == LOC_REMOTE) {
    std::string request = "node taskexec";
    if (!addpeerword(&request, name.data())) return failed(context, "taskexec");
    return runonpeer(context, request) < 0 ? failed(context, "taskexec") : 0;
  }
  return runtask(context, name.data()) < 0 ? failed(context, "taskexec") : 0;
}
