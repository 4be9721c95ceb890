// Fuzz target: read any text as a run file, the way the Dispatcher reads one,
// then write the job file of every job it gave, so that whatever the reader
// accepts can be written without reading out of bounds; the run is freed
// whether or not it was read.
//
// Each input goes through a file read by DispRead, which starts every read
// afresh: the reader remembers the jobs statement and the job identifiers
// between statements, so inputs handed to the parse driver one after another
// would all be refused at "jobs" after the first input that had one.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dispatcher/channels.h"
#include "dispatcher/run.h"

namespace {

// A directory of the target's own, holding a node file and the run file of
// the input; removed when the target ends.
struct Scratch {
  std::string dir;
  std::string run;
  std::string nodes;

  Scratch() {
    const char* top = std::getenv("TMPDIR");
    dir = std::string(top && *top ? top : "/tmp") + "/runreadfuzz.XXXXXX";
    if (!mkdtemp(dir.data())) std::abort();
    run = dir + "/t.run";
    nodes = dir + "/tessary.nodes";
    Write(nodes, "localhost\n", 10);
  }
  ~Scratch() {
    unlink(run.c_str());
    unlink(nodes.c_str());
    rmdir(dir.c_str());
  }

  static void Write(const std::string& path, const char* bytes, std::size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes, 1, size, file) != size || std::fclose(file) != 0) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  Scratch::Write(scratch.run, reinterpret_cast<const char*>(data), size);
  Run* run = NewRun();
  // The node file by its full name; a configuration statement of the input
  // makes it another, which cannot be read.
  dstrcat(run->nodeFileName, scratch.nodes.c_str());
  DispRead(run, scratch.run.c_str(), false);
  // The run file was read when its jobs are queued, whether or not the node
  // file was.
  if (run->jobQueue) {
    for (auto* job = static_cast<Job*>(list_first(run->jobList)); job;
         job = static_cast<Job*>(list_next(run->jobList))) {
      jobfiletext(run, job);
    }
  }
  FreeRun(run);
  return 0;
}
